/*
 * Exercises small shared helpers (line reading, string search and cleaning, shell quoting, name
 * checks, file replacement and locking, process control, a signal pipe, picture headers) against
 * real files, pipes and child processes. Tables of input and expected result cover the text and
 * header helpers; the process and lock tests fork children and look at what the kernel reports. A
 * fork returns before the child has done its exec, so those tests poll or wait on a pipe before
 * they judge the child. Children end through _exit, so they never go on into the rest of the test
 * program, and the parent reaps them with waitpid. Files are made in a TempDir, whose destructor
 * removes the folder.
 */
#include "common/atomic_file.h"
#include "common/gear_fgets.h"
#include "common/kvstr.h"
#include "common/png_header.h"
#include "common/proc.h"
#include "common/shell_quote.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Gives the text as a stream positioned at its start. The file behind tmpfile() has no lasting
// name and disappears on fclose, which is left to the caller.
FILE *mem_file(const std::string &content)
{
    FILE *fp = tmpfile();
    fwrite(content.data(), 1, content.size(), fp);
    rewind(fp);
    return fp;
}

// Polls the condition every 10 ms for up to 20 s (a loaded machine can be
// slow to fork, exec or schedule a child); its last value.
template <typename Pred>
bool eventually(Pred pred)
{
    // 2000 rounds of 10 ms give the 20 s.
    for (int i = 0; i < 2000; ++i) {
        if (pred())
            return true;
        usleep(10000);
    }
    // One more look after the last sleep, so a change during that sleep still counts.
    return pred();
}

// The process ignores the signal (SigIgn of /proc/<pid>/status).
bool ignores(pid_t pid, int sig)
{
    std::string status;
    kv_run_argv({"cat", "/proc/" + std::to_string(pid) + "/status"}, &status, 5000);
    size_t at = status.find("SigIgn:");
    if (at == std::string::npos)
        return false;
    // The 7 skips "SigIgn:", and strtoull passes over the tab that follows. The value is a
    // hexadecimal mask in which signal n has bit n-1: SIGTERM is 15, so its bit is 14 and a mask
    // of 4000 means it is ignored.
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

// Collects lines until gear_fgets returns null. The buffer is exactly num bytes, terminator
// included, so num 5 leaves room for four characters a line.
std::vector<std::string> read_all(const std::string &content, int num, int ignore)
{
    FILE *fp = mem_file(content);
    std::vector<char> buf(num);
    std::vector<std::string> lines;
    while (gear_fgets(buf.data(), num, fp, ignore))
        lines.push_back(buf.data());
    fclose(fp);
    return lines;
}

}  // namespace

TEST(GearFgets, LinesAndLimits)
{
    // With num 5 and ignore 0, "abcdefgh\n" comes back as "abcd", "efgh" and then "": the second
    // piece fills the buffer before the newline is reached, and the newline left over reads as an
    // empty line. With ignore 1 everything up to and including that newline is skipped, so the
    // next result is "xy".
    struct Case {
        std::string content;
        int num;
        int ignore;
        std::vector<std::string> expect;
    } cases[] = {
        {"a\nbb\n", 16, 0, {"a", "bb"}},
        {"a\nlast", 16, 0, {"a", "last"}},  // last line without newline
        {"", 16, 0, {}},
        {"\n\n", 16, 0, {"", ""}},
        {"abcdefgh\nxy\n", 5, 0, {"abcd", "efgh", "", "xy"}},  // rest returned next
        {"abcdefgh\nxy\n", 5, 1, {"abcd", "xy"}},              // rest dropped
        {"abcd\nxy\n", 5, 1, {"abcd", "xy"}},  // exactly fits: its newline is dropped
        {"abcdefgh", 5, 1, {"abcd"}},          // over-long last line, dropped to EOF
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_all(c.content, c.num, c.ignore), c.expect) << c.content << " num=" << c.num;
}

