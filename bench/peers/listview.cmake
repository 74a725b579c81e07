# The list view's paint against Xft drawing the same cells (libxft-dev,
# benchmark only).
find_package(Freetype QUIET)
find_library(XFT_LIBRARY Xft)
set(bench_peer_listview_FOUND FALSE)
if(XFT_LIBRARY AND FREETYPE_FOUND)
  set(bench_peer_listview_FOUND TRUE)
  set(bench_peer_listview_INCLUDE ${FREETYPE_INCLUDE_DIRS})
  set(bench_peer_listview_LIBS ${XFT_LIBRARY} ${FREETYPE_LIBRARIES} ${CMAKE_DL_LIBS})
endif()
