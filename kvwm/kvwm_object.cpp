// The KvWM object itself and its two record tables.  Records leave the
// tables under the mutex and are released after it: a release may run the
// termination sequence of the process behind it, which takes seconds.
#include <cstdio>
#include <new>

#include "kvwm/kvwm.h"

// Builds the KvWM GObject and moves child and window records in and out of its two hash tables.
// Construction has two steps: kvwm_init makes the C++ members usable, then kvwm_object_setup
// creates the tables and the last-execution text. Functions ending in _locked expect the caller to
// hold the mutex and hand back the record they detached, which the caller then owns. Two values
// tie the tables to the rest: kill_child_flag, set when a child leaves and used up by a later
// window removal, and start_seq, which numbers child records so that a switch can tell older
// starts from newer ones.
G_DEFINE_TYPE(KvWM, kvwm, G_TYPE_OBJECT)

static void kvwm_finalize(GObject *object)
{
    KvWM *self = KV_WM(object);
    // GObject releases the instance as raw memory and runs no C++ destructors, so the mutex built
    // by placement new has to be destroyed by hand.
    self->mutex.~mutex();
    G_OBJECT_CLASS(kvwm_parent_class)->finalize(object);
}

static void kvwm_class_init(KvWMClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = kvwm_finalize;
}

static void kvwm_init(KvWM *self)
{
    // GObject allocates the instance without running C++ constructors, so the mutex and the
    // atomics are constructed in place before anything can use them.
    new (&self->mutex) std::mutex();
    new (&self->task) std::atomic<int>(TASK_KVTASK);
    new (&self->player_exit_code) std::atomic<int>(KVWM_PLAYER_EXIT_NONE);
    new (&self->boxee_last_ack_time) std::atomic<long long>(0);
    new (&self->boxee_sched) std::atomic<int>(0);
    new (&self->player_visible) std::atomic<int>(UNSET);
    new (&self->player_preview_mode) std::atomic<int>(0);
    new (&self->player_last_launch_time) std::atomic<long long>(0);
    self->display = XOpenDisplay(nullptr);
    self->root_window = 0;
    self->last_pid = 0;
    self->kill_process[0] = '\0';
    self->kill_child_flag = false;
    self->start_seq = 0;
    self->task_ask = KvSwitchAsk{TASK_KVTASK, 0, 0};
}

void kvwm_object_setup(KvWM *obj)
{
    obj->last_execution = g_string_new("Unknown");
    // No value destructors: a release may take seconds, so it never runs
    // inside a table operation (which holds the mutex).
    obj->windows = g_hash_table_new(g_direct_hash, g_direct_equal);
    obj->childs = g_hash_table_new(g_direct_hash, g_direct_equal);
    obj->task = TASK_KVTASK;
    obj->start_seq = 0;
    obj->task_ask = KvSwitchAsk{TASK_KVTASK, 0, 0};
    obj->player_exit_code = KVWM_PLAYER_EXIT_NONE;
    obj->player_visible = UNSET;
}

KvChild *kvwm_take_child_locked(KvWM *obj, pid_t pid)
{
    if (!obj->childs)
        return nullptr;
    KvChild *c = (KvChild *)g_hash_table_lookup(obj->childs, GINT_TO_POINTER(pid));
    if (!c)
        return nullptr;
    // Stealing removes the entry but keeps the record alive, so ownership passes to the caller.
    g_hash_table_steal(obj->childs, GINT_TO_POINTER(pid));
    obj->kill_child_flag = true;
    return c;
}

// The decision of a window release: the first window with an owner that goes
// after a child record takes its process along.
static bool window_release_ends_process(KvWM *obj, const KvXWindow *rec)
{
    // A window without an owner returns before the flag is cleared. After a child leaves, a window
    // with pid 0 gives false and keeps the flag, the next one with pid 812 gives true and clears
    // it, and a third gives false.
    if (rec->pid <= 0 || !obj->kill_child_flag)
        return false;
    obj->kill_child_flag = false;
    return true;
}

KvXWindow *kvwm_take_window_locked(KvWM *obj, Window w, bool *end_process)
{
    *end_process = false;
    if (!obj->windows)
        return nullptr;
    KvXWindow *rec = (KvXWindow *)g_hash_table_lookup(obj->windows, GUINT_TO_POINTER(w));
    if (!rec)
        return nullptr;
    g_hash_table_steal(obj->windows, GUINT_TO_POINTER(w));
    *end_process = window_release_ends_process(obj, rec);
    return rec;
}

KvChild *kvwm_put_child_locked(KvWM *obj, KvChild *child)
{
    if (!obj->childs)
        return child;  // the object is ending: the caller releases it
    KvChild *old = (KvChild *)g_hash_table_lookup(obj->childs, GINT_TO_POINTER(child->pid));
    // A second record for the same pid counts as the removal of the first, so it sets the flag
    // just as kvwm_take_child_locked does.
    if (old) {
        g_hash_table_steal(obj->childs, GINT_TO_POINTER(child->pid));
        obj->kill_child_flag = true;
    }
    // With start_seq at 4 the new child becomes number 5. A switch asked before this start carries
    // 4, so switch_may_end refuses to end the child.
    child->seq = ++obj->start_seq;
    g_hash_table_insert(obj->childs, GINT_TO_POINTER(child->pid), child);
    return old;
}

KvXWindow *kvwm_put_window_locked(KvWM *obj, KvXWindow *rec, bool *end_process)
{
    *end_process = false;
    if (!obj->windows)
        return rec;
    KvXWindow *old = nullptr;
    if (g_hash_table_contains(obj->windows, GUINT_TO_POINTER(rec->window)))
        old = kvwm_take_window_locked(obj, rec->window, end_process);
    g_hash_table_insert(obj->windows, GUINT_TO_POINTER(rec->window), rec);
    return old;
}

void kvwm_forget_child(KvWM *obj, pid_t pid)
{
    KvChild *c;
    {
        KvWMLock lock(obj->mutex);
        c = kvwm_take_child_locked(obj, pid);
    }
    kv_child_free(c);
}

void kvwm_forget_window(KvWM *obj, Window w)
{
    KvXWindow *rec;
    bool end_process;
    {
        KvWMLock lock(obj->mutex);
        rec = kvwm_take_window_locked(obj, w, &end_process);
    }
    kvxwindow_free(rec, end_process);
}

std::string kvwm_last_execution(KvWM *obj)
{
    KvWMLock lock(obj->mutex);
    // The text is copied while the lock is held, because a g_string_assign from another thread may
    // move the buffer.
    return obj->last_execution ? obj->last_execution->str : "";
}

void kvwm_set_last_execution(KvWM *obj, const char *text)
{
    KvWMLock lock(obj->mutex);
    if (obj->last_execution)
        g_string_assign(obj->last_execution, text ? text : "");
}

KvSwitchAsk kvwm_ask_locked(KvWM *obj, int task)
{
    return KvSwitchAsk{task, obj->start_seq, kvwm_alarm_generation()};
}

void kvwm_set_task_locked(KvWM *obj, int task)
{
    // Stamping the ask with the current start number makes any ask decided before a later start
    // compare as older in switch_ask_replaces.
    obj->task_ask = kvwm_ask_locked(obj, task);
    obj->task = task;
}

pid_t kvwm_last_pid(KvWM *obj)
{
    KvWMLock lock(obj->mutex);
    return obj->last_pid;
}