TEST(KvStr, Strstri)
{
    // "Chrome" starts at offset 7 and "Web" at 16, and the result points into the searched text
    // itself. An empty search text gives null here, unlike the standard strstr, which returns the
    // start of the text.
    const char *s = "Google Chrome - Web";
    EXPECT_EQ(strstri(s, "chrom"), s + 7);
    EXPECT_EQ(strstri(s, "GOOGLE"), s);
    EXPECT_EQ(strstri(s, "web"), s + 16);
    EXPECT_EQ(strstri(s, ""), nullptr);
    EXPECT_EQ(strstri(s, "firefox"), nullptr);
    EXPECT_EQ(strstri(nullptr, "a"), nullptr);
    EXPECT_EQ(strstri("ab", "abc"), nullptr);
}

TEST(ShellQuote, RoundTripsThroughTheShell)
{
    // Each entry holds something a shell would split, expand or run if it were left bare. The
    // empty string matters too: without quotes it would vanish as an argument.
    const std::vector<std::string> hostile = {
        "plain",           "",          "it's",         "a b\tc",
        "$(touch /tmp/x)", "`id`",      "'\"'\"",       "back\\slash",
        "semi;colon|&>",   "new\nline", "*?[]~{a,b}!#",
    };
    for (const std::string &v : hostile) {
        std::string out;
        // printf '%s' adds no newline, so the output can be compared byte for byte, including the
        // value that has a newline inside.
        int rc = kv_run_shell("printf '%s' " + kv_shell_quote(v), &out, 5000);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, v);
    }
}

TEST(Utf8, CleanAndValidate)
{
    EXPECT_EQ(kv_utf8_clean("hello"), "hello");
    EXPECT_EQ(kv_utf8_clean("caf\xc3\xa9"), "caf\xc3\xa9");
    // The expected text is split into two literals because two question marks followed by an
    // exclamation mark form a trigraph, which some language modes turn into another character.
    EXPECT_EQ(kv_utf8_clean("bad\xff\xfe!"), "bad?"
                                             "?!");
    // Bytes that form no valid character are replaced one for one: the three bytes of an encoded
    // surrogate give three question marks, the two of an overlong form give two.
    EXPECT_EQ(kv_utf8_clean("\xc3"), "?");              // truncated sequence
    EXPECT_EQ(kv_utf8_clean("\xed\xa0\x80"), "???");    // surrogate
    EXPECT_EQ(kv_utf8_clean("\xc0\xaf"), "??");         // overlong
    // The second argument limits the result in bytes. "caf" plus a two-byte character needs 5, so
    // a limit of 4 leaves "caf"; two three-byte characters need 6, so a limit of 5 keeps the first
    // alone.
    EXPECT_EQ(kv_utf8_clean("caf\xc3\xa9", 4), "caf");  // never cut inside a character
    EXPECT_EQ(kv_utf8_clean("\xe2\x82\xac\xe2\x82\xac", 5), "\xe2\x82\xac");
    EXPECT_EQ(kv_utf8_clean(nullptr), "");
    EXPECT_TRUE(kv_utf8_valid("\xe2\x82\xac ok"));
    EXPECT_FALSE(kv_utf8_valid("\x80"));
    EXPECT_TRUE(kv_utf8_valid(kv_utf8_clean("\x80\xc3(\xf5").c_str()));
}

