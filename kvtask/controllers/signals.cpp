// The launcher's signal protocol (see signals.h).  The handler writes the
// signal number as one byte into a self-pipe; a main-loop source reads the
// bytes back one at a time and runs the work for each, so the work never
// runs inside the handler and two requests never interleave.
#include "common/self_pipe.h"
#include "kvtask/controllers/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>

#include <algorithm>
#include <mutex>

#include "common/gear_fgets.h"
#include "common/proc.h"
#include "common/spawn.h"
#include "kvtask/service/children.h"
#include "kvtask/service/kvwm_client.h"
#include "kvtask/controllers/launch.h"

// Signals the launcher handles.
static const int k_handled_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2};

// Full-screen apps killed when the launcher comes up or is asked to go home.
static const char *const k_fullscreen_apps[] = {
    "Boxee",    "mplayer", "xbmc.bin",   "kodi.bin",
    "kodi-x11", "chrome",  "VirtualBox", "chromium-browser",
};

enum { KEY_RETURN = 0xff0d };

static int g_sig_pipe[2] = {-1, -1};
static GSource *g_sig_source = nullptr;
static SignalWork g_sig_work = signal_handler;
static bool g_serving = false;

// ------------------------------------------------------------ the queue
static void record_signal(int sig)
{
    // A full pipe loses the signal; nothing else is allowed here.
    kv_self_pipe_notify(g_sig_pipe[1], (unsigned char)sig);
}

