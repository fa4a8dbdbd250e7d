// kvwm: the window and task manager.  One process, two main loops:
//   - the main thread runs the GLib main loop (D-Bus service, 5 s watchdog);
//   - the thread "KvwmMain" runs the window-manager core (kvwm/wmcore/) and
//     every task switch.
// Start reading at main.cpp, then task_switch.cpp (what is in front) and
// executor.cpp (what runs).  The tile registry is registry.h.
#ifndef KVWM_KVWM_H
#define KVWM_KVWM_H

#include <X11/Xlib.h>
#include <glib-object.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kvwm/common.h"
#include "kvwm/kvchild.h"
#include "kvwm/kvxwindow.h"
#include "kvwm/registry.h"
#include "kvwm/switch_ask.h"

// The task that should be in front.
typedef enum {
    TASK_NONE = -1,
    TASK_KVTASK = 0,  // the launcher
    TASK_BOXEE = 1,
    TASK_PLAYER = 2,
    TASK_FREE = 3,
    TASK_OTHERS = 4,  // any other app
    TASK_MAX = 5,     // number of tasks (rows of the window-order table)
} TASK_ID;

typedef enum {
    UNSET = -1,
    INVISIBLE = 0,
    VISIBLE = 1,
} PLAYER_VISIBLE;

// Player exit codes with a meaning of their own.
constexpr int KVWM_PLAYER_EXIT_NONE = -3;
constexpr int KVWM_PLAYER_EXIT_LAUNCHED = -2;

// Width of kill_process (bytes, terminating zero included).
constexpr int KVWM_KILL_PROCESS_SIZE = 128;

#define KV_TYPE_WM    (kvwm_get_type())
#define KV_WM(obj)    (G_TYPE_CHECK_INSTANCE_CAST((obj), KV_TYPE_WM, KvWM))
#define KV_IS_WM(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KV_TYPE_WM))

// The one task-manager object (g_kvwm).  Scalar fields that several threads
// touch are atomic; `windows`, `childs`, `last_execution`, `last_pid` and
// `kill_process` are guarded by `mutex` (except that the X thread, which
// alone changes `windows` while the core runs, may read it without).
//
// The mutex guards the tables and nothing else: decide under it, act after
// it.  No signal sequence, wait, sleep, fork or bus call runs while it is
// held; records leave the tables under the lock (kvwm_take_*_locked) and are
// released, which may end their processes, after it (kvwm_release_*).
typedef struct KvWM {
    GObject parent;

    Display *display;                                // the core's connection once it is up
    Window root_window;                              // 0 until the core is up
    GHashTable *windows;                             // X window id -> KvXWindow*
    GHashTable *childs;                              // pid -> KvChild*
    GString *last_execution;                         // text of the last start; "Unknown"
    pid_t last_pid;                                  // pid of the last recorded start
    std::atomic<int> task;                           // TASK_ID wanted in front
    std::atomic<int> player_exit_code;               // -3 none, -2 launched
    std::atomic<long long> boxee_last_ack_time;      // seconds since 1970
    std::atomic<int> boxee_sched;                    // 0 normal, 2 real-time
    std::atomic<int> player_visible;                 // PLAYER_VISIBLE
    std::atomic<int> player_preview_mode;            // 0 or 1
    std::atomic<long long> player_last_launch_time;  // seconds since 1970
    std::mutex mutex;
    char kill_process[KVWM_KILL_PROCESS_SIZE];  // shutdown alarm's victim
    // Set when a child record is released; the next window record released
    // with a positive pid clears it and ends that window's process (after
    // kvwm let one of its processes go, the next window to go takes its
    // process along).  Read and changed under `mutex`.
    bool kill_child_flag;
    // Children recorded so far; each record keeps its number (KvChild::seq).
    // Guarded by `mutex`.
    unsigned long start_seq;
    // The ask of the stored task (`task` is its task): what a switch run
    // for a map or unmap acts on.  Guarded by `mutex`.
    KvSwitchAsk task_ask;
} KvWM;

typedef struct KvWMClass {
    GObjectClass parent_class;
} KvWMClass;

GType kvwm_get_type(void);

// The singleton; NULL before kvwm_new.
extern KvWM *g_kvwm;

