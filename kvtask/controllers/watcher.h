// Foreground watcher and the launcher's 500 ms tick.
//
// Every tick asks X which window is active (falling back to process lookups
// for apps whose windows do not report themselves), publishes the app's
// display name in /tmp/topwindow, places a newly started app's window in
// the overscan-cropped area, notifies the TASK_TOP subscribers, takes the
// black loading windows down when the launcher is back, and restarts the
// launcher and kvwm in four situations.  The same tick keeps the idle
// counters, shows and hides the screensaver window and serves the outside
// request to show the volume bar.  This module also owns the pointer moves
// through the kernel's virtual mouse and reads the overscan setting.
//
// The decisions are in watcher_logic.h (plain code, table-tested); this
// header is the launcher's side: the entry points other modules call.
#pragma once

#include <glib.h>

#include "common/kv_paths.h"
#include "kvtask/state/kvtask.h"

// ------------------------------------------------------------ files
#define WATCHER_TOPWINDOW_FILE   "/tmp/topwindow"
#define WATCHER_SCREENSAVER_FILE KV_APP_CONF "/screensaver"
#define WATCHER_CROPPING_FILE    KV_APP_CONF "/cropping"
#define WATCHER_VMHOST_FILE      KV_APP_CONF "/vmhost"
#define WATCHER_WALLPAPER_DIR    KV_WALLPAPER_DIR
#define WATCHER_VOLUME_SHOW_FLAG KV_FLAG_VOLUME_SHOW
#define WATCHER_YOUTUBE_FLAG     KV_FLAG_YOUTUBE
#define WATCHER_RELOAD_FLAG      KV_FLAG_RELOAD
#define WATCHER_RES_CONF         KV_SERVER_DIR "/res.conf"
#define WATCHER_RES_CONF_BEFORE  KV_SERVER_DIR "/res.conf.before"
// The kernel's virtual mouse: a line "<dx> <dy> 0 0" moves the pointer by
// that step.
#define WATCHER_PTRSTEP_FILE     "/sys/devices/platform/ghostptr/ptrstep"

enum {
    WATCHER_TICK_MS = 500,
    WATCHER_IGNORE_MOTION_MS = 2000,  // pointer motion ignored this long after parking
    WATCHER_WINDOWLIST_TIMEOUT_MS = 2000,
    WATCHER_EXIT_SCRIPT_WAIT_MS = 10000,  // a tile's exit script is given this long
};

// ------------------------------------------------------------ the tick
// The 500 ms tick (repeating GLib timer callback; data unused; TRUE).
gboolean info_register_service(gpointer data);
// The foreground watcher, once per tick.
void kvlumbra_detect_top(void);
// Foreground watcher: name (128 bytes) and pid of the app in front;
// "kvlumbra" for the launcher, "unknow" and -99 when none.
gboolean get_top_window(char *name, int *pid);
// Fetches the 12 names of the current page and sends the TASK_LIST notification.
void kvlumbra_detect_list(void);

// Active window's pid and title (name: 128 bytes).  FALSE when X cannot be
// asked; pid 0 and "unknow" when there is no active window.
gboolean xdotool_get_top(char *name, int *pid);
// Process lookups by name (name: 128 bytes, in and out).
gboolean pidof_get_top(char *name, int *pid);
// The window names kvwm holds: up to 20 lines "<name>:<pid>" of up to 255
// characters into 20 zeroed buffers of 256 bytes.  TRUE.
gboolean check_windowlist(char (*window_name)[256]);
// TRUE when an app other than the launcher runs.
gboolean check_app_running(void);
// Moves (and with resize sizes) the active window into the overscan area.
void set_new_position(const char *name, gboolean resize);

// ------------------------------------------------------------ settings files
// Reads app_conf/cropping into the state's CROPPING and passes it to kvwm; TRUE.
gboolean get_cropping_setting(void);
// The VM-tile hide value of app_conf/vmhost (1 hidden, 0 shown); creates the
// file with "hidding_task = 0" when it is missing.
int get_vmhost_hide(void);
// Reads app_conf/screensaver into the state's screensaver record.
void read_screensaver_conf(void);
// Sets the state's hidding_app to 0.
void read_hide_app_conf(void);

// ------------------------------------------------------------ restart
// Restarts the launcher and kvwm: touches /tmp/kvlumbra_reload_itself and
// kills every kvtask and kvwm, this process last.  Does not return.
void reload_kvlumbra(void);

// ------------------------------------------------------------ pointer
// Puts the pointer at (x, y).
void kvtask_move_cursor(int x, int y);
// TRUE: parks the pointer at the middle of the right edge and ignores
// pointer motion for 2 s; FALSE: stops ignoring it.
void kvtask_hide_cursor(gboolean hide);
