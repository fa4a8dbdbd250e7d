// kvwm: window and task manager of the TV home screen.
//
// Start reading here: main() builds the KvWM object (kvwm.cpp, which also
// claims the D-Bus name, dbus_service.cpp), starts the window-manager core
// on the thread "KvwmMain" (kvwm/wmcore/) and serves D-Bus on this thread.
// The core calls back into task_switch.cpp for every window it sees; starts
// and child supervision are executor.cpp; player, Boxee and the shutdown
// alarm are player.cpp; the tile registry is registry.cpp.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "kvwm/kvwm.h"
#include "kvwm/wm_hooks.h"

int main(int, char **)
{
    // Several threads open X connections of their own (switch messages,
    // libxdo) beside the core's.
    XInitThreads();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    kv_debug_init(KVWM_DEBUG_FLAG, KVWM_TRACE_FLAG);

    // SIGTERM, SIGINT and SIGHUP belong to the X thread (thread_wmcore
    // unblocks them); SIGCHLD and SIGALRM are read from descriptors by the
    // threads "sigchld" and "sigalrm" (kvwm_signal_fd).  Every thread
    // started from here inherits the block; children start with an empty
    // mask (kv_spawn).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    g_kvwm = kvwm_new();

    struct sigaction sa = {};
    sa.sa_handler = kvwm_internal::_exit_kvwm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    kvwm_sigalrm_init();

    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    GThread *wm = g_thread_new("KvwmMain", thread_wmcore, loop);
    g_main_loop_run(loop);
    g_thread_unref(wm);

    printf("[MAIN] start free resource\n");
    kvwm_free(g_kvwm);
    printf("[MAIN] finish free resource\n");
    fflush(stdout);
    fflush(stderr);
    // Other threads (sigchld, starters) may still run: end without running
    // static destructors under them.
    _exit(0);
}
