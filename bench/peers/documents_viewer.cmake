# The document viewer's first frame against Xft (libxft-dev, benchmark
# only); its scroll steps against plain XCopyArea.
find_package(Freetype QUIET)
find_library(XFT_LIBRARY Xft)
set(bench_peer_documents_viewer_FOUND FALSE)
if(XFT_LIBRARY AND FREETYPE_FOUND)
  set(bench_peer_documents_viewer_FOUND TRUE)
  set(bench_peer_documents_viewer_INCLUDE ${FREETYPE_INCLUDE_DIRS})
  set(bench_peer_documents_viewer_LIBS ${XFT_LIBRARY} ${FREETYPE_LIBRARIES} ${CMAKE_DL_LIBS})
endif()
