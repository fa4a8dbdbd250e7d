// Decisions of the foreground watcher and its tick, apart from X, GTK and
// D-Bus: display names, the foreground lookup order, the settings files it
// reads, window placement for the overscan, the idle counters and the state
// machine of one tick with its four restart cases.  The launcher's effects
// come in through WatcherEnv (watcher.cpp); tests drive it with a fake.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kvtask/state/launcher_state.h"

enum {
    WATCHER_NAME_MAX = 127,            // a foreground name holds up to 127 bytes
    WATCHER_UNKNOWN_LIMIT = 30,        // restart when the count was above this (32nd tick)
    WATCHER_PENDING_LIMIT = 80,        // launcher in front this long after a start: give up waiting
    WATCHER_COUNTER_MAX = 65534,       // idle counters are set back above this
    WATCHER_SCREENSAVER_SETBACK = 20,  // ... the screensaver count to screen_time + 20
    WATCHER_APP_IDLE_SETBACK = 40,     // ... the app-strip count to 40
    WATCHER_VOLUME_IDLE_SETBACK = 23,  // ... the volume count to 23
    WATCHER_VOLUME_HIDE_TICKS = 3,     // the volume bar closes at this idle count
    WATCHER_WINDOWLIST_MAX = 20,       // window-list lines kept
    WATCHER_WINDOWLIST_LINE = 255,     // ... of up to this many bytes
    WATCHER_SCREENSAVER_LINE = 2047,   // app_conf/screensaver lines are read up to this
    WATCHER_SCREENSAVER_KEY = 11,      // "screen_type", "screen_time", "screen_path"
    WATCHER_SCREENSAVER_MIN_SECONDS = 60,
    WATCHER_SCREENSAVER_DEFAULT_SECONDS = 180,
    WATCHER_TICKS_PER_SECOND = 2,
    WATCHER_WIDE_SCREEN_W = 3840,  // wider screens give browsers a minimal overscan
};

// Browsers on screens wider than 3840 get at least this overscan.
constexpr float WATCHER_BROWSER_MIN_CROPPING = 0.02f;
// Overscan percents the launcher takes; others read as 0.
enum { WATCHER_CROPPING_MAX_PERCENT = 49 };

// Foreground names the watcher uses besides window titles.
#define WATCHER_LAUNCHER_NAME  "kvlumbra"  // the launcher itself
#define WATCHER_LAUNCHER_TITLE "kvtask"    // title of the launcher's own windows
#define WATCHER_UNKNOWN_NAME   "unknow"    // nothing found
#define WATCHER_UNKNOWN_PID    (-99)
#define WATCHER_HOME_DISPLAY   "Korvane Lumbra"
#define WATCHER_VM_MANAGER     "Oracle VM VirtualBox Manager"

// ------------------------------------------------------------ names
// The display name published in /tmp/topwindow for a foreground name;
// last_name is the last started tile.
std::string watcher_display_name(const std::string &name, const std::string &last_name);
// Display names after which the pointer goes to the right edge.
bool watcher_display_hides_pointer(const std::string &display);
// Foreground names whose windows are never placed for the overscan.
bool watcher_never_placed(const std::string &name);
// The name of the focused widget is remembered before the volume bar shows
// unless it is empty or a volume item.
bool watcher_remember_focus(const std::string &name);
// A volume item ("volStep_<k>" or "volume_off").
bool watcher_is_volume_item(const std::string &name);

// ------------------------------------------------------------ finding the foreground
// active(name, pid): the active window's title and pid as X reports them
// (pid 0 without one; name "unknow" without an active window); false when X
// could not be asked, leaving what was found so far.
typedef std::function<bool(std::string *name, int *pid)> WatcherActiveProbe;
// pidof(name): pid of one process of that program name, 0 when none.
typedef std::function<int(const std::string &name)> WatcherPidof;

// Process lookups: the media centres and the surveillance viewer (the last
// running one wins), then the current name, then the launcher itself;
// "unknow" and -99 when nothing runs.
void watcher_pidof_top(const WatcherPidof &pidof, std::string *name, int *pid);
// The foreground name and pid: "kvlumbra" for the launcher, "unknow" and
// -99 when none.
void watcher_find_top(const WatcherActiveProbe &active, const WatcherPidof &pidof,
                      std::string *name, int *pid);

