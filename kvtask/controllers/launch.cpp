// Tile activation on the launcher's screen: guard, black and loading
// windows, the start itself (a background shell), and the loading window
// shown on request with its countdown.
#include "kvtask/controllers/launch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/debug.h"
#include "common/spawn.h"
#include "kvtask/service/children.h"
#include "kvtask/logic/input_logic.h"
#include "kvtask/service/kvwm_client.h"
#include "kvtask/controllers/watcher.h"

namespace {

GtkWidget *window_named(KvTask *task, const char *name)
{
    // Null stands for no task, no loaded description or an unknown name alike, so callers need
    // only one test.
    return task && task->xml ? glade_xml_get_widget(task->xml, name) : nullptr;
}

std::string str_of(const GString *s)
{
    // A missing field reads as an empty string, which lets on_click_start treat a null exec and an
    // empty one the same way.
    return s ? std::string(s->str, s->len) : std::string();
}

void show_loading_window(void *ctx)
{
    // ctx is null when the description has no window_loading; the countdown then runs without a
    // window.
    if (ctx)
        gtk_widget_show_all(GTK_WIDGET(ctx));
}

void hide_loading_window(void *ctx)
{
    if (ctx)
        gtk_widget_hide(GTK_WIDGET(ctx));
}

}  // namespace

void launch_show_window(KvTask *task, const char *window)
{
    GtkWidget *w = window_named(task, window);
    if (!w)
        return;
    // Showing comes first because a widget has no GdkWindow until it is realized, and the cursor
    // below is set on that GdkWindow.
    gtk_widget_show_all(w);
    // The cursor is built once and then shared by later calls. If the picture can't be loaded,
    // arrow stays null, the window keeps its usual pointer and the next call tries again.
    static GdkCursor *arrow = nullptr;
    if (!arrow) {
        if (GdkPixbuf *pb = gdk_pixbuf_new_from_file(LAUNCH_ARROW_PICTURE, nullptr)) {
            arrow = gdk_cursor_new_from_pixbuf(gdk_display_get_default(), pb, 0, 0);
            g_object_unref(pb);
        }
    }
    if (arrow && w->window)
        gdk_window_set_cursor(w->window, arrow);
}

// ------------------------------------------------------------ spawning
pid_t launch_spawn_shell(const std::string &cmd)
{
    KvSpawnSpec spec;
    // The absolute path is why no search path is needed. cmd stays one argument, so bash alone
    // does the splitting, quoting and expansion.
    spec.argv = {"/bin/bash", "-c", cmd};
    spec.search_path = false;
    spec.in = spec.out = spec.err = KV_SPAWN_NULL;
    spec.close_other_fds = true;  // the launcher's X and bus sockets stay ours
    // The SIGCHLD work reaps it through KvTask.pid.
    return kv_spawn(spec).release();
}

// ------------------------------------------------------------ loading countdown
namespace {

int loading_siginal_time;
// Source id of the running countdown; 0 means none, since GLib never hands out 0 as an id.
guint loading_timer;
LaunchLoadingHooks loading_hooks;

}  // namespace

gboolean hide_siginal_loading(gpointer)
{
    // The count is tested before it is lowered, so the window lasts one tick longer than the
    // number asked for: with 2, the ticks leave 1, then 0, and the third hides it.
    if (loading_siginal_time > 0) {
        loading_siginal_time--;
        return TRUE;
    }
    // Returning FALSE destroys the source, so its id must be forgotten here. A stale id would keep
    // launch_loading_active TRUE and make the next request remove a source that no longer exists.
    loading_timer = 0;
    if (loading_hooks.hide)
        loading_hooks.hide(loading_hooks.ctx);
    return FALSE;
}

void launch_loading_request(const LaunchLoadingHooks &hooks, int seconds)
{
    // The hooks are copied, so the caller may pass a temporary as kvlumbra_show_loading does, but
    // ctx itself has to stay valid until the countdown ends.
    loading_hooks = hooks;
    loading_siginal_time = seconds;
    if (hooks.show)
        hooks.show(hooks.ctx);
    // One countdown at a time: a new request starts the count afresh.
    if (loading_timer)
        g_source_remove(loading_timer);
    loading_timer = g_timeout_add(LAUNCH_LOADING_TICK_MS, hide_siginal_loading, nullptr);
}

gboolean launch_loading_active(void)
{
    return loading_timer != 0;
}

int launch_loading_remaining(void)
{
    return loading_siginal_time;
}

