// The task switch: which of the launcher, Boxee, the player or another app
// is in front.  Any thread may ask (kvwm_task_switch); the switch itself
// runs on the X thread, where the core's hooks below call it, and acts on
// the ask (KvSwitchAsk) as it was decided.  The decision
// of whether windows must move is kvwm_logic::task_if_switch_decide.
#include <X11/Xutil.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "common/kvstr.h"
#include "kvwm/kvwm.h"
#include "kvwm/logic.h"
#include "kvwm/wmcore/wmcore.h"

using namespace kvwm_internal;
using namespace kvwm_logic;

int kvwm_kill_if_not_exist(const KvPidRef &process, int sig)
{
    return kvwm_signal_if_alive(process, sig, "[KVWM] the boxee or mplayer pid %d is not exist\n",
                                "[KVWM] kill process pid = %d with id = %d\n",
                                "[KVWM] stat = %s\n");
}

gpointer kvwm_kill_thread(gpointer data)
{
    KILL_PROCESS *info = (KILL_PROCESS *)data;
    kvwm_kill_if_not_exist(KvPidRef{info->pid, info->pidfd}, info->id);
    if (info->pidfd >= 0)
        close(info->pidfd);
    g_free(info);
    return nullptr;
}

// The switch for an ask, on the X thread (below).
static void task_switch_as(KvWM *obj, const KvSwitchAsk &ask);

// ------------------------------------------------------------ asking

// Asks wait here for the X thread, which the descriptor wakes: no thread
// that asks makes an X request or waits for the X server.  s_asks_mu is
// taken inside the KvWM mutex (never the other way round), so asks queue
// in the order their tasks were stored.
static std::mutex s_asks_mu;
static std::deque<KvSwitchAsk> s_asks;  // guarded by s_asks_mu
static std::atomic<bool> s_asks_pending{false};
static int s_wake_fd = -1;
static std::once_flag s_wake_once;

int kvwm_task_switch_wake_fd(void)
{
    std::call_once(s_wake_once, [] {
        s_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (s_wake_fd < 0)
            fprintf(stderr, "[KVWM] eventfd for the task switch: %s\n", strerror(errno));
    });
    return s_wake_fd;
}

void kvwm_task_switch(KvWM *obj, int task)
{
    if (!obj)
        return;
    KvSwitchAsk ask;
    {
        KvWMLock lock(obj->mutex);
        ask = kvwm_ask_locked(obj, task);
    }
    kvwm_task_switch_ask(obj, ask);
}

bool kvwm_task_switch_queue(KvWM *obj, const KvSwitchAsk &ask)
{
    KV_DEBUG("^^^^^^[kvwm] %s: taskId=%d\n", "kvwm_task_switch", ask.task);
    if (!obj || g_kvwm_ending)
        return false;
    kvwm_task_switch_wake_fd();
    size_t posted = 0;
    KvWMLock lock(obj->mutex);
    if (switch_ask_replaces(ask, obj->task_ask)) {
        obj->task_ask = ask;
        obj->task = ask.task;
    }
    // One message for each record of the manager's own supporting window
    // (recorded under kvwm's path); none before it is on record, and then
    // the stored task waits for the next map or unmap.
    kvwm_each_window_locked(obj, [&](const KvXWindow &w) {
        if (strstr(w.name->str, "kvwm"))
            ++posted;
    });
    if (posted) {
        std::lock_guard<std::mutex> asks(s_asks_mu);
        for (size_t i = 0; i < posted; ++i)
            s_asks.push_back(ask);
        s_asks_pending = true;
    }
    return posted > 0;
}

void kvwm_task_switch_wake(void)
{
    const int wake = kvwm_task_switch_wake_fd();
    if (wake < 0)
        return;
    uint64_t one = 1;
    ssize_t r = write(wake, &one, sizeof one);
    (void)r;  // a full counter already wakes the X thread
}

void kvwm_task_switch_ask(KvWM *obj, const KvSwitchAsk &ask)
{
    if (kvwm_task_switch_queue(obj, ask))
        kvwm_task_switch_wake();
}

