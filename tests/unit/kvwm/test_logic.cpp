// Decisions of the task manager: D-Bus words, start texts, the player's
// argument list, the task switch's window check and kill lists, timings.
#include <gtest/gtest.h>

#include <vector>

#include "kvwm/kvwm.h"
#include "kvwm/logic.h"

using namespace kvwm_logic;

namespace {

// Matches ignore case and sit at the start of the text: "Player2" is TASK_PLAYER, but " boxee"
// with its leading blank is TASK_NONE. Only "free" must be the whole text, so "freedom" asks for
// nothing, while "BOXEE and more" still means Boxee.
TEST(SwitchText, WordsAndCase)
{
    struct {
        const char *text;
        int task;
    } cases[] = {
        {"boxee", TASK_BOXEE},   {"BOXEE and more", TASK_BOXEE},
        {"player", TASK_PLAYER}, {"Player2", TASK_PLAYER},
        {"kvtask", TASK_KVTASK}, {"KvTaskXYZ", TASK_KVTASK},
        {"free", TASK_FREE},     {"FREE", TASK_FREE},
        {"freedom", TASK_NONE},  {"fre", TASK_NONE},
        {"", TASK_NONE},         {"box", TASK_NONE},
        {" boxee", TASK_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.task, switch_text_task(c.text)) << c.text;
}

// A player word counts as a player start only with a blank and arguments behind it. Alone,
// "mplayer" gives START_NONE but "kvplayer" gives START_APP. "kvtask" works the other way round:
// it must stand alone, and "kvtask now" is an ordinary application.
TEST(StartText, Classifier)
{
    struct {
        const char *text;
        StartKind kind;
        const char *rest;
    } cases[] = {
        {"mplayer", START_NONE, ""},
        {"mplayer /media/my film.mkv", START_MPLAYER, "/media/my film.mkv"},
        {"MPlayer x.avi", START_MPLAYER, "x.avi"},
        {"kvplayer -f /a b.mp4", START_KVPLAYER, "-f /a b.mp4"},
        {"KVPLAYER -f x", START_KVPLAYER, "-f x"},
        {"kvplayer", START_APP, ""},
        {"kvtask", START_KVTASK, ""},
        {"KVTASK", START_KVTASK, ""},
        {"kvtask now", START_APP, ""},
        {"boxee", START_APP, ""},
        {"XBMC", START_APP, ""},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that no row sees the rest of the row before it. For the
        // kinds without arguments the expected value is empty; for the players it is the text
        // after the first blank, its case and inner blanks unchanged.
        std::string rest;
        EXPECT_EQ(c.kind, classify_start(c.text, &rest)) << c.text;
        EXPECT_EQ(c.rest, rest) << c.text;
    }
    EXPECT_TRUE(execute_is_player_start("KvPlayer -f x"));
    EXPECT_FALSE(execute_is_player_start("kvplayer"));
    EXPECT_FALSE(execute_is_player_start("kvplayer-f"));
}

// Returns the part of kvplayer_argv() that depends on the arguments. The seven words skipped are
// the fixed prefix that ArgumentList checks first with empty arguments; if that prefix changes
// length, the 7 here must change too, and a shorter vector would make the iterator range invalid.
std::vector<std::string> player_words(const std::string &args)
{
    std::vector<std::string> v = kvplayer_argv(args);
    return std::vector<std::string>(v.begin() + 7, v.end());
}

TEST(Player, ArgumentList)
{
    std::vector<std::string> v = kvplayer_argv("");
    EXPECT_EQ((std::vector<std::string>{
                  "ionice", "-c", "1", "/usr/local/Stallhouse/boxee/server/../bin/chrt", "-r", "60",
                  "/usr/local/Stallhouse/boxee/server/kvplayer/kvplayer"}),
              v);
    // Blanks separate words only up to "-f". What follows "-f " is one file name, so the two
    // blanks in "a  b.mp4" survive.
    EXPECT_EQ((std::vector<std::string>{"-px", "10", "-f", "/media/a  b.mp4"}),
              player_words("-px 10 -f /media/a  b.mp4"));
    // A run of blanks makes no empty word, and a "-f" at the very end still gets a file name, the
    // empty one.
    EXPECT_EQ((std::vector<std::string>{"-v", "-f", ""}), player_words("-v  -f"));
    // Exactly one blank after "-f" is the separator; the second already belongs to the name.
    EXPECT_EQ((std::vector<std::string>{"-f", " x"}), player_words("-f  x"));

    // 40 words plus "-f file" go over the limit. The words kept are w0 to w34, so the "-f" and its
    // file, being last, are cut off as well. The limit does not count the seven prefix words,
    // which player_words() has removed.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "w" + std::to_string(i) + " ";
    std::vector<std::string> w = player_words(many + "-f file");
    ASSERT_EQ(size_t(KVPLAYER_MAX_WORDS), w.size());
    EXPECT_EQ("w34", w.back());
}

// "-ph" alone is enough to make a preview, "-px" is not. The last row shows that the whole text is
// searched: "-ph" counts even after "-f", where kvplayer_argv() would take it as part of the file
// name.
TEST(Player, PreviewNeedsBlanksAround)
{
    EXPECT_TRUE(kvplayer_is_preview("-px 0 -py 0 -pw 640 -ph 360 -f /m/a b.mp4"));
    EXPECT_FALSE(kvplayer_is_preview("-px 10 -f /m/a b.mp4"));
    EXPECT_FALSE(kvplayer_is_preview("-f /m/a b.mp4"));
    EXPECT_TRUE(kvplayer_is_preview("-f x -ph 3"));
}

// The two command builders quote differently. app_command() quotes the environment file but passes
// the command as shell text, so "--big" stays a separate argument; kvplayer_command() quotes every
// word. Both leave out the "source" part when the path is empty.
TEST(Commands, QuotedAndWhole)
{
    EXPECT_EQ("source '/apps/x/env.sh';/apps/x/run --big > /dev/null 2>&1 &",
              app_command("/apps/x/env.sh", "/apps/x/run --big"));
    // A single quote cannot be escaped inside single quotes, so it is written as: close the quote,
    // an escaped quote, open again.
    EXPECT_EQ("source '/a'\\''b';run > /dev/null 2>&1 &", app_command("/a'b", "run"));
    EXPECT_EQ("run > /dev/null 2>&1 &", app_command("", "run"));
    // A command of 9000 characters must come through whole, with the redirection still behind it;
    // a cut would run a different command.
    std::string long_exec(9000, 'x');
    EXPECT_NE(std::string::npos, app_command("/e", long_exec).find(long_exec + " > /dev/null"));

    // The file name contains "; rm -rf /" to show that quoting keeps it one argument instead of a
    // second command. "exec" makes the player take over the shell's process, so the shell's pid
    // becomes the player's.
    EXPECT_EQ("source '/p/env';exec 'ionice' '-f' 'a b; rm -rf /'",
              kvplayer_command("/p/env", {"ionice", "-f", "a b; rm -rf /"}));
    EXPECT_EQ("exec 'x'", kvplayer_command("", {"x"}));

    // These arguments are a list, not shell text, so the blank in the file name needs no quoting.
    EXPECT_EQ((std::vector<std::string>{"-vo", "x11", "-zoom", "-fs", "-quiet", "-slave", "-input",
                                        "file=/tmp/mp.42.in", "/m/a b.avi"}),
              mplayer_args(mplayer_fifo_in(42), "/m/a b.avi"));
    EXPECT_EQ("/tmp/mp.42.out", mplayer_fifo_out(42));
}

// Builds one window of a stack. The static counter gives each entry its own window id, so two
// entries are never the same window even when their names are equal.
StackEntry E(const char *name, bool hidden = false)
{
    static Window next = 100;
    return StackEntry{next++, name, hidden};
}

// Result 0 means the windows are already in place, 1 that a switch is needed. Stacks are listed
// from the bottom up: {kvtask, Chromium} has Chromium on top.
TEST(TaskSwitch, WindowsInPlace)
{
    struct {
        const char *what;
        // For TASK_BOXEE this value picks the order wanted. INVISIBLE wants boxee above the
        // players; UNSET wants the player's order, so {boxee, kvplayer} gives 0 and {kvplayer,
        // boxee} gives 1.
        int task, player_visible;
        std::vector<StackEntry> stack;
        int result;
    } cases[] = {
        {"launcher alone", TASK_KVTASK, UNSET, {E("kvtask")}, 0},
        {"app above the launcher stays", TASK_KVTASK, UNSET, {E("kvtask"), E("Chromium")}, 0},
        {"launcher hidden", TASK_KVTASK, UNSET, {E("kvtask", true)}, 1},
        {"no launcher window", TASK_KVTASK, UNSET, {E("Chromium")}, 1},
        {"empty names skipped", TASK_KVTASK, UNSET, {E(""), E("KVTASK")}, 0},
        {"player in place", TASK_PLAYER, VISIBLE, {E("Chromium"), E("MPlayer"), E("kvplayer")}, 0},
        {"a hidden window of the row is out of place",
         TASK_PLAYER,
         VISIBLE,
         {E("boxee", true), E("MPlayer"), E("kvplayer")},
         1},
        {"visible boxee anywhere",
         TASK_PLAYER,
         VISIBLE,
         {E("mplayer"), E("kvplayer"), E("Boxee")},
         1},
        {"player order wrong", TASK_PLAYER, VISIBLE, {E("kvplayer"), E("mplayer")}, 1},
        {"boxee, player invisible",
         TASK_BOXEE,
         INVISIBLE,
         {E("mplayer"), E("kvplayer"), E("boxee")},
         0},
        {"boxee, player hidden counts",
         TASK_BOXEE,
         INVISIBLE,
         {E("kvplayer", true), E("boxee")},
         1},
        {"boxee uses player row when unset", TASK_BOXEE, UNSET, {E("boxee"), E("kvplayer")}, 0},
        {"boxee over player when unset", TASK_BOXEE, UNSET, {E("kvplayer"), E("boxee")}, 1},
        {"free always", TASK_FREE, UNSET, {E("kvtask")}, 1},
        {"others always", TASK_OTHERS, UNSET, {}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, task_if_switch_decide(c.task, c.player_visible, c.stack)) << c.what;
}

TEST(TaskSwitch, KillListsAndPlayerState)
{
    using V = std::vector<std::string>;
    // The launcher's task ends Boxee and both players, whereas Boxee's task ends only the players,
    // and not even those when the exit state is KVWM_PLAYER_EXIT_LAUNCHED.
    EXPECT_EQ((V{"boxee", "kvplayer", "mplayer"}), task_kill_names(TASK_KVTASK, 5));
    EXPECT_EQ((V{"kvplayer", "mplayer"}), task_kill_names(TASK_BOXEE, KVWM_PLAYER_EXIT_NONE));
    EXPECT_EQ(V{}, task_kill_names(TASK_BOXEE, KVWM_PLAYER_EXIT_LAUNCHED));
    EXPECT_EQ(V{}, task_kill_names(TASK_PLAYER, KVWM_PLAYER_EXIT_NONE));
    EXPECT_EQ(V{}, task_kill_names(TASK_FREE, KVWM_PLAYER_EXIT_NONE));

    // For Boxee's task the third argument decides: 1 gives VISIBLE, 0 gives INVISIBLE even if the
    // player was VISIBLE before. With the second argument false, an earlier VISIBLE is dropped to
    // UNSET.
    EXPECT_EQ(VISIBLE, player_visible_after(TASK_PLAYER, true, 0, UNSET));
    EXPECT_EQ(VISIBLE, player_visible_after(TASK_BOXEE, true, 1, UNSET));
    EXPECT_EQ(INVISIBLE, player_visible_after(TASK_BOXEE, true, 0, VISIBLE));
    EXPECT_EQ(INVISIBLE, player_visible_after(TASK_KVTASK, true, 0, INVISIBLE));
    EXPECT_EQ(UNSET, player_visible_after(TASK_PLAYER, false, 0, VISIBLE));
    EXPECT_TRUE(is_player_name("MPlayer"));
    EXPECT_TRUE(is_player_name("kvplayer-2"));
    EXPECT_FALSE(is_player_name("Boxee"));

    // A task given first wins over everything else. With TASK_NONE there, a true third argument
    // returns the fourth; otherwise the second chooses between Boxee and the launcher.
    EXPECT_EQ(TASK_KVTASK, dead_child_choose(TASK_KVTASK, true, true, TASK_PLAYER));
    EXPECT_EQ(TASK_KVTASK, dead_child_choose(TASK_NONE, false, false, TASK_OTHERS));
    EXPECT_EQ(TASK_BOXEE, dead_child_choose(TASK_NONE, true, false, TASK_OTHERS));
    EXPECT_EQ(TASK_PLAYER, dead_child_choose(TASK_NONE, true, true, TASK_PLAYER));
    EXPECT_EQ(TASK_FREE, dead_child_choose(TASK_NONE, false, true, TASK_FREE));
}

// A switch acts on what was true when it was asked: the stored ask gives
// way only to later asks, a start after the decision wins over it, and the
// switch spares what started, and the alarm armed, after it was asked.
TEST(TaskSwitch, AskedStateDecides)
{
    const KvSwitchAsk stored{TASK_PLAYER, 7, 3};  // a player start, the 7th
    struct {
        KvSwitchAsk asked;
        bool replaces;
    } asks[] = {
        {{TASK_KVTASK, 6, 3}, false},  // decided on the old player's death, before the start
        {{TASK_KVTASK, 7, 3}, true},   // decided after it
        {{TASK_BOXEE, 9, 2}, true},
    };
    // The replace decision and the ask finally served are checked together, because they must
    // agree. Start numbers decide: 6 is below the stored 7 and loses, an equal 7 replaces, and so
    // does 9 despite its lower alarm number.
    for (const auto &c : asks) {
        EXPECT_EQ(c.replaces, switch_ask_replaces(c.asked, stored)) << c.asked.start_seq;
        const KvSwitchAsk &served = switch_ask_served(c.asked, stored);
        EXPECT_EQ(c.replaces ? c.asked.task : stored.task, served.task) << c.asked.start_seq;
    }

    // The ask was made when start 7 was the latest, so starts up to and including 7 may be ended
    // and 8 onwards are spared.
    const KvSwitchAsk kvtask{TASK_KVTASK, 7, 3};
    struct {
        unsigned long seq;
        bool ends;
    } starts[] = {{1, true}, {7, true}, {8, false}, {100, false}};
    for (const auto &c : starts)
        EXPECT_EQ(c.ends, switch_may_end(kvtask, c.seq)) << c.seq;

    struct {
        KvSwitchAsk ask;
        unsigned long armed;
        bool cancels;
    } alarms[] = {
        {kvtask, 3, true},               // armed before the ask
        {kvtask, 2, true},               // an older one (or none) pending
        {kvtask, 4, false},              // armed after the ask: it stays
        {{TASK_BOXEE, 7, 3}, 3, false},  // Boxee's task never cancels
        {{TASK_OTHERS, 7, 3}, 3, true},
    };
    for (const auto &c : alarms)
        EXPECT_EQ(c.cancels, switch_cancels_alarm(c.ask, c.armed)) << c.ask.task << " " << c.armed;
}

TEST(Timing, AlarmWatchdogLauncher)
{
    // Milliseconds become whole seconds plus one, so the alarm does not come before the time
    // asked: 999 gives 0 + 1, 1000 gives 1 + 1. Zero and negative times give 0 instead of 1.
    EXPECT_EQ(2, alarm_seconds(1500));
    EXPECT_EQ(1, alarm_seconds(999));
    EXPECT_EQ(2, alarm_seconds(1000));
    EXPECT_EQ(4, alarm_seconds(3000));
    EXPECT_EQ(0, alarm_seconds(0));
    EXPECT_EQ(0, alarm_seconds(-5));

    // 35 is the last age that calls for realtime scheduling, 36 the first that calls for normal.
    // -1 means the wanted mode is already set and nothing needs changing.
    EXPECT_EQ(BOXEE_SCHED_REALTIME, watchdog_decide(35, BOXEE_SCHED_NORMAL));
    EXPECT_EQ(-1, watchdog_decide(35, BOXEE_SCHED_REALTIME));
    EXPECT_EQ(BOXEE_SCHED_NORMAL, watchdog_decide(36, BOXEE_SCHED_REALTIME));
    EXPECT_EQ(-1, watchdog_decide(36, BOXEE_SCHED_NORMAL));
    EXPECT_EQ(-1, watchdog_decide(1700000000, BOXEE_SCHED_NORMAL)) << "no heartbeat yet";

    // The second argument matters only while the player is VISIBLE, where it raises the value from
    // 1 to 2.
    EXPECT_EQ(-1, player_is_visible_value(UNSET, 1));
    EXPECT_EQ(0, player_is_visible_value(INVISIBLE, 1));
    EXPECT_EQ(1, player_is_visible_value(VISIBLE, 0));
    EXPECT_EQ(2, player_is_visible_value(VISIBLE, 1));

    // Valid indexes are 0 to 7; the neighbours on both sides must give null rather than read
    // outside the table.
    EXPECT_STREQ("Left", key_name(0));
    EXPECT_STREQ("Page_Down", key_name(7));
    EXPECT_EQ(nullptr, key_name(8));
    EXPECT_EQ(nullptr, key_name(-1));
}

// Each row: the starts so far (time, automatic), then an automatic start
// asked for at `now`: how long it waits.
TEST(Timing, RestartThrottle)
{
    struct Start {
        long long at;
        bool automatic;
    };
    // Only a restart is held back: an automatic start that follows another start. The wait is what
    // remains of 1000 ms since the last start, so with 2010 as the last start and 2100 as now it
    // is 1000 - 90 = 910. A `now` before the last start gives 0, not a wait of more than a second.
    struct {
        const char *what;
        std::vector<Start> before;
        long long now;
        long delay;
    } cases[] = {
        {"never started", {}, 5000, 0},
        {"first start by kvwm, killed at once", {{5000, true}}, 5001, 0},
        {"started over D-Bus, killed at once", {{5000, false}}, 5300, 0},
        {"restart that ends again within the second", {{1000, true}, {5000, true}}, 5300, 700},
        {"restart that ends again at once", {{1000, true}, {5000, true}}, 5000, 1000},
        {"restart that ran for a second", {{1000, true}, {5000, true}}, 6000, 0},
        {"restart that ran longer", {{1000, true}, {5000, true}}, 9000, 0},
        {"restarts in a loop stay held back",
         {{1000, true}, {1010, true}, {2010, true}},
         2100,
         910},
        {"a D-Bus start ends the loop", {{1000, true}, {1010, true}, {1500, false}}, 1600, 0},
        {"clock behind the last start", {{1000, true}, {5000, true}}, 4000, 0},
    };
    for (const auto &c : cases) {
        RestartState st;
        for (const Start &s : c.before)
            restart_note_start(&st, s.at, s.automatic);
        EXPECT_EQ(c.delay, restart_delay_ms(st, c.now)) << c.what;
    }
}

}  // namespace

#include "kvwm/common.h"

// The part comes first and the text second; swapping them changes the answer, as the "kvtask" /
// "kv" row shows. An empty part matches at both ends, and a part found only in the middle,
// "player" in "kvplayer -x", matches at neither.
TEST(NameAffixes, CaseInsensitiveStartAndEnd)
{
    struct {
        const char *part, *text;
        int starts, ends;
    } cases[] = {
        {"boxee", "Boxee", 1, 1}, {"kv", "kvtask", 1, 0},
        {"TASK", "kvtask", 0, 1}, {"kvtask", "kv", 0, 0},  // text shorter than the part
        {"", "anything", 1, 1},   {"player", "kvplayer -x", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(strstartswith(c.part, c.text), c.starts) << c.part << " / " << c.text;
        EXPECT_EQ(strendswith(c.part, c.text), c.ends) << c.part << " / " << c.text;
    }
    // Null on either side is no match, unlike an empty part.
    EXPECT_EQ(strstartswith(nullptr, "x"), 0);
    EXPECT_EQ(strendswith("x", nullptr), 0);
}

// Caller-given text in a log line is cut to a bound, never inside a
// character.
TEST(LogText, CutOnACharacterBoundary)
{
    // The bound counts bytes, not characters. With max - 1 letters before the euro sign only one
    // of its three bytes would fit, so the whole sign goes; with max - 3 letters it ends exactly
    // at the bound and only the "b" is dropped.
    const size_t max = KVWM_LOG_TEXT_MAX;
    std::string euro = "\xe2\x82\xac";  // three bytes
    struct {
        const char *what;
        std::string text;
        std::string expect;
    } cases[] = {
        {"short", "boxee", "boxee"},
        {"empty", "", ""},
        {"exactly the bound", std::string(max, 'a'), std::string(max, 'a')},
        {"one byte over", std::string(max + 1, 'a'), std::string(max, 'a')},
        {"huge", std::string(1 << 20, 'x'), std::string(max, 'x')},
        {"character across the bound", std::string(max - 1, 'a') + euro, std::string(max - 1, 'a')},
        {"character ends at the bound", std::string(max - 3, 'a') + euro + "b",
         std::string(max - 3, 'a') + euro},
        {"format specifiers stay text", "%s%n%d", "%s%n%d"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expect, kvwm_log_text(c.text)) << c.what;
    EXPECT_EQ("", kvwm_log_text((const char *)nullptr));
}