TEST(Utf8, DbusNames)
{
    // The four flags are the expected verdicts as bus name, object path, interface and member.
    // They differ for the same text: a hyphen is allowed in a bus name but not in an interface, an
    // element may start with a digit only in a unique name such as ":1.42", and "com" without a
    // dot can only be a member.
    struct {
        const char *s;
        bool name, path, iface, member;
    } cases[] = {
        {"com.korvane.kvwm", true, false, true, false},
        {":1.42", true, false, false, false},
        {"com.my-app.x", true, false, false, false},
        {"com", false, false, false, true},
        {"com..x", false, false, false, false},
        {"com.1x", false, false, false, false},
        {"/KvTask", false, true, false, false},
        {"/", false, true, false, false},
        {"/a//b", false, false, false, false},
        {"/a/", false, false, false, false},
        {"notify_top", false, false, false, true},
        {"1notify", false, false, false, false},
        {"", false, false, false, false},
        {"a b", false, false, false, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(kv_dbus_name_valid(c.s), c.name) << c.s;
        EXPECT_EQ(kv_dbus_path_valid(c.s), c.path) << c.s;
        EXPECT_EQ(kv_dbus_interface_valid(c.s), c.iface) << c.s;
        EXPECT_EQ(kv_dbus_member_valid(c.s), c.member) << c.s;
    }
    // 302 characters, over the D-Bus limit of 255, while the form is otherwise valid; the refusal
    // therefore comes from the length.
    std::string longname = "a." + std::string(300, 'b');
    EXPECT_FALSE(kv_dbus_name_valid(longname.c_str()));
}

TEST(AtomicFile, ReplacesWholeAndKeepsTargetOnError)
{
    TempDir d;
    std::string f = d.path + "/app_order";
    ASSERT_TRUE(kv_atomic_write(f, "* one\n", 0600));
    std::string got;
    ASSERT_TRUE(kv_read_file(f, &got));
    EXPECT_EQ(got, "* one\n");
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(kv_atomic_write(f, "* two\n"));
    ASSERT_TRUE(kv_read_file(f, &got));
    EXPECT_EQ(got, "* two\n");
    // A folder that does not exist: refused, nothing else touched.
    EXPECT_FALSE(kv_atomic_write(d.path + "/missing/x", "data"));
    // No temporary files left behind.
    std::string ls;
    // -A lists names with a leading dot as well, which is how the temporary names start.
    kv_run_argv({"ls", "-A", d.path}, &ls, 5000);
    EXPECT_EQ(ls, "app_order\n");
}

// Temporary names are neutral (magick reads none of them as a template) and
// tell their owner; the first writer into a folder removes the temporary
// files whose owner is gone, and nothing else.
TEST(AtomicFile, TemporaryNamesAndStaleOnes)
{
    TempDir d;
    // The extensions with '%' and '[' must not reach the name as they are, since the allowed set
    // checked below has neither character.
    for (const char *ext : {"", "png", "1920x1080", "p%d", "a[1]"}) {
        std::string name = kv_temp_name(d.path, ext);
        std::string base = name.substr(d.path.size() + 1);
        EXPECT_EQ(name.compare(0, d.path.size() + 1, d.path + "/"), 0) << name;
        EXPECT_EQ(base.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"),
                  std::string::npos)
            << base;
        EXPECT_EQ(kv_temp_owner(name), getpid()) << name;
    }
    EXPECT_NE(kv_temp_name(d.path), kv_temp_name(d.path));
    EXPECT_EQ(kv_temp_owner(".kvtmp-12-x"), 12);
    // An owner is reported only for the full form: the prefix at the very start, a numeric pid, a
    // dash and a further part. Each of these names lacks one of them.
    for (const char *other : {"app_order", ".kvtmp-", ".kvtmp-x-1", ".kvtmp-12", "a.kvtmp-12-x"})
        EXPECT_EQ(kv_temp_owner(other), -1) << other;

    // The child exits at once and is reaped, because an unreaped child would still have an entry
    // under its pid. After waitpid the pid stands for an owner that is gone.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    // Three owners: this process, its parent, which is still running, and the reaped child. Only
    // the file of the last may disappear; "app_order.tmp123456" has no owner prefix and must stay.
    const std::string mine = ".kvtmp-" + std::to_string(getpid()) + "-mine";
    const std::string alive = ".kvtmp-" + std::to_string(getppid()) + "-alive.png";
    const std::string stale = ".kvtmp-" + std::to_string(dead) + "-stale.png";
    for (const std::string &f : {mine, alive, stale, std::string("app_order.tmp123456")}) {
        FILE *fp = fopen((d.path + "/" + f).c_str(), "w");
        ASSERT_TRUE(fp) << f;
        fclose(fp);
    }
    // This write sets off the removal of stale files; its own temporary file must be gone as well
    // by the time ls runs.
    ASSERT_TRUE(kv_atomic_write(d.path + "/screensaver", "x\n"));
    std::string ls;
    kv_run_argv({"ls", "-A", d.path}, &ls, 5000);
    std::vector<std::string> want = {mine, alive, "app_order.tmp123456", "screensaver"};
    // The order of the two remaining temporary names depends on the pids of this run, so the
    // expected list is sorted here rather than written in order.
    std::sort(want.begin(), want.end());
    std::string want_ls;
    for (const std::string &w : want)
        want_ls += w + "\n";
    EXPECT_EQ(ls, want_ls);
    int fd;
    std::string made;
    // The descriptor is the caller's to close. The file stays under the name put in `made`,
    // readable and writable by its owner alone.
    ASSERT_GE(fd = kv_temp_create(d.path, &made, "png"), 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Holders of one lock file follow each other.
TEST(AtomicFile, LockIsExclusive)
{
    TempDir d;
    const std::string lock = d.path + "/app_order.lock";
    // `ready` carries the child's report that it has tried the lock; `go` tells it to leave.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        KvFileLock held(lock);
        char c = held.held() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        // _exit skips the destructor of `held`, so the lock is released by the end of the process.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has reported. Without this the parent could take the lock first and
    // the test would prove nothing.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    std::atomic<bool> released{false};
    std::thread release([&] {
        usleep(200000);
        // The flag is set before the byte is sent. In the other order the child could leave and
        // the parent get the lock while the flag was still false.
        released = true;
        (void)!write(go[1], "x", 1);
    });
    {
        // The constructor waits for the holder, here about 200 ms. A lock that did not exclude
        // would return at once and find `released` still false.
        KvFileLock mine(lock);
        EXPECT_TRUE(mine.held());
        EXPECT_TRUE(released) << "taken while the child held it";
    }
    release.join();
    waitpid(child, nullptr, 0);
    // Succeeds because `mine` gave the lock up at the end of its block.
    KvFileLock again(lock);
    EXPECT_TRUE(again.held());
    EXPECT_FALSE(KvFileLock(d.path + "/missing/x.lock").held());
}

TEST(Proc, StateAliveAndCmdline)
{
    EXPECT_TRUE(kv_proc_alive(getpid()));
    EXPECT_EQ(kv_proc_state(-5), -1);
    EXPECT_FALSE(kv_proc_alive(0));
    pid_t child = fork();
    if (child == 0) {
        execlp("sleep", "sleep", "30", (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The kernel names the process before its new arguments are in place:
    // for a moment during the exec, comm is "sleep" and cmdline empty.
    EXPECT_TRUE(eventually([&] { return kv_proc_comm(child) == "sleep"; }));
    EXPECT_TRUE(eventually([&] { return kv_proc_cmdline(child) == "sleep 30"; }));
    EXPECT_EQ(kv_proc_cmdline(child), "sleep 30");
    auto pids = kv_pidof("sleep");
    EXPECT_NE(std::find(pids.begin(), pids.end(), child), pids.end());
    kill(child, SIGKILL);
    // The killed child stays a zombie until its parent reaps it, so these checks have to come
    // before waitpid.
    EXPECT_TRUE(eventually([&] { return kv_proc_state(child) == 'Z'; }));
    EXPECT_FALSE(kv_proc_alive(child));  // a zombie counts as ended
    waitpid(child, nullptr, 0);
}

TEST(Proc, StatNameWithParenthesesAndBlanks)
{
    // A command name holding ") S (" must not fool the state parser.
    TempDir d;
    // The stat file in /proc puts the name in parentheses, giving "(a) R (b) S" here. What follows
    // the first ')' is part of the name; the state comes after the last one.
    std::string prog = d.path + "/a) R (b";
    ASSERT_EQ(symlink("/bin/sleep", prog.c_str()), 0);
    pid_t child = fork();
    if (child == 0) {
        execl(prog.c_str(), prog.c_str(), "30", (char *)nullptr);
        _exit(127);
    }
    // Right after its exec the child may still be running ('R', as the
    // name would suggest to a naive parser); it soon sleeps ('S').
    ASSERT_TRUE(eventually([&] { return kv_proc_comm(child).find("a)") == 0; }));
    EXPECT_TRUE(eventually([&] { return kv_proc_state(child) == 'S'; }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(Proc, KillSequence)
{
    // To kill(), pid 0 means the caller's process group and -1 every process it may signal, so
    // neither may be passed on. The caller's own pid is refused as well.
    EXPECT_FALSE(kv_kill_sequence(0));
    EXPECT_FALSE(kv_kill_sequence(-1));
    EXPECT_FALSE(kv_kill_sequence(getpid()));

    // Our own children: a zombie counts as gone.
    pid_t term_ok = fork();
    if (term_ok == 0) {
        execlp("sleep", "sleep", "30", (char *)nullptr);
        _exit(127);
    }
    pid_t stubborn = fork();
    if (stubborn == 0) {
        // An ignored signal stays ignored across exec, whereas a handler would be reset, so the
        // sleep program inherits this.
        signal(SIGTERM, SIG_IGN);
        execlp("sleep", "sleep", "30", (char *)nullptr);
        _exit(127);
    }
    // Both have become "sleep", the stubborn one ignoring SIGTERM.
    ASSERT_TRUE(eventually([&] { return kv_proc_comm(term_ok) == "sleep"; }));
    // Waiting for the mask matters: a SIGTERM that arrived before the child's signal() call would
    // end it, and the SIGKILL step would go untested.
    ASSERT_TRUE(eventually(
        [&] { return kv_proc_comm(stubborn) == "sleep" && ignores(stubborn, SIGTERM); }));
    // The function must leave the reaping to the caller, since waitpid below needs the status to
    // tell which signal ended the child.
    EXPECT_TRUE(kv_kill_sequence(term_ok, 5, 5, 50));
    int st = 0;
    waitpid(term_ok, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
    EXPECT_TRUE(kv_kill_sequence(stubborn, 2, 3, 50));
    waitpid(stubborn, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
}

TEST(Proc, RunArgvStatusOutputTimeout)
{
    std::string out;
    // printf repeats its format for further arguments, so the '|' marks show where each one ended:
    // "a b" arrived as one argument, not split at the blank.
    EXPECT_EQ(kv_run_argv({"printf", "%s|", "a b", "c"}, &out, 5000), 0);
    EXPECT_EQ(out, "a b|c|");
    EXPECT_EQ(kv_run_argv({"sh", "-c", "exit 3"}, nullptr, 5000), 3);
    EXPECT_EQ(kv_run_argv({"/nonexistent/program"}, &out, 5000), 127);
    auto t0 = std::chrono::steady_clock::now();
    // A run cut off by its time limit gives -1, with or without an output string. Two limits of
    // 200 ms make about 0.4 s, while a single sleep left to finish would already break the bound
    // below.
    EXPECT_EQ(kv_run_argv({"sleep", "10"}, &out, 200), -1);
    EXPECT_EQ(kv_run_argv({"sleep", "10"}, nullptr, 200), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // not a 10 s sleep
    // `out` has been used by the runs above; the comparison with "ok" also shows that output
    // replaces the old content instead of being appended.
    EXPECT_EQ(kv_run_shell("source /dev/null; echo -n ok", &out, 5000), 0);
    EXPECT_EQ(out, "ok");
}

TEST(KvStr, LastWord)
{
    // Blanks, tabs and a carriage return at the end are not part of the word, so a line with a DOS
    // ending gives "us". Text without a word gives an empty string, as null does.
    EXPECT_EQ(kv_last_word("language de-DE"), "de-DE");
    EXPECT_EQ(kv_last_word("keyboard\tus \r"), "us");
    EXPECT_EQ(kv_last_word("single"), "single");
    EXPECT_EQ(kv_last_word("   \t"), "");
    EXPECT_EQ(kv_last_word(nullptr), "");
}

// What breaks a line of a one-line-per-entry list, and the text put on one
// line: line ends and other control characters become one blank each
// ("\r\n" one blank); tabs and UTF-8 stay.
TEST(KvStr, OneLine)
{
    // Nothing is trimmed or merged apart from "\r\n": a line end at the end of the text leaves a
    // trailing blank, and two newlines give two blanks. The NUL case passes its length of 8
    // because a plain literal would end at the NUL.
    const struct {
        std::string in, out;
        bool breaks;
    } cases[] = {
        {"plain text", "plain text", false},
        {"tab\there", "tab\there", false},
        {"Caf\xc3\xa9 \xe2\x80\xa6", "Caf\xc3\xa9 \xe2\x80\xa6", false},
        {"two\nlines", "two lines", true},
        {"dos\r\nline\r\n", "dos line ", true},
        {"cr\ronly", "cr only", true},
        {"\n\n", "  ", true},
        {std::string("nul\0byte", 8), "nul byte", true},
        {"esc\x1b[1m del\x7f", "esc [1m del ", true},
        {"", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kv_one_line(c.in), c.out) << c.in;
        EXPECT_EQ(kv_has_line_break(c.in), c.breaks) << c.in;
        // The two functions must agree on what breaks a line, so cleaned text has to pass the
        // check.
        EXPECT_FALSE(kv_has_line_break(kv_one_line(c.in))) << c.in;
    }
}

#include "common/self_pipe.h"
#include <fcntl.h>

TEST(SelfPipe, NotifyNeverBlocksAndKeepsErrno)
{
    int fds[2] = {-1, -1};
    ASSERT_TRUE(kv_self_pipe_open(fds, true, "test pipe"));
    EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
    // The non-blocking write end lets the 200000 notifications below finish: nobody reads them,
    // and a Linux pipe holds 65536 bytes by default.
    EXPECT_TRUE(fcntl(fds[1], F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    // A signal handler can interrupt code that is about to read errno, so the value set here has
    // to survive the notification.
    errno = EINTR;
    kv_self_pipe_notify(fds[1], 17);
    EXPECT_EQ(errno, EINTR);
    unsigned char byte = 0;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 17);
    // A full pipe drops further bytes instead of blocking the handler.
    for (int i = 0; i < 200000; ++i)
        kv_self_pipe_notify(fds[1], 'x');
    kv_self_pipe_notify(-1, 'x');  // no pipe: nothing happens
    close(fds[0]);
    close(fds[1]);

    int blocking[2];
    ASSERT_TRUE(kv_self_pipe_open(blocking, false, "test pipe"));
    EXPECT_FALSE(fcntl(blocking[0], F_GETFL) & O_NONBLOCK);
    close(blocking[0]);
    close(blocking[1]);
}

namespace {

// Writes v with its highest byte first; the string must already reach to at + 4. For 313, which is
// 0x139, the bytes are 00 00 01 39.
void put_be32(std::string *s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*s)[at + i] = (char)(v >> (24 - 8 * i));
}

// The opening bytes of a PNG file of w x h (8-bit RGBA), its IHDR CRC
// computed by zlib, followed by `tail`.
std::string png_start(uint32_t w, uint32_t h, const std::string &tail = "")
{
    // Offsets used below: signature at 0, chunk length 13 at 8, type at 12, width at 16, height at
    // 20, five further header bytes at 24 and the CRC at 29, 33 bytes in all. Literals with NUL
    // bytes need their explicit length.
    std::string s("\x89PNG\r\n\x1a\n", 8);
    s += std::string("\0\0\0\x0dIHDR", 8);
    s += std::string(8, '\0');
    s += std::string("\x08\x06\0\0\0", 5);
    put_be32(&s, 16, w);
    put_be32(&s, 20, h);
    s += std::string(4, '\0');
    // The CRC covers the type and the 13 data bytes, 17 from offset 12, so it can be computed only
    // once width and height are in place.
    put_be32(&s, 29, (uint32_t)crc32(0, (const Bytef *)s.data() + 12, 17));
    return s + tail;
}

}  // namespace

TEST(PngHeader, SizeFromHeaderOnly)
{
    // A well-known 1x1 RGBA picture's opening bytes, as a PNG writer made them.
    const std::string one_by_one("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"
                                 "\x1f\x15\xc4\x89",
                                 33);
    const std::string tile = png_start(313, 201, std::string("\0\0\0\0IDAT", 8));
    std::string bad_crc = tile;
    // Byte 32 is the last of the CRC, so one changed bit there spoils the checksum and leaves the
    // size fields intact.
    bad_crc[32] ^= 1;
    std::string not_ihdr = tile;
    not_ihdr.replace(12, 4, "IDAT");
    std::string long_ihdr = tile;
    // Byte 11 is the low byte of the chunk length, 13 before. The CRC does not cover the length,
    // so it still matches and only the length is wrong.
    long_ihdr[11] = 14;
    // The JPEG and text entries are longer than 33 bytes, so they fail on their content and not
    // for being short. The out-of-range sizes carry a correct CRC from png_start, which leaves the
    // size itself as the reason for refusal.
    const struct {
        const char *what;
        std::string bytes;
        int w, h;  // 0 x 0: no size from the header
    } cases[] = {
        {"1x1 picture", one_by_one, 1, 1},
        {"313x201 with the chunks that follow", tile, 313, 201},
        {"largest size", png_start(0x7fffffff, 1), 0x7fffffff, 1},
        {"truncated in the CRC", tile.substr(0, 32), 0, 0},
        {"truncated after the signature", tile.substr(0, 8), 0, 0},
        {"empty", "", 0, 0},
        {"JPEG",
         std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) +
             std::string(20, '\0'),
         0, 0},
        {"text", "PNG is what this file is not, but it is long enough", 0, 0},
        {"damaged CRC", bad_crc, 0, 0},
        {"first chunk not IHDR", not_ihdr, 0, 0},
        {"IHDR of the wrong length", long_ihdr, 0, 0},
        {"width 0", png_start(0, 201), 0, 0},
        {"height above 2^31-1", png_start(313, 0x80000000u), 0, 0},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int w = -1, h = -1;
        bool ok = kv_png_header_size((const unsigned char *)c.bytes.data(), c.bytes.size(), &w, &h);
        EXPECT_EQ(c.w != 0, ok);
        if (ok) {
            EXPECT_EQ(c.w, w);
            EXPECT_EQ(c.h, h);
        } else {
            EXPECT_EQ(-1, w);  // untouched
            EXPECT_EQ(-1, h);
        }
        // The same bytes as a file.
        std::string path = dir.path + "/pic.png";
        // Opening with "wb" empties the file, so a longer picture from an earlier case leaves no
        // bytes behind.
        FILE *fp = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, fp);
        fwrite(c.bytes.data(), 1, c.bytes.size(), fp);
        fclose(fp);
        w = h = -1;
        EXPECT_EQ(ok, kv_png_file_size(path.c_str(), &w, &h));
        if (ok) {
            EXPECT_EQ(c.w, w);
            EXPECT_EQ(c.h, h);
        }
    }
    int w = 0, h = 0;
    EXPECT_FALSE(kv_png_file_size((dir.path + "/missing.png").c_str(), &w, &h));
    // On Linux a folder can be opened for reading and fails only at the read, a different path
    // from the missing file above.
    EXPECT_FALSE(kv_png_file_size(dir.path.c_str(), &w, &h));  // a folder
    EXPECT_FALSE(kv_png_file_size(nullptr, &w, &h));
}