void kvwm_serve_task_switches(KvWM *obj)
{
    // The wake-up is taken whatever is pending: an asker marks its ask
    // before it writes, so this pass may already have served the ask whose
    // write comes later; that write then costs one empty pass, and a
    // descriptor left readable would make every wait return at once.
    uint64_t count;
    if (s_wake_fd >= 0 && read(s_wake_fd, &count, sizeof count) < 0 && errno != EAGAIN)
        fprintf(stderr, "[KVWM] task switch wake-up: %s\n", strerror(errno));
    if (!obj || !s_asks_pending.exchange(false))
        return;
    for (;;) {
        KvSwitchAsk posted;
        {
            std::lock_guard<std::mutex> asks(s_asks_mu);
            if (s_asks.empty())
                return;
            posted = s_asks.front();
            s_asks.pop_front();
        }
        KvSwitchAsk ask;
        {
            KvWMLock lock(obj->mutex);
            ask = switch_ask_served(posted, obj->task_ask);
        }
        printf("[KVWM] Ready to switch window (task id=%d)\n", ask.task);
        task_switch_as(obj, ask);
    }
}

void kvwm_check_task_switch(void)
{
    if (!g_kvwm)
        return;
    printf("[KVWM] Ready to switch window (task id=%d)\n", g_kvwm->task.load());
    _kvwm_task_switch(g_kvwm);
}

// ------------------------------------------------------------ X thread