// ------------------------------------------------------------ launcher glue
void save_start_app_info(KvWidget *self)
{
    if (!self || !g_task)
        return;
    // Null fields are recorded as empty strings. on_click_start calls this with the state mutex
    // held, so nothing here may lock that mutex again.
    launch_record_start(g_task, self->name ? self->name->str : "",
                        self->exec ? self->exec->str : "", self->ctrl ? self->ctrl->str : "",
                        self->exit ? self->exit->str : "");
    g_task->state.on_click_start_flag = 1;
}

gboolean hide_loading(gpointer data)
{
    // The reset doesn't depend on data: a description without window_loading still gets its
    // command state reset when the timer fires.
    if (g_task)
        reset_cmd(&g_task->state);
    if (data)
        gtk_widget_hide(GTK_WIDGET(data));
    return FALSE;
}

gboolean kvlumbra_show_loading(int time)
{
    GtkWidget *loading = window_named(g_task, "window_loading");
    launch_loading_request({show_loading_window, hide_loading_window, loading}, time);
    return TRUE;
}

// Starts the tile's own command line in the background.
static void start_with_shell(KvWidget *self, const std::string &name, const std::string &exec)
{
    // The order matters: the size is worked out from the unfilled exec, then put into it, and only
    // the filled command is joined with the tile's envi.
    const LaunchSize size = launch_app_size(gdk_screen_width(), gdk_screen_height(),
                                            g_task->state.CROPPING, name, exec);
    const std::string filled = launch_fill_resolution(exec, size.w, size.h);
    const std::string cmd = launch_shell_command(str_of(self->envi), filled);
    printf("exec cmd=%s\n", cmd.c_str());
    pid_t pid = launch_spawn_shell(cmd);
    // A failed start gives -1, which must not be tracked as a child.
    if (pid > 0)
        signals_track_child(pid);
}

void on_click_start(KvWidget *self, int key, gpointer)
{
    KV_TRACE();
    if (key != KV_KEY_RETURN || !self || !self->name)
        return;
    KvTask *task = g_task;
    const std::string name = str_of(self->name);

    // The two tiles that only open a window return before the mutex and the guard claim, so they
    // leave the launch state alone.
    if (name == "powersetting") {
        launch_show_window(task, "window_poweroff");
        kvtask_focus_change_by_name(task, "return");
        return;
    }
    if (name == "lumbrasetting") {
        signals_spawn_background({LAUNCH_SCREENMODE_CGI, "--act", "get_list"}, LAUNCH_RES_CACHE);
        launch_show_window(task, "window_settings");
        kvtask_focus_change_by_name(task, "general");
        return;
    }

    KvLauncherState &st = task->state;
    // The mutex is held from the guard claim until the started app is recorded, so every return in
    // between has to unlock it.
    g_mutex_lock(&st.mutex);
    if (!input_guard_claim(st, name.c_str())) {
        g_mutex_unlock(&st.mutex);
        return;
    }
    const std::string exec = str_of(self->exec);
    if (exec.empty()) {
        g_mutex_unlock(&st.mutex);
        return;
    }

    // A screen reported smaller than the minimum counts as the minimum size when the centre is
    // worked out.
    kvtask_move_cursor(std::max(gdk_screen_width(), (int)KV_MIN_SCREEN_W) / 2,
                       std::max(gdk_screen_height(), (int)KV_MIN_SCREEN_H) / 2);

    const char *black =
        launch_wants_black_loading(name, exec) ? "window_black_loading" : "window_black";
    if (GtkWidget *w = window_named(task, black))
        gtk_widget_show_all(w);
    GtkWidget *loading = window_named(task, "window_loading");
    if (loading)
        gtk_widget_show_all(loading);
    // This timer is set before the start and runs whether or not the start succeeds, so the
    // loading window comes down either way. loading may be null here.
    g_timeout_add(LAUNCH_GUARD_MS, hide_loading, loading);

    // Names started by kvwm don't run their exec, yet they pass the empty check above, so such a
    // tile needs a non-empty exec too.
    if (launch_by_kvwm(name)) {
        // The caller's record may be gone by the time the timer runs.
        g_timeout_add_full(G_PRIORITY_DEFAULT, LAUNCH_KVWM_DELAY_MS, execute_app,
                           g_strdup(name.c_str()), g_free);
    } else {
        start_with_shell(self, name, exec);
    }

    save_start_app_info(self);
    g_mutex_unlock(&st.mutex);
}
