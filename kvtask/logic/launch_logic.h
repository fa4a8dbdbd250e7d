// Decisions of the app launch that need no screen: window size for the
// overscan, placeholder filling, the start command, which tiles kvwm starts
// and which black window covers the start, and the recorded control name.
#pragma once

#include <glib.h>

#include <string>

#include "common/kv_paths.h"

struct KvTask;

enum {
    LAUNCH_GUARD_MS = 2000,         // same tile refused this long; loading window up
    LAUNCH_KVWM_DELAY_MS = 10,      // kvwm's execute call runs from the main loop after this
    LAUNCH_LOADING_TICK_MS = 1000,  // countdown step of a requested loading window
    LAUNCH_WIDE_SCREEN_W = 3840,    // wider screens get a minimal overscan for browsers
};

// Browsers on screens wider than 4K get at least this overscan on every side.
constexpr float LAUNCH_BROWSER_MIN_CROPPING = 0.02f;

#define LAUNCH_APP_ROOT       KV_PATH_APP_ROOT "/"
#define LAUNCH_ARROW_PICTURE  KV_PATH_LAUNCHER_PICTURES "/arrow.png"
#define LAUNCH_SCREENMODE_CGI KV_PATH_LUMBRA_WEBMAN "/screenmode.cgi"
#define LAUNCH_RES_CACHE      KV_PATH_APP_CONF "/res_tmp"
#define LAUNCH_RESOLUTION_W   "${RESOLUTION_W}"
#define LAUNCH_RESOLUTION_H   "${RESOLUTION_H}"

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

// New heap text (g_free) with every find replaced by rep.
char *str_replace(const char *source, const char *find, const char *rep);
// Records a started app into the four last-app fields of task (pure).
void launch_record_start(KvTask *task, const char *name, const char *exec, const char *ctrl,
                         const char *exit);
