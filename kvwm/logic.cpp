/*
 * Turns request texts, window stacks, counters and times into decisions that callers carry out.
 * Nothing is remembered between calls: state comes in as arguments, and results go out as return
 * values or through the caller's RestartState and rest string. For a player start, classify_start
 * cuts off the argument text, kvplayer_argv splits it and kvplayer_command quotes it for the
 * shell. For a switch, task_row picks a row of s_task_window_order and the stacking order is
 * judged against it. The KvSwitchAsk helpers compare counters, so that an old ask does not undo a
 * newer start.
 */
#include "kvwm/logic.h"

#include <glib.h>

#include <cstdio>
#include <cstring>

#include "common/shell_quote.h"
#include "kvwm/kvwm.h"

namespace kvwm_logic {

static bool starts_with_ci(const char *text, const char *prefix)
{
    return text && g_ascii_strncasecmp(text, prefix, strlen(prefix)) == 0;
}

int switch_text_task(const char *text)
{
    if (!text)
        return TASK_NONE;
    if (starts_with_ci(text, "boxee"))
        return TASK_BOXEE;
    if (starts_with_ci(text, "player"))
        return TASK_PLAYER;
    if (starts_with_ci(text, "kvtask"))
        return TASK_KVTASK;
    // Unlike the three words above, this one must match the whole text: "player 2" gives
    // TASK_PLAYER, but "free 2" gives TASK_NONE.
    if (g_ascii_strcasecmp(text, "free") == 0)
        return TASK_FREE;
    return TASK_NONE;
}

bool execute_is_player_start(const char *text)
{
    return starts_with_ci(text, "kvplayer ");
}

StartKind classify_start(const std::string &text, std::string *rest)
{
    rest->clear();
    size_t blank = text.find(' ');
    // Only the first blank separates the program from its file, so "mplayer /m/a b.avi" leaves
    // "/m/a b.avi" in rest with its inner blank intact.
    if (starts_with_ci(text.c_str(), "mplayer")) {
        if (blank == std::string::npos)
            return START_NONE;
        *rest = text.substr(blank + 1);
        return START_MPLAYER;
    }
    // The prefix includes the blank, so blank is known to be a valid position here. A bare
    // "kvplayer" does not match and ends up as START_APP.
    if (starts_with_ci(text.c_str(), "kvplayer ")) {
        *rest = text.substr(blank + 1);
        return START_KVPLAYER;
    }
    if (g_ascii_strcasecmp(text.c_str(), "kvtask") == 0)
        return START_KVTASK;
    return START_APP;
}

std::vector<std::string> kvplayer_argv(const std::string &args)
{
    // ionice and chrt each run the remainder of their argument list, so the order matters: both
    // wrappers come first and the player's own words follow its program path.
    std::vector<std::string> argv = {"ionice",         "-c", "1", KVWM_BOXEE_CHRT, "-r", "60",
                                     KVWM_KVPLAYER_BIN};
    size_t pos = 0;
    int words = 0;
    while (words < KVPLAYER_MAX_WORDS) {
        // Runs of blanks are skipped as one, so they never produce empty arguments.
        while (pos < args.size() && args[pos] == ' ')
            ++pos;
        if (pos >= args.size())
            break;
        size_t end = args.find(' ', pos);
        if (end == std::string::npos)
            end = args.size();
        std::string word = args.substr(pos, end - pos);
        argv.push_back(word);
        ++words;
        pos = end;
        // The file name may contain blanks, so splitting stops here: "-x 5 -f /m/a b.avi" yields
        // "-x", "5", "-f" and "/m/a b.avi". When the text ends at "-f", an empty argument is
        // added. The file is not counted as a word, so it still fits when "-f" is the last word
        // allowed.
        if (word == "-f") {
            // The media file: everything after "-f" and one blank.
            argv.push_back(pos < args.size() ? args.substr(pos + 1) : std::string());
            break;
        }
    }
    return argv;
}

bool kvplayer_is_preview(const std::string &args)
{
    for (const char *opt : {" -px ", " -py ", " -pw ", " -ph "})
        if (args.find(opt) != std::string::npos)
            return true;
    return false;
}

std::string kvplayer_command(const std::string &envi, const std::vector<std::string> &argv)
{
    std::string cmd;
    if (!envi.empty())
        cmd = "source " + kv_shell_quote(envi) + ";";
    // With exec the shell is replaced by the command, so the player keeps the shell's pid instead
    // of running as its child.
    cmd += "exec";
    for (const std::string &a : argv)
        cmd += " " + kv_shell_quote(a);
    return cmd;
}

std::string app_command(const std::string &envi, const std::string &exec)
{
    std::string cmd;
    if (!envi.empty())
        cmd = "source " + kv_shell_quote(envi) + ";";
    return cmd + exec + " > /dev/null 2>&1 &";
}

std::vector<std::string> mplayer_args(const std::string &input_fifo, const std::string &file)
{
    return {"-vo", "x11", "-zoom", "-fs", "-quiet", "-slave", "-input", "file=" + input_fifo, file};
}

std::string mplayer_fifo_in(long pid)
{
    return "/tmp/mp." + std::to_string(pid) + ".in";
}
std::string mplayer_fifo_out(long pid)
{
    return "/tmp/mp." + std::to_string(pid) + ".out";
}

long restart_delay_ms(const RestartState &st, long long now_ms)
{
    // A time earlier than the last start means the clock went back; the start is then allowed at
    // once rather than delayed by an unknown amount.
    if (!st.last_was_restart || st.last_ms <= 0 || now_ms < st.last_ms)
        return 0;
    long long next = st.last_ms + RESTART_INTERVAL_MS;
    // For a restart at 5000 ms and a call at 5300 ms, next is 6000 and the wait is 700 ms.
    return next > now_ms ? (long)(next - now_ms) : 0;
}

void restart_note_start(RestartState *st, long long now_ms, bool automatic)
{
    // The first automatic start (kvwm coming up) is no restart.
    st->last_was_restart = automatic && st->last_ms > 0;
    // Stored last, because the test above needs the time of the previous start.
    st->last_ms = now_ms;
}

// Rows are indexed by task number, so they must stay in the order of the TASK constants. The scan
// in row_position stops at the NULL, which each row therefore needs.
const char *const s_task_window_order[][TASK_WINDOW_ORDER_MAX + 1] = {
    /* TASK_KVTASK */ {"kvtask", nullptr},
    /* TASK_BOXEE  */ {"mplayer", "kvplayer", "boxee", nullptr},
    /* TASK_PLAYER */ {"boxee", "mplayer", "kvplayer", nullptr},
    /* TASK_FREE   */ {nullptr},
    /* TASK_OTHERS */ {nullptr},
};
static_assert(sizeof s_task_window_order / sizeof s_task_window_order[0] == TASK_MAX,
              "one row per task");

int task_row(int task, int player_visible)
{
    // UNSET counts here like VISIBLE; only an explicit INVISIBLE keeps TASK_BOXEE on its own row,
    // where boxee is above the players.
    if (task == TASK_BOXEE && player_visible != INVISIBLE)
        return TASK_PLAYER;
    return task;
}

static int row_position(int row, const std::string &name)
{
    if (row < 0 || row >= TASK_MAX)
        return -1;
    for (int p = 0; s_task_window_order[row][p]; ++p)
        if (g_ascii_strcasecmp(s_task_window_order[row][p], name.c_str()) == 0)
            return p;
    return -1;
}

int task_if_switch_decide(int task, int player_visible, const std::vector<StackEntry> &stack)
{
    printf("[KVWM] task check. task = %d, player_visible = %d\n", task, player_visible);
    int row = task_row(task, player_visible);
    int highest = -1;
    bool seen = false;
    for (const StackEntry &e : stack) {
        if (e.name.empty()) {
            printf("[KVWM] %s: fail to find name, %lu\n", "_kvwm_task_if_switch", e.window);
            continue;
        }
        printf("[KVWM] clients_stacking_order name=%s (%ld)\n", kvwm_log_text(e.name).c_str(),
               (long)e.window);
        if (task == TASK_PLAYER && g_ascii_strcasecmp(e.name.c_str(), "boxee") == 0 && !e.hidden)
            return 1;
        int p = row_position(row, e.name);
        if (p < 0)
            continue;
        seen = true;
        // Going from bottom to top, row positions may repeat or rise but not fall. For TASK_BOXEE
        // with a visible player, boxee (0) then kvplayer (2) passes, while kvplayer then boxee
        // fails because 0 is below 2. A hidden window of the row also asks for a rearrangement.
        if (p >= highest && !e.hidden) {
            highest = p;
        } else {
            KV_DEBUG("[KVWM] find window inconsistent, %d,%d\n", highest, p);
            return 1;
        }
    }
    if (seen)
        return 0;
    // Reached when no window belongs to the row. The rows of TASK_FREE and TASK_OTHERS are empty,
    // so those tasks always get 1.
    KV_DEBUG("[KVWM] find window -1\n");
    return 1;
}

std::vector<std::string> task_kill_names(int task, int player_exit_code)
{
    if (task == TASK_KVTASK)
        return {"boxee", "kvplayer", "mplayer"};
    // Once the player has left an exit code there is nothing to kill for TASK_BOXEE, and the list
    // is empty.
    if (task == TASK_BOXEE && player_exit_code == KVWM_PLAYER_EXIT_NONE)
        return {"kvplayer", "mplayer"};
    return {};
}

bool is_player_name(const char *name)
{
    return starts_with_ci(name, "mplayer") || starts_with_ci(name, "kvplayer");
}

int player_visible_after(int task, bool player_present, int preview_mode, int current)
{
    // Checked first, so a missing player resets the state whatever the task; tasks other than the
    // two below keep the current value.
    if (!player_present)
        return UNSET;
    if (task == TASK_PLAYER)
        return VISIBLE;
    if (task == TASK_BOXEE)
        return preview_mode ? VISIBLE : INVISIBLE;
    return current;
}

bool switch_ask_replaces(const KvSwitchAsk &asked, const KvSwitchAsk &stored)
{
    // Equal numbers replace too, so of two asks made between the same starts the later one wins.
    // With 5 stored, an ask carrying 4 loses.
    return asked.start_seq >= stored.start_seq;
}

const KvSwitchAsk &switch_ask_served(const KvSwitchAsk &posted, const KvSwitchAsk &stored)
{
    return switch_ask_replaces(posted, stored) ? posted : stored;
}

bool switch_cancels_alarm(const KvSwitchAsk &ask, unsigned long armed_gen)
{
    // An ask that saw generation 7 cancels alarm 7 but leaves alarm 8, armed after it. A switch to
    // TASK_BOXEE leaves the alarm running.
    return ask.task != TASK_BOXEE && armed_gen <= ask.alarm_gen;
}

bool switch_may_end(const KvSwitchAsk &ask, unsigned long seq)
{
    return seq <= ask.start_seq;
}

int dead_child_choose(int chosen, bool boxee, bool player, int current)
{
    // A task already chosen wins. Otherwise the launcher takes over when neither program is left,
    // Boxee when it alone remains, and a living player keeps the current task.
    if (chosen != TASK_NONE)
        return chosen;
    if (!boxee && !player)
        return TASK_KVTASK;
    if (boxee && !player)
        return TASK_BOXEE;
    return current;
}

int alarm_seconds(int ms)
{
    // Always goes past the requested time, so the alarm does not fire early: 999 ms gives 1
    // second, while 1000 and 1500 ms both give 2.
    return ms <= 0 ? 0 : ms / 1000 + 1;
}

int watchdog_decide(long long d, int sched)
{
    // An ack 35 seconds old asks for realtime and one of 36 for normal. Comparing with sched first
    // yields -1 when the mode already fits, so it is not set again.
    if (d < BOXEE_ACK_TIMEOUT_S && sched != BOXEE_SCHED_REALTIME)
        return BOXEE_SCHED_REALTIME;
    if (d >= BOXEE_ACK_TIMEOUT_S && sched != BOXEE_SCHED_NORMAL)
        return BOXEE_SCHED_NORMAL;
    return -1;
}

int player_is_visible_value(int player_visible, int preview_mode)
{
    if (player_visible == VISIBLE && preview_mode == 1)
        return 2;
    return player_visible;
}

const char *key_name(int id)
{
    static const char *const keys[] = {"Left",   "Up",     "Right",   "Down",
                                       "Return", "Escape", "Page_Up", "Page_Down"};
    // The limit comes from the array itself, so the names can be extended without touching this
    // test. Id 7 gives "Page_Down" and id 8 gives NULL.
    if (id < 0 || id >= (int)(sizeof keys / sizeof keys[0]))
        return nullptr;
    return keys[id];
}

}  // namespace kvwm_logic
