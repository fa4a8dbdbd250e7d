// Child records: the processes kvwm started.
#include "kvwm/kvchild.h"

#include <cstdio>

#include "common/proc.h"
#include "kvwm/common.h"

KvChild *kv_child_new(pid_t pid, const char *name, KvChildFree free_cb)
{
    KvChild *c = g_new0(KvChild, 1);
    c->pid = pid;
    c->name = g_string_new(name && *name ? name : "UNKNOWN");
    c->free = free_cb;
    return c;
}

void kv_child_free(KvChild *c, bool end_process)
{
    if (!c)
        return;
    printf("\n[KVCHILD] kvwm will free child=%s, pid=%d\n\n", kvwm_log_text(c->name->str).c_str(),
           (int)c->pid);
    if (c->free)
        c->free(c);
    pid_t pid = c->pid;
    g_string_free(c->name, TRUE);
    g_free(c);
    if (!end_process || !kvwm_pid_signallable(pid))
        return;
    // Once reaped, the pid may already name another process: only a child
    // of ours that is still there is ended.  The descriptor is opened first,
    // so while the pid is still our child after it, the descriptor names
    // that child for the whole sequence.
    KvPidFd fd(pid);
    if (kvwm_is_own_child(pid))
        kvwm_terminate(KvPidRef{pid, fd.get()}, kv_child_kill_if_not_exist);
}

int kv_child_kill_if_not_exist(const KvPidRef &process, int sig)
{
    return kvwm_signal_if_alive(process, sig, nullptr, "[KVCHILD] kill pid = %d with id = %d\n",
                                "[KVCHILD] stat = %s\n");
}
