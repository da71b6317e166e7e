/* Preloaded into the app by the harness's own tests: makes the app's end
 * fail as VANTREL_E2E_QUIT_FAULT says, after everything else of the end has
 * run (exit handlers run last in, first out; this one is registered first):
 *   hang   the end never finishes (the app's exit deadline has to end it)
 *   crash  the end crashes (SIGSEGV)
 *   child  the end leaves a child of the app running, in its process group
 *   orphan the end leaves a child running in a session of its own, as the
 *          app starts agents, shells and git
 * Only the vantrel process is touched: the variables are taken out of the
 * environment, so that nothing the app starts inherits them. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void hang_at_exit(void)
{
    for (;;)
        pause();
}

static void crash_at_exit(void)
{
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
}

static void leave_a_child(void)
{
    if (fork() == 0) {
        for (;;)
            pause();
    }
}

static void leave_an_orphan(void)
{
    if (fork() == 0) {
        setsid();
        for (;;)
            pause();
    }
}

__attribute__((constructor)) static void arm(void)
{
    const char* fault = getenv("VANTREL_E2E_QUIT_FAULT");
    if (!fault)
        return;
    const char* name = strrchr(program_invocation_name, '/');
    if (strcmp(name ? name + 1 : program_invocation_name, "vantrel") != 0)
        return;
    if (strcmp(fault, "hang") == 0)
        atexit(hang_at_exit);
    else if (strcmp(fault, "crash") == 0)
        atexit(crash_at_exit);
    else if (strcmp(fault, "child") == 0)
        atexit(leave_a_child);
    else if (strcmp(fault, "orphan") == 0)
        atexit(leave_an_orphan);
    unsetenv("VANTREL_E2E_QUIT_FAULT");
    unsetenv("LD_PRELOAD");
}