// ------------------------------------------------------------ kvwm's window list
// The first 20 lines ("<window name>:<pid>") of the reply, each cut to 255
// bytes (on a character boundary).
std::vector<std::string> watcher_parse_windowlist(const char *reply);
// A non-empty line that names neither kvtask nor kvwm.
bool watcher_windowlist_has_app(const std::vector<std::string> &lines);

// ------------------------------------------------------------ settings files
// The value of a "key = value" line: its last blank-separated word; "" when
// the line has no word after the key (or only "=").
std::string watcher_line_value(const std::string &line);
// Applies app_conf/screensaver (content; NULL when the file is missing) to
// ss: keys the file lacks keep their values; a missing file gives type 0,
// 180 s and the wallpaper folder.
void watcher_parse_screensaver(const std::string *content, KvScreenSaver *ss,
                               const std::string &wallpaper_dir);
// The last non-empty line of a text ("" when none).
std::string watcher_last_nonempty_line(const std::string &content);
// Percent text of app_conf/cropping -> the percent: its leading integer as
// atoi reads it, or 0 when that is not 0-49 (a larger overscan leaves no
// window) or there is none.
int watcher_cropping_percent(const std::string &percent_text);
// The same as a fraction (percent / 100, single precision).
float watcher_cropping_fraction(const std::string &percent_text);
// The value of the "hidding_task = <0|1>" line of app_conf/vmhost (0 when
// there is none).
int watcher_parse_vmhost(const std::string &content);

// ------------------------------------------------------------ placement
struct WatcherPlacement {
    int x, y, w, h;
};
// Position and size of a new app window on a screen of screen_w x screen_h
// (taken as at least 640 x 480) with the overscan fraction `cropping`.
WatcherPlacement watcher_placement(int screen_w, int screen_h, float cropping,
                                   const std::string &last_name, const std::string &last_exec);

// ------------------------------------------------------------ idle counters
// One tick on which a foreground was found: the screensaver and app-strip
// counts of `st` grow while the launcher is in front and their feature is
// on, else drop to 0; the volume count always grows; then the set-backs.
void watcher_count_idle(KvLauncherState &st, bool launcher_in_front);

// ------------------------------------------------------------ the tick
// What the watcher asks of the launcher and does through it.
class WatcherEnv {
public:
    virtual ~WatcherEnv() = default;
    // ---- reading
    virtual void find_top(std::string *name, int *pid) = 0;
    virtual bool app_running() = 0;
    virtual bool youtube_mode() = 0;  // /tmp/kvlumbra_youtube exists
    virtual int vmhost_hide() = 0;
    virtual std::string last_name() = 0;     // KvTask.kvtask_last_name
    virtual std::string last_exec() = 0;     // KvTask.kvtask_last_exec
    virtual void reread_screensaver() = 0;   // app_conf/screensaver into the state
    virtual bool take_volume_request() = 0;  // /tmp/kvlumbra_vol_show existed (now deleted)
    virtual std::string focused_name() = 0;  // "" when nothing has the focus
    virtual bool volume_bar_visible() = 0;
    // ---- acting
    virtual void end_youtube_mode() = 0;
    virtual void reload() = 0;  // the launcher's restart (does not return)
    virtual void write_topwindow(const std::string &display) = 0;
    virtual void place_window(const std::string &name, bool resize) = 0;
    virtual void hide_black_windows() = 0;
    virtual void pointer_right_edge() = 0;  // middle of the right edge
    virtual void pointer_top_right() = 0;
    virtual void park_pointer() = 0;  // kvtask_hide_cursor(TRUE)
    virtual void run_exit_script(const std::string &arg) = 0;
    virtual void notify_top(const std::string &name, int pid) = 0;
    virtual void detect_list() = 0;  // TASK_LIST notification
    virtual void hide_app_strip() = 0;
    virtual void show_screensaver(bool show) = 0;
    virtual void show_volume_bar() = 0;
    virtual void hide_volume_bar() = 0;
    virtual void focus(const char *name) = 0;  // NULL clears the focus
};

// The foreground watcher (once per tick): works on st.watcher, the idle
// counts, the pending-start flag and the volume bar's remembered focus.
void watcher_detect_top(KvLauncherState &st, WatcherEnv &env);
// One whole tick.
void watcher_tick(KvLauncherState &st, WatcherEnv &env);
