# kavrin's start-up against xmessage (x11-utils) showing a one-line text:
# the peer is a program, found on PATH when the benchmark runs.
find_program(XMESSAGE_PROGRAM xmessage)
set(bench_peer_app_start_FOUND FALSE)
if(XMESSAGE_PROGRAM)
  set(bench_peer_app_start_FOUND TRUE)
  set(bench_peer_app_start_INCLUDE "")
  set(bench_peer_app_start_LIBS "")
endif()
