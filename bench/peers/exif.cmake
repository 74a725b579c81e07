# The Exif benchmark measures against libexif (benchmark only).
find_path(EXIF_INCLUDE_DIR libexif/exif-data.h)
find_library(EXIF_LIBRARY exif)
set(bench_peer_exif_FOUND FALSE)
if(EXIF_INCLUDE_DIR AND EXIF_LIBRARY)
  set(bench_peer_exif_FOUND TRUE)
  set(bench_peer_exif_INCLUDE ${EXIF_INCLUDE_DIR})
  set(bench_peer_exif_LIBS ${EXIF_LIBRARY})
endif()