static std::string client_name(Client *c)
{
    char buf[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(c->window, buf);
    return buf;
}

static std::vector<Client *> stacking_clients()
{
    std::vector<Client *> out;
    for (struct list *l = clients_stacking_order; l; l = l->next)
        if (l->data)
            out.push_back((Client *)l->data);
    return out;
}

// Windows of every client named `name`, bottom first.
static std::vector<Window> windows_named(const char *func, int line, const char *name)
{
    std::vector<Window> found;
    for (Client *c : stacking_clients()) {
        std::string n = client_name(c);
        if (kvwm_name_equal(n.c_str(), name)) {
            KV_DEBUG("[KVWM][%s:%d] name = %s,is_hide = %d\n", func, line, kvwm_log_text(n).c_str(),
                     c->is_hide);
            found.push_back(c->window);
        }
    }
    return found;
}

int kvwm_internal::_kvwm_window_name_raise(KvWM *, const char *name)
{
    std::vector<Window> found = windows_named(__func__, __LINE__, name);
    for (Window w : found)
        client_raise_window(w);
    return found.empty() ? 0 : 1;
}

int kvwm_internal::_kvwm_window_name_hide(KvWM *, const char *name)
{
    std::vector<Window> found = windows_named(__func__, __LINE__, name);
    for (Window w : found)
        client_hide_window(w);
    return found.empty() ? 0 : 1;
}

void kvwm_internal::_kvwm_input_focus_to_top(KvWM *obj)
{
    std::vector<Client *> s = stacking_clients();
    if (!s.empty())
        kvwm_set_input_focus(obj->display, s.back()->window, RevertToParent, CurrentTime);
}

void kvwm_internal::_kvwm_input_focus_to_top_1(KvWM *obj)
{
    std::vector<Client *> s = stacking_clients();
    if (s.size() >= 2)
        kvwm_set_input_focus(obj->display, s[s.size() - 2]->window, RevertToParent, CurrentTime);
}

void kvwm_set_input_focus(Display *display, Window w, int revert_to, Time t)
{
    char name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(w, name);
    printf("[KVWM] ################### kvwm_set_input_focus....... win=%lu '%s'\n", w,
           kvwm_log_text(name).c_str());
    if (!g_kvwm)
        return;
    if (kvwm_name_equal(name, "mplayer") || kvwm_name_equal(name, "kvtask")) {
        printf("[KVWM] Ignore setting 'MPlayer' input focus!\n");
        return;
    }
    XSetInputFocus(display, w, revert_to, t);
}

static int task_if_switch_for(KvWM *obj, int task)
{
    std::vector<StackEntry> stack;
    for (Client *c : stacking_clients())
        stack.push_back(StackEntry{c->window, client_name(c), c->is_hide > 0});
    return task_if_switch_decide(task, obj->player_visible, stack);
}

int kvwm_internal::_kvwm_task_if_switch(KvWM *obj)
{
    return task_if_switch_for(obj, obj->task);
}

void kvwm_internal::_kvwm_task_switch(KvWM *obj)
{
    if (!obj)
        return;
    KvSwitchAsk ask;
    {
        KvWMLock lock(obj->mutex);
        ask = obj->task_ask;
    }
    task_switch_as(obj, ask);
}

// The switch for an ask: it acts on what was true when the ask was decided.
static void task_switch_as(KvWM *obj, const KvSwitchAsk &ask)
{
    KV_TRACE();
    if (g_kvwm_ending)
        return;
    const int task = ask.task;
    kvwm_alarm_cancel_for(ask);
    printf("[KVWM] switch task %d >>>\n", task);

    // 1. End what does not belong to the task.  What started after the ask
    // is spared; the ending runs on a thread of its own while this one goes
    // on arranging the windows (the launcher comes to the front at once),
    // and a process it ended leads to the next switch there.
    const int exit_code = obj->player_exit_code;
    std::vector<std::string> victims = task_kill_names(task, exit_code);
    if (task == TASK_BOXEE && !victims.empty())
        fprintf(stderr, "[KVWM] kill kvplayer: %d\n", exit_code);
    if (!victims.empty())
        kvwm_kill_processes_later(obj, victims, ask);

    // 2. Is a player on the screen?
    bool player_present = false;
    std::vector<std::string> names;
    kvwm_snapshot_windows(obj, [&](const KvXWindow &w) { names.push_back(w.name->str); });
    for (const std::string &n : names) {
        printf("[KVWM] check window = %s\n", kvwm_log_text(n).c_str());
        if (is_player_name(n.c_str()))
            player_present = true;
    }
    obj->player_visible =
        player_visible_after(task, player_present, obj->player_preview_mode, obj->player_visible);

    // 3. Start what is missing.
    if (task == TASK_KVTASK)
        _execute_and_check_exist(obj, "kvtask");
    else if (task == TASK_BOXEE)
        _execute_and_check_exist(obj, "boxee");

    // 4. Arrange the windows.
    if (!task_if_switch_for(obj, task)) {
        fprintf(stderr, "[KVWM] switch task to %d (no changed) <<<\n", task);
    } else {
        switch (task) {
        case TASK_KVTASK:
            if (!_kvwm_window_name_raise(obj, "kvtask"))
                _execute_and_check_exist(obj, "kvtask");
            else
                _kvwm_input_focus_to_top(obj);
            break;
        case TASK_BOXEE:
            if (!_kvwm_window_name_raise(obj, "boxee")) {
                _execute_and_check_exist(obj, "boxee");
            } else {
                _kvwm_window_name_raise(obj, "bxflplayer");
                _kvwm_input_focus_to_top(obj);
                if (obj->player_visible == INVISIBLE) {
                    _kvwm_window_name_hide(obj, "mplayer");
                    _kvwm_window_name_hide(obj, "kvplayer");
                } else {
                    _kvwm_window_name_raise(obj, "mplayer");
                    _kvwm_window_name_raise(obj, "kvplayer");
                }
            }
            break;
        case TASK_PLAYER:
            _kvwm_window_name_hide(obj, "boxee");
            _kvwm_window_name_raise(obj, "mplayer");
            _kvwm_window_name_raise(obj, "kvplayer");
            _kvwm_input_focus_to_top_1(obj);
            break;
        case TASK_FREE: _kvwm_input_focus_to_top(obj); break;
        default: break;
        }
    }
    printf("[KVWM] switch task to %d <<<\n", task);
}

// ------------------------------------------------------------ hooks

// Releases a window record here; when the release takes the window's
// process along, the termination sequence runs on kvwm_end_jobs, so the X
// thread goes on serving while a stubborn process takes its seconds.
static void release_window(KvXWindow *rec, bool end_process)
{
    if (!rec)
        return;
    const pid_t pid = rec->pid;
    kvxwindow_free(rec, false);
    if (end_process && pid > 0)
        kvwm_terminate_later(pid, kill_if_not_exist);
}

void kvwm_on_create_window(KvWM *obj, XEvent ev)
{
    const XCreateWindowEvent &e = ev.xcreatewindow;
    std::string def = kvwm_last_execution(obj);
    KvXWindow *rec =
        kvxwindow_new(obj->display, e.window, e.x, e.y, e.width, e.height, def.c_str());
    if (!rec) {
        printf("\n[KVWM][ERROR] create window win=%ld p=%ld (%d %d %d %d)\n\n", (long)e.window,
               (long)e.parent, e.x, e.y, e.width, e.height);
        return;
    }
    char wm_name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(e.window, wm_name);
    printf("\n[KVWM] windows create: win=%ld '%s', pid=%d, name=%s\n\n", (long)e.window,
           kvwm_log_text(wm_name).c_str(), (int)rec->pid, kvwm_log_text(rec->name->str).c_str());
    bool is_manager = strstr(rec->name->str, "kvwm") != nullptr;
    KvXWindow *replaced;
    bool end_process;
    {
        KvWMLock lock(obj->mutex);
        replaced = kvwm_put_window_locked(obj, rec, &end_process);
    }
    release_window(replaced, end_process);
    if (is_manager && obj->task == TASK_KVTASK) {
        printf("[KVWM] create window resulting task switch\n");
        kvwm_task_switch(obj, TASK_KVTASK);
    }
}

void kvwm_on_destroy_window(KvWM *obj, XEvent ev)
{
    Window win = ev.xdestroywindow.window;
    KvXWindow *rec;
    bool end_process;
    {
        KvWMLock lock(obj->mutex);
        rec = kvwm_take_window_locked(obj, win, &end_process);
    }
    if (!rec) {
        printf("[KVWM] DestroyNotify: id = %ld not found\n", (long)win);
        return;
    }
    char wm_name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(win, wm_name);
    std::string name = kvwm_log_text(rec->name->str);
    printf("[KVWM] DestroyNotify: id = %ld '%s', %s\n", (long)win, kvwm_log_text(wm_name).c_str(),
           name.c_str());
    bool restart_launcher = strstri(rec->name->str, "kvtask") && obj->task == TASK_KVTASK;
    if (restart_launcher)
        printf("[KVWM] Execute kvtask\n");
    printf("[KVWM] Destroy window is %s\n", name.c_str());
    // The release may end the window's process (seconds): elsewhere.
    release_window(rec, end_process);
    if (restart_launcher) {
        printf("[KVWM] create window resulting task switch to %d\n", TASK_KVTASK);
        kvwm_task_switch(obj, TASK_KVTASK);
    }
}

// A client that set its _NET_WM_PID only after its window was created got
// no record from the create hook; by the time it is mapped its pid is set,
// so it is recorded then (the task switch finds windows by these records).
static void record_late_client(KvWM *obj, Window w)
{
    Client *c = find_client(w);
    if (!c)
        return;
    {
        KvWMLock lock(obj->mutex);
        if (!obj->windows || g_hash_table_contains(obj->windows, GUINT_TO_POINTER(c->window)))
            return;
    }
    std::string def = kvwm_last_execution(obj);
    KvXWindow *rec =
        kvxwindow_new(obj->display, c->window, c->x, c->y, c->width, c->height, def.c_str());
    if (!rec)
        return;
    printf("[KVWM] windows recorded at map: win=%ld, pid=%d, name=%s\n", (long)c->window,
           (int)rec->pid, kvwm_log_text(rec->name->str).c_str());
    bool kept = false;
    {
        KvWMLock lock(obj->mutex);
        if (obj->windows && !g_hash_table_contains(obj->windows, GUINT_TO_POINTER(c->window))) {
            g_hash_table_insert(obj->windows, GUINT_TO_POINTER(c->window), rec);
            kept = true;
        }
    }
    if (!kept)
        g_object_unref(rec);
}

void kvwm_on_map_window(KvWM *obj, Window w)
{
    record_late_client(obj, w);
    _kvwm_task_switch(obj);
}

void kvwm_on_unmap_window(KvWM *obj, Window w)
{
    if (j_debug) {
        char name[KVWM_WIN_NAME_SIZE];
        kvwm_get_win_name(w, name);
        printf("^^^^^^[kvwm] %s :win=%ld '%s'\n", __func__, (long)w, kvwm_log_text(name).c_str());
    }
    _kvwm_task_switch(obj);
}

int kvwm_on_enter(KvWM *, XEvent ev)
{
    if (j_debug) {
        char name[KVWM_WIN_NAME_SIZE];
        kvwm_get_win_name(ev.xcrossing.window, name);
        printf("[KVWM] kvwm enter name=%s\n", kvwm_log_text(name).c_str());
    }
    return 1;
}

void kvwm_on_key(KvWM *obj, XEvent ev)
{
    KV_DEBUG("[KVWM] .............. event=%d task=%d\n", ev.type, obj ? obj->task.load() : -1);
}

void kvwm_on_property_notify_window(KvWM *, XPropertyEvent *) {}
