// The launcher's state: everything the controllers (input, watcher, launch,
// signals, power, settings apply, start-up) and the screens share, in one
// record owned by the KvTask object (KvTask.state).  Plain data only: the
// pure decisions take it (or parts of it) as an argument, the controllers
// change it and ask the screens to redraw, and the screens draw what it
// says.  Members keep the sizes callers observe (128-byte name buffers).
#pragma once

#include <glib.h>

#include <string>

#include "kvtask/base/launcher_defs.h"

struct KvWidget;

enum {
    INPUT_LAST_CMD_BYTES = 128,        // last_cmd
    SETTINGS_LAST_BYTES = 128,         // last_settings
    WATCHER_MEMORY_FORCE_BYTES = 128,  // memory_force
    WINDOWS_VOLUME_DEFAULT = 100,      // volume when app_conf/volume is missing
};

typedef struct {
    int x;
    int y;
} Coordinate;

typedef struct {
    int screen_type;         // SCREENSAVER_TYPE; 0 switches it off
    int screen_time;         // idle ticks (500 ms) before it shows
    char screen_path[2048];  // picture folder, ends in '/'
} KvScreenSaver;

// A choice box and the index to select in it (one-shot selection timers).
typedef struct {
    KvWidget *w;
    int val;
} ComboSelect;

// What the screensaver's two timers remember between their runs.
struct ScreensaverState {
    bool do_once = false;  // the black picture was prepared in this period
    int last_load = -1;    // idle count of the last picture load shown, -1: none yet
    int last_idle = -1;    // idle count at the previous run of the show timer
    bool chosen = false;   // a picture was chosen since choosing became due
    unsigned loaded = 0;   // number of the last finished conversion loaded
};

// What the foreground watcher remembers between its ticks.
struct WatcherState {
    std::string last_top_window;  // foreground name at the last handled change
    bool memory_run_app = false;  // that name was not the launcher
    int check_time = 0;           // ticks in front while a start is pending
    int unknow_timeout = 0;       // ticks without a foreground; never reset
    bool close_youtube_flag = false;
    bool close_vmhost_flag = false;
    bool info_once = false;  // the first page-list notification was sent
};

struct KvLauncherState {
    // ---- activation (input, launch)
    // Serialises activations (paging and app starts).
    GMutex mutex{};
    // Name of the last activated tile or home-screen button; empty when
    // nothing is pending.  Read and written with `mutex` held.
    char last_cmd[INPUT_LAST_CMD_BYTES] = "";
    // Last pointer position that counted as a movement.
    int motion_x = 0;
    int motion_y = 0;
    // While set, the input handlers ignore pointer motion.
    gboolean ignore_move_cur_event = FALSE;

    // ---- D-Bus
    int CHANGE_WINDOW = 0;  // last value of lumbra_get_change_window

    // ---- the foreground watcher and its tick
    // Overscan fraction: percent of app_conf/cropping / 100 (0 when not set).
    float CROPPING = 0.0f;
    // An app was just started and the watcher waits for it (set by the
    // launch, cleared by the watcher).
    int on_click_start_flag = 0;
    // The app strip may hide itself; cleared on every tick.
    int hidding_app = 0;
    // Widget that had the focus before the volume bar appeared ("" when none).
    char memory_force[WATCHER_MEMORY_FORCE_BYTES] = "";
    // Idle counters (ticks).
    int screensaver_idle = 0;
    int hidding_app_idle = 0;
    int hidding_volume_idle = 0;
    WatcherState watcher;

    // ---- screens
    int last_app_row = 0;                       // row the page arrows lead back into
    int volume_value = WINDOWS_VOLUME_DEFAULT;  // current volume (0-100)
    int suspend_time = 0;                       // ticks of the running suspend timer
    KvScreenSaver screensaver{};                // app_conf/screensaver as read last
    int last_file = 0;                          // screensaver picture shown last
    ScreensaverState screensaver_state;

    // ---- settings panel
    // Name of the menu item whose page was built last, "setting_return" once
    // Exit had the focus, empty at start.  Also used by the volume bar.
    char last_settings[SETTINGS_LAST_BYTES] = "";
    // The menu item whose page is owed: built after that item has been drawn
    // with the focus, so the panel is on screen before the page's reader
    // runs.  NULL: none.
    KvWidget *settings_page_due = nullptr;
    // The two selection blocks the readers fill (allocated by widgets_settings).
    ComboSelect *combo_sel_struct = nullptr;
    ComboSelect *combo_sel_struct2 = nullptr;
    // Codes of the language and keyboard choice boxes (GArray of const
    // char *): item k stands for code k; NULL until filled.
    GArray *language = nullptr;
    GArray *input = nullptr;
};
