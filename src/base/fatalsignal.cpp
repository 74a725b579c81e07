/*
 * Turns faults into C++ exceptions: the installed handler passes the interrupted address to
 * TraceEvent, unblocks its signal and throws the signal number, while signals about broken pipes
 * and hang-ups are ignored.
 */
#include "fatalsignal.h"

#include "job.h"

#include <string.h>
#include <ucontext.h>

// The address of the instruction that the signal interrupted.
static const void* InterruptedInstruction(void* context)
{
    if (!context)
        return 0;
    const ucontext_t* uc = (const ucontext_t*)context;
#if defined(__x86_64__)
    return (const void*)(uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
#elif defined(__i386__)
    return (const void*)(uintptr_t)uc->uc_mcontext.gregs[REG_EIP];
#else
    (void)uc;
    return 0;
#endif
}

void FatalSignalHandler(int signal, siginfo_t* info, void* context)
{
    TraceEvent(3, 1, InterruptedInstruction(context), 3, (uintptr_t)info, (uintptr_t)(intptr_t)signal);
    // Unblocked again so that a later fault on this thread is delivered.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // The system blocks a signal while its handler runs and restores the mask when the handler
    // returns; the throw skips that return.
    pthread_sigmask(SIG_UNBLOCK, &set, 0);
    throw signal;
}

void InstallFatalSignalHandlers()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = FatalSignalHandler;
    sa.sa_flags = SA_SIGINFO;
    // Beyond the signal being handled, nothing more is blocked during the handler.
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, 0);
    sigaction(SIGFPE, &sa, 0);
    sigaction(SIGBUS, &sa, 0);
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, 0);
    sigaction(SIGHUP, &ignore, 0);
}
