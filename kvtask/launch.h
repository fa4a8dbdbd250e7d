// App launch: activating a tile covers the screen with the black and the
// loading windows, fills the app window's size for the overscan setting
// into the tile's command line and starts it in the background (or has
// kvwm start it, for the media centres and the surveillance viewer), then
// records the started app for the foreground watcher and the D-Bus service.
// The same callback opens the power and the settings windows.  This module
// also owns the loading window that other programs show through signals
// and D-Bus.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "kvtask/kvtask.h"
#include "kvtask/window_system.h"

enum {
    LAUNCH_GUARD_MS = 2000,          // same tile refused this long; loading window up
    LAUNCH_KVWM_DELAY_MS = 10,       // kvwm's execute call runs from the main loop after this
    LAUNCH_LOADING_TICK_MS = 1000,   // countdown step of a requested loading window
    LAUNCH_WIDE_SCREEN_W = 3840,     // wider screens get a minimal overscan for browsers
};

// Browsers on screens wider than 4K get at least this overscan on every side.
constexpr float LAUNCH_BROWSER_MIN_CROPPING = 0.02f;

#define LAUNCH_APP_ROOT KV_PATH_APP_ROOT "/"
#define LAUNCH_ARROW_PICTURE KV_PATH_LAUNCHER_PICTURES "/arrow.png"
#define LAUNCH_SCREENMODE_CGI KV_PATH_LUMBRA_WEBMAN "/screenmode.cgi"
#define LAUNCH_RES_CACHE KV_PATH_APP_CONF "/res_tmp"
#define LAUNCH_RESOLUTION_W "${RESOLUTION_W}"
#define LAUNCH_RESOLUTION_H "${RESOLUTION_H}"

// ------------------------------------------------------------ plain logic
struct LaunchSize {
    int w;
    int h;
};

// Size of the app window on a screen_w x screen_h screen (taken as at least
// 640 x 480) with the overscan fraction `cropping`; "YouTube" gets the full
// screen; a command containing "chrom" on a screen wider than 3840 gets at
// least 2 % overscan.
LaunchSize launch_app_size(int screen_w, int screen_h, float cropping, const std::string &name,
                           const std::string &exec);
// Every occurrence of find replaced by rep, left to right, replaced text not
// rescanned.  An empty find changes nothing.
std::string launch_replace_all(const std::string &source, const std::string &find,
                               const std::string &rep);
// "${RESOLUTION_W}" -> w and then, only when the width placeholder was
// there, "${RESOLUTION_H}" -> h.
std::string launch_fill_resolution(const std::string &exec, int w, int h);
// The bash command line that sources the envi file (one quoted word) and
// runs the tile's command line as it is, output discarded, in the
// background.
std::string launch_shell_command(const std::string &envi, const std::string &exec);
// Tiles that kvwm starts itself: "XBMC", "KODI", "Boxee", "Surveillance".
bool launch_by_kvwm(const std::string &name);
// Media centres and browser commands get the black window with the loading
// animation; the rest the plain black window.
bool launch_wants_black_loading(const std::string &name, const std::string &exec);
// The last blank-separated piece of exec under the app root ("" when none).
std::string launch_app_path(const std::string &exec);
// What `basename` prints for path ("" for "").
std::string launch_base_name(const std::string &path);
// Control process name recorded for a started tile.
std::string launch_last_ctrl(const std::string &exec, const std::string &ctrl);

// ------------------------------------------------------------ launcher glue
// Starts `cmd` with /bin/bash -c, stdin, stdout and stderr on /dev/null,
// without waiting; returns the shell's pid or -1.  The caller has it reaped
// (signals_track_child).
pid_t launch_spawn_shell(const std::string &cmd);
// The countdown of a requested loading window: at most one timer runs; a
// new request replaces the remaining time; 0 or less takes the window down
// at the following tick.  show/hide are called on the main loop.
struct LaunchLoadingHooks {
    void (*show)(void *ctx);
    void (*hide)(void *ctx);
    void *ctx;
};
void launch_loading_request(const LaunchLoadingHooks &hooks, int seconds);
// TRUE while a countdown timer runs; remaining seconds.
gboolean launch_loading_active(void);
int launch_loading_remaining(void);

// OnClickCallback of every tile, placeholder, "powersetting" and
// "lumbrasetting"; acts only on Return.
void on_click_start(KvWidget *self, int key, gpointer p);
// Shows a window of the description with the arrow picture as pointer.
void launch_show_window(KvTask *task, const char *window);
// Records the started app in g_task and flags the pending start.
void save_start_app_info(KvWidget *self);
// New heap text (g_free) with every find replaced by rep.
char *str_replace(const char *source, const char *find, const char *rep);
// Timer callbacks; data is window_loading.
gboolean hide_loading(gpointer data);
gboolean hide_siginal_loading(gpointer data);
// Shows the loading window for time + 1 seconds; 0 takes it down.
gboolean kvlumbra_show_loading(int time);

// Records a started app into the four last-app fields of task (pure).
void launch_record_start(KvTask *task, const char *name, const char *exec, const char *ctrl,
                         const char *exit);
