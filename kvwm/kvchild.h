// Records of the processes kvwm started (the `childs` table of KvWM).
#ifndef KVWM_KVCHILD_H
#define KVWM_KVCHILD_H

#include <glib.h>
#include <sys/types.h>

#include "kvwm/common.h"

struct KvChild;
typedef void (*KvChildFree)(KvChild *child);

struct KvChild {
    pid_t pid;         // the forked child; key of the childs table
    GString *name;     // the name it was started under, or "UNKNOWN"
    KvChildFree free;  // run on release, or NULL
    // Number of its start (KvWM::start_seq when it was recorded): a switch
    // decided before it began never ends it.
    unsigned long seq;
};

KvChild *kv_child_new(pid_t pid, const char *name, KvChildFree free_cb);
// Releases a record taken out of the childs table (never with the KvWM
// mutex held): runs the callback and, with end_process, ends the process
// when it is still a child of ours ("[KVCHILD]" lines for each signal).
void kv_child_free(KvChild *child, bool end_process = true);

// Sends sig to our own child unless it is gone; 1 when nothing was sent.
int kv_child_kill_if_not_exist(const KvPidRef &process, int sig);
inline int kv_child_kill_if_not_exist(pid_t pid, int sig)
{
    return kv_child_kill_if_not_exist(KvPidRef{pid, -1}, sig);
}

#endif
