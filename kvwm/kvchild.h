// Records of the processes kvwm started (the `childs` table of KvWM).
#ifndef KVWM_KVCHILD_H
#define KVWM_KVCHILD_H

#include <glib.h>
#include <sys/types.h>

typedef struct _KvChild KvChild;
typedef void (*KvChildFree)(KvChild *child);

struct _KvChild {
    pid_t pid;              // the forked child; key of the childs table
    GString *name;          // the name it was started under, or "UNKNOWN"
    KvChildFree free;       // run on release, or NULL
};

KvChild *kv_child_new(pid_t pid, const char *name, KvChildFree free_cb);
// Releases a record (the childs table's value destructor): sets
// g_kill_child_flag, runs the callback, and ends the process when it is
// still a live child of ours.
void kv_child_free(gpointer record);

// Sends sig to our own child unless it is gone; 1 when nothing was sent.
int kv_child_kill_if_not_exist(pid_t pid, int sig);

#endif
