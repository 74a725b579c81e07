# Typing into an edit box against Xft drawing into a pixmap, both driven by
# XTest (libxft-dev, libxtst-dev; benchmark only).
find_package(Freetype QUIET)
find_library(XFT_LIBRARY Xft)
find_library(XTST_LIBRARY Xtst)
set(bench_peer_widgets_edit_FOUND FALSE)
if(XFT_LIBRARY AND XTST_LIBRARY AND FREETYPE_FOUND)
  set(bench_peer_widgets_edit_FOUND TRUE)
  set(bench_peer_widgets_edit_INCLUDE ${FREETYPE_INCLUDE_DIRS})
  set(bench_peer_widgets_edit_LIBS ${XFT_LIBRARY} ${XTST_LIBRARY} ${FREETYPE_LIBRARIES} ${CMAKE_DL_LIBS})
endif()
