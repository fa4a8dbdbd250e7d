// The launcher's signal protocol.  The handler only records which signal
// arrived (one byte into a self-pipe); the work runs on the GTK main loop,
// one signal at a time, in the order of arrival:
//   SIGTERM  start the app(s) named in app_conf/startup
//   SIGHUP   start the app(s) named in app_conf/runapp, delete it 3 s later
//   SIGUSR1  show the loading window (50 s), SIGUSR2 hide it
//   SIGCHLD  reap ended children we started (known pids only)
//   SIGINT   stop the launcher
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "kvtask/service/children.h"
#include "kvtask/state/kvtask.h"

#define SIGNALS_STARTUP_FILE   KV_APP_CONF "/startup"
#define SIGNALS_RUNAPP_FILE    KV_APP_CONF "/runapp"
#define SIGNALS_TOPWINDOW_FILE "/tmp/topwindow"
#define SIGNALS_HOME_LINE      "Korvane Lumbra"

enum {
    SIGNALS_REQUEST_LINE_BYTES = 128,   // a request line holds up to 127 characters
    SIGNALS_RUNAPP_DELETE_MS = 3000,    // app_conf/runapp is deleted this long after a SIGHUP
    SIGNALS_SHOW_LOADING_SECONDS = 50,  // SIGUSR1
};

// ------------------------------------------------------------ the queue
// Work for one signal, run on the main loop.
typedef void (*SignalWork)(int sig);

// Installs the handler for SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1 and
// SIGUSR2 (SA_NOCLDSTOP) and the main-loop source that serves the queue with
// the launcher's work.  FALSE when the pipe cannot be made.
gboolean signals_install(void);
// The same with another work function (tests); `context` NULL = default.
gboolean signals_install_with(SignalWork work, GMainContext *context);
// Restores the default dispositions and closes the queue (tests).
void signals_uninstall(void);
// Serves every queued signal now, in order; returns how many (tests and
// the main-loop source).
int signals_serve_pending(void);
// The launcher's work for one signal.
void signal_handler(int sig);

// ------------------------------------------------------------ start requests
// What one request line asks for.
struct StartRequest {
    bool home;         // "Korvane Lumbra": kill the full-screen apps, start nothing
    std::string name;  // otherwise the wanted tile name ("Web X" -> "web_X")
};
StartRequest signals_parse_request(const std::string &line);

// Serves the lines of one request file.  visible/hidden: tile names of the
// two lists.  read_top: reads the first line of /tmp/topwindow afresh
// (false when it cannot be read or is empty).  kill_apps: kills the
// full-screen apps.  start(list, index): starts tile `index` of the visible
// (list 0) or hidden (list 1) list.
struct StartRequestHooks {
    std::function<bool(std::string *)> read_top;
    std::function<void()> kill_apps;
    std::function<void(int list, int index)> start;
};
void signals_serve_requests(const std::vector<std::string> &lines,
                            const std::vector<std::string> &visible,
                            const std::vector<std::string> &hidden, const StartRequestHooks &hooks);

// Reads the request lines of a file (each cut to 127 characters); false
// when it cannot be opened.
bool signals_read_request_file(const char *path, std::vector<std::string> *lines);

// ------------------------------------------------------------ self-signals
// kill(2) with sig to every process named "kvtask", ourselves included.
void signals_to_all_launchers(int sig);
// One-shot timers: SIGTERM (startup_app) or SIGHUP (run_app) to every
// launcher; FALSE.
gboolean startup_app(gpointer data);
gboolean run_app(gpointer data);
// One-shot timer: deletes app_conf/runapp; FALSE.
gboolean del_runapp_tmpfile(gpointer data);
// Kills the full-screen apps (Boxee, mplayer, Kodi, browsers, VirtualBox).
void killall_windowlist(void);