int signals_serve_pending(void)
{
    if (g_serving || g_sig_pipe[0] < 0)
        return 0;  // the work of an earlier signal is still running
    g_serving = true;
    int served = 0;
    for (;;) {
        unsigned char byte;
        ssize_t n = read(g_sig_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            break;
        g_sig_work((int)byte);
        ++served;
    }
    g_serving = false;
    return served;
}

static gboolean on_signal_pipe(gint fd, GIOCondition cond, gpointer data)
{
    (void)fd;
    (void)cond;
    (void)data;
    signals_serve_pending();
    return G_SOURCE_CONTINUE;
}

gboolean signals_install_with(SignalWork work, GMainContext *context)
{
    if (g_sig_pipe[0] >= 0)
        signals_uninstall();
    if (!kv_self_pipe_open(g_sig_pipe, true, "[KVTASK] signal pipe"))
        return FALSE;
    g_sig_work = work ? work : signal_handler;
    g_sig_source = g_unix_fd_source_new(g_sig_pipe[0], G_IO_IN);
    g_source_set_callback(g_sig_source, (GSourceFunc)(void *)on_signal_pipe, nullptr, nullptr);
    g_source_attach(g_sig_source, context);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = record_signal;
    // While one handler runs the other handled signals wait: signals that
    // are pending together (sent back to back while the launcher was busy)
    // then get one handler after another, each writing its byte before the
    // next one starts.  With an empty mask the kernel would stack a handler
    // frame for each pending signal at once, and the last one set up (the
    // one that arrived later) would write its byte first.
    sigemptyset(&sa.sa_mask);
    for (int sig : k_handled_signals)
        sigaddset(&sa.sa_mask, sig);
    // No notification when a child only stops; restart interrupted calls.
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (int sig : k_handled_signals)
        sigaction(sig, &sa, nullptr);
    return TRUE;
}

gboolean signals_install(void)
{
    return signals_install_with(signal_handler, nullptr);
}

void signals_uninstall(void)
{
    for (int sig : k_handled_signals)
        signal(sig, SIG_DFL);
    if (g_sig_source) {
        g_source_destroy(g_sig_source);
        g_source_unref(g_sig_source);
        g_sig_source = nullptr;
    }
    for (int &fd : g_sig_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    g_sig_work = signal_handler;
}

// ------------------------------------------------------------ start requests
StartRequest signals_parse_request(const std::string &line)
{
    StartRequest r;
    r.home = (line == SIGNALS_HOME_LINE);
    if (!r.home)
        r.name = (line.compare(0, 4, "Web ") == 0) ? "web_" + line.substr(4) : line;
    return r;
}

void signals_serve_requests(const std::vector<std::string> &lines,
                            const std::vector<std::string> &visible,
                            const std::vector<std::string> &hidden, const StartRequestHooks &hooks)
{
    const std::vector<std::string> *lists[2] = {&visible, &hidden};
    for (const std::string &line : lines) {
        StartRequest req = signals_parse_request(line);
        if (req.home) {
            hooks.kill_apps();
            continue;
        }
        if (req.name.empty())
            continue;
        for (int list = 0; list < 2; ++list) {
            const std::vector<std::string> &names = *lists[list];
            auto it = std::find(names.begin(), names.end(), req.name);
            if (it == names.end())
                continue;
            std::string top;
            // An app already in front is not started again; without a
            // known foreground nothing is started.
            if (!hooks.read_top(&top) || top == line)
                continue;
            if (top != SIGNALS_HOME_LINE)
                hooks.kill_apps();
            hooks.start(list, (int)(it - names.begin()));
        }
    }
}

bool signals_read_request_file(const char *path, std::vector<std::string> *lines)
{
    FILE *fp = fopen(path, "r");
    if (!fp)
        return false;
    char buf[SIGNALS_REQUEST_LINE_BYTES];
    while (gear_fgets(buf, sizeof buf, fp, 1))
        lines->push_back(buf);
    fclose(fp);
    return true;
}

static bool read_topwindow(std::string *top)
{
    FILE *fp = fopen(SIGNALS_TOPWINDOW_FILE, "r");
    if (!fp)
        return false;
    char buf[SIGNALS_REQUEST_LINE_BYTES];
    bool ok = gear_fgets(buf, sizeof buf, fp, 1) != nullptr && buf[0] != '\0';
    fclose(fp);
    if (ok)
        *top = buf;
    return ok;
}

// Starts tile `index` of a fetched list through the tile callback, as if it
// had been activated on the home screen.
static void start_listed_tile(KvTileColumns &cols, int index)
{
    if (g_task)
        g_strlcpy(g_task->kvtask_last_name, cols.name()[index], sizeof g_task->kvtask_last_name);
    KvUiWidget *ui = g_new0(KvUiWidget, 1);
    ui->type = UI_IMAGEBUTTON;
    KvWidget *w = g_new0(KvWidget, 1);
    w->ui = ui;
    w->name = g_string_new(cols.name()[index]);
    w->icon = g_string_new("");
    w->envi = g_string_new(cols.envi()[index]);
    w->exec = g_string_new(cols.exec()[index]);
    w->desc = g_string_new("");
    w->ctrl = g_string_new(cols.ctrl()[index]);
    w->exit = g_string_new(cols.exit()[index]);
    w->sort = g_string_new(cols.sort()[index]);
    w->on_click = on_click_start;
    on_click_start(w, KEY_RETURN, nullptr);
    // The record is ours: the callback keeps copies of what outlives it.
    for (GString *s : {w->name, w->icon, w->envi, w->exec, w->desc, w->ctrl, w->exit, w->sort})
        g_string_free(s, TRUE);
    g_free(ui);
    g_free(w);
}

static std::vector<std::string> column_names(KvTileColumns &cols)
{
    std::vector<std::string> names;
    for (int i = 0; i < cols.count(); ++i)
        names.push_back(cols.name()[i]);
    return names;
}

static void serve_start_request(int sig)
{
    const bool runapp = (sig == SIGHUP);
    printf(runapp ? "get signal is SIGHUP to run_kvlumbra_app\n"
                  : "get signal is SIGTERM to startup_kvlumbra_app\n");
    std::vector<std::string> lines;
    if (!signals_read_request_file(runapp ? SIGNALS_RUNAPP_FILE : SIGNALS_STARTUP_FILE, &lines)) {
        printf("Open startup file error\n");
        return;
    }
    if (access(SIGNALS_TOPWINDOW_FILE, R_OK) != 0) {
        printf("Open top file error\n");
        return;
    }

    KvTileColumns visible(g_task ? g_task->kvtask_num : 0);
    KvTileColumns hidden(g_task ? g_task->kvtask_invisible_num : 0);
    get_kvtask_list(visible.order(), visible.name(), visible.icon(), visible.envi(), visible.exec(),
                    visible.desc(), visible.ctrl(), visible.exit(), visible.sort());
    get_kvtask_invisible_list(hidden.order(), hidden.name(), hidden.icon(), hidden.envi(),
                              hidden.exec(), hidden.desc(), hidden.ctrl(), hidden.exit(),
                              hidden.sort());

    StartRequestHooks hooks;
    hooks.read_top = read_topwindow;
    hooks.kill_apps = killall_windowlist;
    hooks.start = [&](int list, int index) {
        start_listed_tile(list == 0 ? visible : hidden, index);
    };
    signals_serve_requests(lines, column_names(visible), column_names(hidden), hooks);

    if (runapp)
        g_timeout_add(SIGNALS_RUNAPP_DELETE_MS, del_runapp_tmpfile, nullptr);
}

static void reap_children(void)
{
    if (g_task && g_task->pid > 0) {
        int status = 0;
        pid_t pid = g_task->pid;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            fprintf(stderr, "[KVTASK] wait pid = %d, status = %d \n", (int)pid, code);
            kill(-pid, SIGKILL);
            g_task->pid = -1;
        }
    }
    signals_reap_tracked();
}

void signal_handler(int sig)
{
    switch (sig) {
    case SIGCHLD: reap_children(); break;
    case SIGTERM:
    case SIGHUP: serve_start_request(sig); break;
    case SIGUSR1:
        fprintf(stderr, "[MAIN] signal id = SIGUSR1 >>\n");
        kvlumbra_show_loading(SIGNALS_SHOW_LOADING_SECONDS);
        break;
    case SIGUSR2:
        fprintf(stderr, "[MAIN] signal id = SIGUSR2 >>\n");
        kvlumbra_show_loading(0);
        break;
    default:
        fprintf(stderr, "[MAIN] signal id = %d >>\n", sig);
        if (g_task)
            kvtask_set_status(g_task, STATUS_STOP_UNEXPECTED);
        else
            gtk_main_quit();
        break;
    }
}

// ------------------------------------------------------------ self-signals
void signals_to_all_launchers(int sig)
{
    kv_signal_by_name("kvtask", sig);
    kill(getpid(), sig);
}

gboolean startup_app(gpointer data)
{
    (void)data;
    signals_to_all_launchers(SIGTERM);
    return FALSE;
}

gboolean run_app(gpointer data)
{
    (void)data;
    signals_to_all_launchers(SIGHUP);
    return FALSE;
}

gboolean del_runapp_tmpfile(gpointer data)
{
    (void)data;
    unlink(SIGNALS_RUNAPP_FILE);
    return FALSE;
}

void killall_windowlist(void)
{
    for (const char *name : k_fullscreen_apps)
        kv_signal_by_name(name, SIGKILL);
}
