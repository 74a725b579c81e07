# Bitmaps and icons against gdk-pixbuf's loaders (not in a cross tree,
# where pkg-config would name the build machine's libraries).
set(bench_peer_bmp_FOUND FALSE)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(GDKPIXBUF QUIET IMPORTED_TARGET gdk-pixbuf-2.0)
  if(GDKPIXBUF_FOUND)
    set(bench_peer_bmp_FOUND TRUE)
    set(bench_peer_bmp_INCLUDE "")
    set(bench_peer_bmp_LIBS PkgConfig::GDKPIXBUF)
  endif()
endif()