// ---------------------------------------------------------------- process

// Returns the singleton, creating it (and the D-Bus service) on first call.
KvWM *kvwm_new(void);
// Called once by the core on "KvwmMain" after it opened its display and
// before its event loop starts.
void kvwm_init_after_wm(KvWM *obj, Display *display, Window root);
// Kills every recorded child and window process (never our own) and frees
// the tables.  Called by main after the main loop ended.
void kvwm_free(KvWM *obj);
// The internals whose names begin with an underscore live in namespace
// kvwm_internal: such names are reserved at global scope.
// SIGUSR1: "Bye kvwm ~" and _exit(0).
namespace kvwm_internal {
void _exit_kvwm(int signo);
}

// Set once kvwm_free has begun: late threads leave the tables alone.
extern std::atomic<bool> g_kvwm_ending;

// Scoped hold of the KvWM mutex.
using KvWMLock = std::lock_guard<std::mutex>;

// ---------------------------------------------------------------- records

// Empty tables and the start values of a new object (kvwm_new does this;
// tests use it on an object of their own).
void kvwm_object_setup(KvWM *obj);
// Caller holds the mutex.  Takes the child record of pid out of `childs`
// (NULL when there is none) and notes the release for the next window.
KvChild *kvwm_take_child_locked(KvWM *obj, pid_t pid);
// Caller holds the mutex.  Takes the record of window w out of `windows`
// (NULL when there is none); *end_process tells whether its release ends the
// window's process (decided here, from the kill-child flag).
KvXWindow *kvwm_take_window_locked(KvWM *obj, Window w, bool *end_process);
// Caller holds the mutex.  Puts a record into its table; a record it
// replaces is handed back for release after the lock (else NULL).  A child
// record gets the next start number.  A child
// record replaced by one of the same pid is released with end_process
// false: that pid names the new child now.
KvChild *kvwm_put_child_locked(KvWM *obj, KvChild *child);
KvXWindow *kvwm_put_window_locked(KvWM *obj, KvXWindow *rec, bool *end_process);
// Removes and releases the record of pid / window w, taking the mutex only
// for the removal.  The release (with its termination sequence) runs after.
void kvwm_forget_child(KvWM *obj, pid_t pid);
void kvwm_forget_window(KvWM *obj, Window w);

// Caller holds the mutex.  Calls fn(KvChild &) / fn(KvXWindow &) for every
// record of the table (none when it is gone); fn must not add or remove
// records (collect what to take, then take it after the walk).
template <class Fn>
void kvwm_each_child_locked(KvWM *obj, Fn &&fn)
{
    if (!obj->childs)
        return;
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, obj->childs);
    while (g_hash_table_iter_next(&it, &key, &value))
        fn(*static_cast<KvChild *>(value));
}

template <class Fn>
void kvwm_each_window_locked(KvWM *obj, Fn &&fn)
{
    if (!obj->windows)
        return;
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, obj->windows);
    while (g_hash_table_iter_next(&it, &key, &value))
        fn(*static_cast<KvXWindow *>(value));
}

// Takes the mutex and calls fn(const KvChild &) / fn(const KvXWindow &) for
// every record: fn copies what the caller needs, which acts on the copy
// after the lock (so fn never signals, waits, forks or calls the bus).
template <class Fn>
void kvwm_snapshot_childs(KvWM *obj, Fn &&fn)
{
    KvWMLock lock(obj->mutex);
    kvwm_each_child_locked(obj, [&](const KvChild &c) { fn(c); });
}

template <class Fn>
void kvwm_snapshot_windows(KvWM *obj, Fn &&fn)
{
    KvWMLock lock(obj->mutex);
    kvwm_each_window_locked(obj, [&](const KvXWindow &w) { fn(w); });
}

// Copies of the mutex-guarded start record.
std::string kvwm_last_execution(KvWM *obj);
void kvwm_set_last_execution(KvWM *obj, const char *text);
pid_t kvwm_last_pid(KvWM *obj);

// ---------------------------------------------------------------- D-Bus

// Claims com.korvane.kvwm and exports /KvWM.  0, -1 (no bus), -2 (name).
int dbus_service_init(KvWM *obj);

