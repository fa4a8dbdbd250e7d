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
#include "kvtask/state/kvtask.h"
#include "kvtask/logic/launch_logic.h"
#include "kvtask/base/window_system.h"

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
// Timer callbacks; data is window_loading.
gboolean hide_loading(gpointer data);
gboolean hide_siginal_loading(gpointer data);
// Shows the loading window for time + 1 seconds; 0 takes it down.
gboolean kvlumbra_show_loading(int time);
