# Form repaints against Xft (libxft-dev, benchmark only).
find_package(Freetype QUIET)
find_library(XFT_LIBRARY Xft)
set(bench_peer_widgets_paint_FOUND FALSE)
if(XFT_LIBRARY AND FREETYPE_FOUND)
  set(bench_peer_widgets_paint_FOUND TRUE)
  set(bench_peer_widgets_paint_INCLUDE ${FREETYPE_INCLUDE_DIRS})
  set(bench_peer_widgets_paint_LIBS ${XFT_LIBRARY} ${FREETYPE_LIBRARIES} ${CMAKE_DL_LIBS})
endif()