// ---------------------------------------------------------------- task switch

// Argument of the task switch's kill threads (same pair as KILL_INFO).
typedef KILL_INFO KILL_PROCESS;
// The task switch's copy of kill_if_not_exist ("[KVWM]" log lines).
int kvwm_kill_if_not_exist(const KvPidRef &process, int sig);
inline int kvwm_kill_if_not_exist(pid_t pid, int sig)
{
    return kvwm_kill_if_not_exist(KvPidRef{pid, -1}, sig);
}
// Thread body: kvwm_kill_if_not_exist with a KILL_PROCESS it owns (g_new).
gpointer kvwm_kill_thread(gpointer info);
// Number of shutdown alarms armed so far (the pending one's number).
unsigned long kvwm_alarm_generation(void);
// Cancels the pending shutdown alarm when it was armed no later than the
// ask was decided.
void kvwm_alarm_cancel_for(const KvSwitchAsk &ask);

// Caller holds the mutex: an ask of `task` on the state as it is now.
KvSwitchAsk kvwm_ask_locked(KvWM *obj, int task);
// Caller holds the mutex: a start sets the task it asks for (an ask on the
// state that includes the start).
void kvwm_set_task_locked(KvWM *obj, int task);
// Any thread: asks for a switch to `task` as things are now.
void kvwm_task_switch(KvWM *obj, int task);
// Any thread: asks for the switch of an ask decided earlier (under the
// mutex, with kvwm_ask_locked).  The task is stored unless a start set the
// task after the decision; the ask goes to the X thread, which acts on it
// (kvwm_serve_task_switches).  No X request is made and nothing is waited for.
void kvwm_task_switch_ask(KvWM *obj, const KvSwitchAsk &ask);
// The two steps of kvwm_task_switch_ask: stores the task and queues the ask
// for the X thread (true when queued), then wakes the X thread.
bool kvwm_task_switch_queue(KvWM *obj, const KvSwitchAsk &ask);
void kvwm_task_switch_wake(void);
// Descriptor that becomes readable when asks wait for the X thread.
int kvwm_task_switch_wake_fd(void);
// X thread: serves the asks posted since the last call, in order; takes
// the descriptor's wake-ups whether or not asks wait.
void kvwm_serve_task_switches(KvWM *obj);
// X thread: a ClientMessage of type Kvwm_Atom arrived.
void kvwm_check_task_switch(void);
// X thread: the switch itself, for the stored task's ask.
namespace kvwm_internal {
void _kvwm_task_switch(KvWM *obj);
}
// X thread: 1 when the windows must be rearranged for the current task.
namespace kvwm_internal {
int _kvwm_task_if_switch(KvWM *obj);
}
// X thread: raise / hide every client whose WM_NAME equals name (any case);
// 1 when there was at least one.
namespace kvwm_internal {
int _kvwm_window_name_raise(KvWM *obj, const char *name);
}
namespace kvwm_internal {
int _kvwm_window_name_hide(KvWM *obj, const char *name);
}
// X thread: focus the top client / the client just below it.
namespace kvwm_internal {
void _kvwm_input_focus_to_top(KvWM *obj);
}
namespace kvwm_internal {
void _kvwm_input_focus_to_top_1(KvWM *obj);
}
// Focus wrapper: never focuses a window named "kvtask" or "mplayer".
void kvwm_set_input_focus(Display *display, Window w, int revert_to, Time t);

// Hooks of the core's event loop (X thread).
void kvwm_on_create_window(KvWM *obj, XEvent ev);
void kvwm_on_destroy_window(KvWM *obj, XEvent ev);
void kvwm_on_map_window(KvWM *obj, Window w);
void kvwm_on_unmap_window(KvWM *obj, Window w);
int kvwm_on_enter(KvWM *obj, XEvent ev);
void kvwm_on_key(KvWM *obj, XEvent ev);
void kvwm_on_property_notify_window(KvWM *obj, XPropertyEvent *ev);

// ---------------------------------------------------------------- starter

