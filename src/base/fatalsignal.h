// Fatal signals: SIGSEGV, SIGFPE and SIGBUS become a thrown int (the
// signal number) on the thread that faulted, so that a worker job that
// crashes ends with result -1 instead of taking the process down; SIGPIPE
// and SIGHUP are ignored, so a write into a pipe or socket whose reader
// has gone fails with EPIPE.
#ifndef KV_BASE_FATALSIGNAL_H
#define KV_BASE_FATALSIGNAL_H

#include <signal.h>

void InstallFatalSignalHandlers();
void FatalSignalHandler(int signal, siginfo_t* info, void* context);

#endif
