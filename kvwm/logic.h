// Decisions of the task manager that need no X server, bus or child
// process: what a start text asks for, the player's argument list, which
// windows must move for a task, what to kill, timings.  The glue in
// task_switch.cpp, executor.cpp and player.cpp applies their results.
#ifndef KVWM_LOGIC_H
#define KVWM_LOGIC_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "kvwm/switch_ask.h"

namespace kvwm_logic {

// ------------------------------------------------------------ D-Bus words

// Task asked for by the text of the `switch` method, or TASK_NONE.
int switch_text_task(const char *text);
// True when an `execute` text starts the player ("kvplayer " in any case).
bool execute_is_player_start(const char *text);

// ------------------------------------------------------------ starts

enum StartKind {
    START_NONE,      // "mplayer" without a media file
    START_MPLAYER,   // rest: the media file
    START_KVPLAYER,  // rest: the player's arguments
    START_KVTASK,    // the launcher
    START_APP,       // "boxee" or a registered tile
};
StartKind classify_start(const std::string &text, std::string *rest);

// Most words taken from the player's argument text.
constexpr int KVPLAYER_MAX_WORDS = 35;
// ionice/chrt/kvplayer argument list for the player's argument text.
std::vector<std::string> kvplayer_argv(const std::string &args);
// True when the argument text asks for the preview rectangle.
bool kvplayer_is_preview(const std::string &args);
// "source '<envi>';exec '<arg>' ..." (no source part without envi).
std::string kvplayer_command(const std::string &envi, const std::vector<std::string> &argv);
// "source '<envi>';<exec> > /dev/null 2>&1 &" (no source part without envi).
std::string app_command(const std::string &envi, const std::string &exec);
// MPlayer's arguments after its program name.
std::vector<std::string> mplayer_args(const std::string &input_fifo, const std::string &file);
std::string mplayer_fifo_in(long pid);
std::string mplayer_fifo_out(long pid);

// The launcher (or Boxee) is started again automatically when it ends.  A
// restarted one that ends within RESTART_INTERVAL_MS of that restart is
// started again only once that time has passed since the restart; the
// first restart after any other start (the first one, or one asked for
// over D-Bus) is never held back, however soon it comes.
constexpr long RESTART_INTERVAL_MS = 1000;
struct RestartState {
    long long last_ms = 0;          // time of the last start, 0: never started
    bool last_was_restart = false;  // that start was an automatic restart
};
// Milliseconds to wait before an automatic start may happen (0: now).
long restart_delay_ms(const RestartState &st, long long now_ms);
// Notes a start made now (automatic: a restart by kvwm itself).
void restart_note_start(RestartState *st, long long now_ms, bool automatic);

// ------------------------------------------------------------ task switch

constexpr int TASK_WINDOW_ORDER_MAX = 5;
// Window names of each task, bottom to top (NULL-terminated rows).
extern const char *const s_task_window_order[][TASK_WINDOW_ORDER_MAX + 1];

struct StackEntry {
    Window window;
    std::string name;  // WM_NAME, empty when unknown
    bool hidden;
};
// The row used for a task (TASK_BOXEE uses the player's row unless the
// player is INVISIBLE).
int task_row(int task, int player_visible);
// 1 when the stacking order (bottom first) must be rearranged for the task.
int task_if_switch_decide(int task, int player_visible, const std::vector<StackEntry> &stack);
// Names whose processes the switch to `task` kills, in order.
std::vector<std::string> task_kill_names(int task, int player_exit_code);
// player_visible after the switch looked at the window records.
int player_visible_after(int task, bool player_present, int preview_mode, int current);
// True for a window-record name that belongs to a player.
bool is_player_name(const char *name);

// A switch acts on what was true when it was asked (KvSwitchAsk).
// True when an ask takes the place of the stored one: unless a start set
// the task after the ask was decided (the start's task then stands).
bool switch_ask_replaces(const KvSwitchAsk &asked, const KvSwitchAsk &stored);
// The ask the X thread acts on for one posted to it: that ask, or the
// stored one when a start set the task after the posted one was decided.
const KvSwitchAsk &switch_ask_served(const KvSwitchAsk &posted, const KvSwitchAsk &stored);
// True when the switch cancels the pending shutdown alarm, which was armed
// as number armed_gen: only one armed before the switch was asked.
bool switch_cancels_alarm(const KvSwitchAsk &ask, unsigned long armed_gen);
// True when the switch may end the child recorded as start number seq: a
// process started after the ask was decided is never its victim.
bool switch_may_end(const KvSwitchAsk &ask, unsigned long seq);

// Task chosen by the dead-child handling.
int dead_child_choose(int chosen, bool boxee, bool player, int current);

// ------------------------------------------------------------ player, Boxee, alarm

// Whole seconds of the shutdown alarm for ms (0: cancel).
int alarm_seconds(int ms);
// Heartbeats older than this many seconds give Boxee normal scheduling.
constexpr long long BOXEE_ACK_TIMEOUT_S = 36;
constexpr int BOXEE_SCHED_NORMAL = 0;
constexpr int BOXEE_SCHED_REALTIME = 2;
constexpr int BOXEE_RT_PRIORITY = 50;
// New scheduling for an ack d seconds old, or -1 to leave it.
int watchdog_decide(long long d, int sched);
// player_is_visible reply.
int player_is_visible_value(int player_visible, int preview_mode);
// Key name of key_press ids 0..7, NULL otherwise.
const char *key_name(int id);
constexpr int PLAYER_KEY_DELAY_US = 10000;

}  // namespace kvwm_logic

#endif