// The start itself; takes ownership of `text` (g_malloc'd).  Thread body of
// "dbusExecute".  (The task switch's own starts run the same code directly
// on the X thread, through _execute_and_check_exist.)
gpointer thread_execute(gpointer text);
// Starts `name` unless a recorded child's name begins or ends with it.
namespace kvwm_internal {
void _execute_and_check_exist(KvWM *obj, const char *name);
}
// Thread bodies of "executeMplayer" and "execute" (own their argument).
gpointer thread_mplayer(gpointer media_file);
gpointer thread_kvplayer(gpointer args);
// Free callback of MPlayer children: removes their two FIFOs.
void mplayer_resource_free(KvChild *child);
// Environment file and command line of the first visible (hidden) task
// whose name is a prefix of `name` (any case); both empty when none.
void get_execute_environment(const char *name, std::string *envi, std::string *exec);
void get_invisible_environment(const char *name, std::string *envi, std::string *exec);
// Starts the thread "sigchld", which reads SIGCHLD from a signalfd and
// sweeps (see kvwm_signal_fd).
void kvwm_sigchld_init(void);
// Dead-child handling: sweeps `childs` and asks for the next task.
namespace kvwm_internal {
gpointer _kvwm_switch_task_after_process_dead(gpointer unused);
}
// The same, run after the kills of a switch (cause; NULL for none): the
// switch it asks for cancels no alarm armed after the cause was asked.
void kvwm_switch_after_dead_children(const KvSwitchAsk *cause);
// Kills every recorded child and window process of that name (any case);
// 1 when at least one killed process was reaped.
namespace kvwm_internal {
int _kvwm_kill_process(const char *name);
}
// The same for each of `names`, in order, sparing what started after the
// ask was decided.  The victims are chosen now (endings.h); their ending
// (signals, waits) runs on the thread kvwm_end_jobs, while the SIGCHLD
// sweep goes on reaping every child.  The switch after their deaths goes
// on from this ask.  True when there was a victim.
bool kvwm_kill_processes_later(KvWM *obj, const std::vector<std::string> &names,
                               const KvSwitchAsk &ask);
// Ends pid with the termination sequence on the thread kvwm_end_jobs; the
// process is fixed now (a descriptor), so the pid is never signalled once
// another process has taken it.
void kvwm_terminate_later(pid_t pid, KvSignalIfAlive signal_if_alive);
// Kills "mplayer" and "kvplayer" (and runs the dead-child handling when
// that ended something).  The kills run in order on a thread of their own
// (the player-job thread), so the caller, a D-Bus handler, answers at once
// while a stubborn player takes its seconds to end.  The exit code is the
// caller's to reset.
void kvwm_stop_player(KvWM *obj);
// The same, then `then_start` is started on that thread right after the
// kills, so a new player never meets the kill of the old one.
void kvwm_stop_player_then(KvWM *obj, const std::string &then_start);
// Suspends / resumes the SIGCHLD sweep (nestable, any thread) for the
// moment between a fork and the child's record: while suspended, ended
// children stay; the sweep after the resume reaps whatever is left.
void kvwm_sigchld_suspend(void);
void kvwm_sigchld_resume(void);

// ---------------------------------------------------------------- player, Boxee, alarm

// 5000 ms watchdog on the main loop (Boxee's real-time priority).
namespace kvwm_internal {
gboolean _watchdog_5000(gpointer obj);
}
// Arms (ms > 0) or cancels (ms <= 0) the shutdown alarm for `name`.
void kvwm_alarm(int ms, const char *name);
// SIGALRM handler, never run: SIGALRM is blocked in every thread.
namespace kvwm_internal {
void _sigalrm(int signo);
}
// Starts the thread "sigalrm", which reads SIGALRM from a signalfd and
// serves the alarm's expiry.
void kvwm_sigalrm_init(void);
// Sends one key (0 Left .. 7 Page_Down) to the focused window.
void kvwm_key_press(KvWM *obj, int key_id);
// What the player_visible D-Bus method does.
void kvwm_player_visible(KvWM *obj, int value);
// D-Bus player_is_visible: -1, 0, 1, or 2 (visible in preview mode).
int kvwm_player_is_visible(KvWM *obj);
// D-Bus player_status: kvplayer child on record, last launch time.
void kvwm_player_status(KvWM *obj, int *running, int *launch_time);

#endif
