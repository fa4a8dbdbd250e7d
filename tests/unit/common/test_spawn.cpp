// The process starter and the in-process "cp -a" copy.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/file_copy.h"
#include "common/proc.h"
#include "common/spawn.h"

namespace {

// Runs cat as a child with a 5000 ms limit. The run's result is dropped, so a failed read shows
// only as a mismatch in the caller's comparison.
std::string slurp(const std::string &path)
{
    std::string out;
    kv_run_argv({"cat", path}, &out, 5000);
    return out;
}

// Takes the length from data.size(), so NUL bytes inside the data are written too. A failed ASSERT
// returns from this helper only; the calling test goes on.
void write_file(const std::string &path, const std::string &data)
{
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, fp);
    fwrite(data.data(), 1, data.size(), fp);
    fclose(fp);
}

}  // namespace

TEST(Spawn, WaitsForTheEndWithoutPollingAndTimesOut)
{
    KvSpawnSpec spec;
    spec.argv = {"sh", "-c", "exit 7"};
    KvProcess c = kv_spawn(spec);
    ASSERT_TRUE(c.started());
    int status = 0;
    // The assertions use three results of wait: 1 when the child has ended, 0 when the time ran
    // out, -1 when there is no child to wait for.
    EXPECT_EQ(1, c.wait(5000, &status));
    EXPECT_EQ(7, kv_exit_code(status));
    EXPECT_FALSE(c.started());  // reaped: nothing left to wait for
    EXPECT_EQ(-1, c.wait(0, &status));

    // A program that cannot be executed still counts as a child that ran and ended, with 127 as a
    // shell reports it.
    spec.argv = {"/nonexistent/program"};
    KvProcess missing = kv_spawn(spec);
    EXPECT_EQ(1, missing.wait(5000, &status));
    EXPECT_EQ(127, kv_exit_code(status));

    spec.argv = {"sleep", "10"};
    KvProcess slow = kv_spawn(spec);
    EXPECT_EQ(0, slow.wait(100, &status));  // still running
    // The timed-out wait must leave the child unreaped, or this pid could no longer be relied on.
    // SIGKILL is 9, so the code expected below is 128 + 9 = 137.
    kill(slow.pid(), SIGKILL);
    EXPECT_EQ(1, slow.wait(-1, &status));
    EXPECT_EQ(128 + SIGKILL, kv_exit_code(status));
}

TEST(Spawn, ChildGetsDefaultSignalsEmptyMaskAndChosenDescriptors)
{
    TempDir d;
    // Ignored and blocked in the parent; default and unblocked in the child.
    signal(SIGUSR1, SIG_IGN);
    sigset_t block, old;
    // Ignored signals and the blocked mask both survive fork and exec, so the child shows clean
    // values only if the starter resets them.
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigprocmask(SIG_BLOCK, &block, &old);
    int extra = open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(extra, 3);

    std::string out_path = d.path + "/out";
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    KvSpawnSpec spec;
    // grep prints its own status, inherited from the shell. With stdin at end of file, read fails
    // and its echo is skipped; the fd test looks at the shell's own descriptors.
    spec.argv = {"sh", "-c",
                 "grep -E '^Sig(Blk|Ign)' /proc/self/status; read x && echo read:$x; "
                 "[ -e /proc/self/fd/" +
                     std::to_string(extra) + " ] && echo extra-open; echo err >&2"};
    spec.out = out;
    spec.err = KV_SPAWN_NULL;
    spec.close_other_fds = true;
    KvProcess c = kv_spawn(spec);
    close(out);
    int status = 0;
    ASSERT_EQ(1, c.wait(5000, &status));
    // Signal handling and mask belong to the whole test process, so they are put back before the
    // results are examined.
    signal(SIGUSR1, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(extra);

    std::string got = slurp(out_path);
    EXPECT_NE(std::string::npos, got.find("SigBlk:\t0000000000000000")) << got;
    // Nothing ignored, but the C library's own two signals (32, 33) that its
    // spawn leaves ignored.
    size_t ign = got.find("SigIgn:\t");
    ASSERT_NE(std::string::npos, ign) << got;
    // The 8 skips "SigIgn:" and its tab. Signal n is bit n-1, so 32 and 33 give 0x80000000 +
    // 0x100000000 = 0x180000000, the bits masked out below.
    unsigned long long ignored = strtoull(got.c_str() + ign + 8, nullptr, 16);
    EXPECT_EQ(0u, ignored & ~0x180000000ull) << got;
    EXPECT_EQ(std::string::npos, got.find("read:")) << "stdin is /dev/null";
    EXPECT_EQ(std::string::npos, got.find("extra-open")) << got;
    EXPECT_EQ(std::string::npos, got.find("err")) << got;
}

TEST(FileCopy, KeepsContentModeAndTimesLikeCpA)
{
    TempDir d;
    const std::string src = d.path + "/pic.png", dst = d.path + "/copy.png";
    // The explicit length 9 keeps the NUL and what follows it; a plain C string would end after
    // "PNG".
    write_file(src, std::string("\x89PNG\0data", 9));
    chmod(src.c_str(), 0640);
    // The first entry is the access time, the second the modification time. They are set after the
    // write, which would otherwise replace them.
    struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, src.c_str(), times, 0));
    // At 24 bytes against the source's 9, leftover old content would show if the target were not
    // cut to the new length.
    write_file(dst, "older and longer content");

    ASSERT_EQ(0, kv_copy_preserving(src, dst));
    struct stat s;  // before reading it, which may touch its access time
    ASSERT_EQ(0, stat(dst.c_str(), &s));
    EXPECT_EQ(std::string("\x89PNG\0data", 9), slurp(dst));
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(0640u, s.st_mode & 07777);
    EXPECT_EQ(1200000000, s.st_mtim.tv_sec);
    EXPECT_EQ(987654321, s.st_mtim.tv_nsec);
    EXPECT_EQ(1000000000, s.st_atim.tv_sec);

    // Into a folder, under the source's name; nothing left behind.
    mkdir((d.path + "/dir").c_str(), 0755);
    ASSERT_EQ(0, kv_copy_preserving(src, d.path + "/dir"));
    EXPECT_EQ(std::string("\x89PNG\0data", 9), slurp(d.path + "/dir/pic.png"));
    std::string listing;
    // The -A option lists dot files too, so a hidden temporary file would also appear.
    kv_run_argv({"ls", "-A", d.path + "/dir"}, &listing, 5000);
    EXPECT_EQ("pic.png\n", listing);

    // A missing source fails and leaves the target alone.
    EXPECT_NE(0, kv_copy_preserving(d.path + "/missing.png", dst));
    EXPECT_EQ(std::string("\x89PNG\0data", 9), slurp(dst));

    // The copies are current (same size and time) until one changes.
    EXPECT_TRUE(kv_copy_is_current(src, dst));
    EXPECT_TRUE(kv_copy_is_current(src, d.path + "/dir"));
    EXPECT_FALSE(kv_copy_is_current(src, d.path + "/none.png"));
    EXPECT_FALSE(kv_copy_is_current(d.path + "/missing.png", dst));
    // Both versions have 9 bytes, so only the modification time can tell them apart.
    write_file(d.path + "/dir/pic.png", std::string("\x89PNG\0datb", 9));  // same size, new time
    EXPECT_FALSE(kv_copy_is_current(src, d.path + "/dir"));
    ASSERT_EQ(0, kv_copy_preserving_if_changed(src, d.path + "/dir"));
    EXPECT_EQ(std::string("\x89PNG\0data", 9), slurp(d.path + "/dir/pic.png"));
}

// What the child does before exec (here: enter a folder), and how it ends
// when the program cannot be executed: its own status and note.
TEST(Spawn, ChildStepBeforeExecAndOwnExecFailure)
{
    TempDir d;
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    KvSpawnSpec spec;
    spec.argv = {"sh", "-c", "pwd"};
    spec.out = fds[1];
    const char *dir = d.path.c_str();
    // The captured pointer refers to d.path's buffer, which outlives the spawn. On failure _exit
    // ends the child without running the test process's exit handlers.
    spec.before_exec = [dir] {
        if (chdir(dir) != 0)
            _exit(9);
    };
    KvProcess c = kv_spawn(spec);
    // The read loop ends only when no write end is open, so the parent must close its own first.
    close(fds[1]);
    ASSERT_TRUE(c.started());
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(1, c.wait(5000, &status));
    EXPECT_EQ(0, kv_exit_code(status));
    EXPECT_EQ(d.path + "\n", out);

    // The step may end the child itself: nothing is executed.
    spec.out = KV_SPAWN_NULL;
    // argv still holds the pwd command, which would end with 0; a status of 5 shows it never ran.
    spec.before_exec = [] { _exit(5); };
    KvProcess ended = kv_spawn(spec);
    ASSERT_EQ(1, ended.wait(5000, &status));
    EXPECT_EQ(5, kv_exit_code(status));

    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    // The spec is reused, so the previous step must be cleared or the child would end with 5
    // before trying to execute.
    spec.before_exec = nullptr;
    spec.argv = {"/nonexistent/program"};
    spec.search_path = false;
    spec.out = fds[1];
    // Replaces the 127 seen for a missing program in the first test; the note arrives through the
    // pipe set as the child's output.
    spec.exec_fail_status = 3;
    spec.exec_fail_note = "cannot start\n";
    KvProcess missing = kv_spawn(spec);
    close(fds[1]);
    out.clear();
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    close(fds[0]);
    ASSERT_EQ(1, missing.wait(5000, &status));
    EXPECT_EQ(3, kv_exit_code(status));
    EXPECT_EQ("cannot start\n", out);
}

// The fd-to-fd copy takes what is left from the reading position to the end,
// across more than one buffer, and reports a failed write.
TEST(FileCopy, FdCopyTakesTheRestAndReportsErrors)
{
    TempDir d;
    std::string data;
    // Counting upward keeps the text from repeating, so a lost or misplaced block changes the
    // comparison.
    for (int i = 0; data.size() < 200000; ++i)
        data += std::to_string(i) + ",";
    write_file(d.path + "/src", data);
    int in = open((d.path + "/src").c_str(), O_RDONLY | O_CLOEXEC);
    int out = open((d.path + "/dst").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_EQ(1000, lseek(in, 1000, SEEK_SET));
    EXPECT_TRUE(kv_copy_fd(in, out));
    close(out);
    EXPECT_EQ(data.substr(1000), slurp(d.path + "/dst"));

    // The first copy left the position at the end; without rewinding there would be nothing to
    // write and no write to fail.
    ASSERT_EQ(0, lseek(in, 0, SEEK_SET));
    int read_only = open((d.path + "/dst").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(kv_copy_fd(in, read_only));
    close(read_only);
    close(in);
    EXPECT_FALSE(kv_copy_fd(-1, 1));
}

TEST(FileCopy, SymbolicLinkIsCopiedAsALinkAsCpADoes)
{
    TempDir d;
    write_file(d.path + "/real", "x");
    ASSERT_EQ(0, symlink("real", (d.path + "/link").c_str()));
    ASSERT_EQ(0, kv_copy_preserving(d.path + "/link", d.path + "/copy"));
    // readlink adds no terminator, so the zeroed buffer and the byte held back supply it. On a
    // regular file it would return -1 instead of 4.
    char buf[16] = {};
    EXPECT_EQ(4, readlink((d.path + "/copy").c_str(), buf, sizeof buf - 1));
    EXPECT_STREQ("real", buf);
}

TEST(ProcNames, OnePassAnswersLikePidof)
{
    TempDir d;
    // A program name longer than the kernel's 15-byte command name.
    std::string prog = d.path + "/a-rather-long-program-name";
    ASSERT_EQ(0, symlink("/bin/sleep", prog.c_str()));
    KvSpawnSpec spec;
    spec.argv = {prog, "30"};
    spec.search_path = false;
    KvProcess c = kv_spawn(spec);
    ASSERT_TRUE(c.started());
    // Allows up to 300 × 10 ms, about 3 seconds, for the new name to become visible before the
    // list is taken.
    for (int i = 0; i < 300 && kv_pidof("a-rather-long-program-name").empty(); ++i)
        usleep(10000);
    std::vector<KvProcNames> all = kv_proc_names();
    for (const std::string &name :
         std::vector<std::string>{"a-rather-long-program-name", "a-rather-long-p",
                                  "nothing-so-named", prog, d.path + "/nothing-so-named"}) {
        std::vector<pid_t> from_list;
        for (const KvProcNames &p : all)
            if (kv_proc_is_named(p, name))
                from_list.push_back(p.pid);
        // Vectors compare element by element, so both ways must give the same pids in the same
        // order.
        EXPECT_EQ(kv_pidof(name), from_list) << name;
        EXPECT_EQ(name.find("nothing") == std::string::npos, !from_list.empty()) << name;
    }
    // A path also names the file a process runs.
    char *real = realpath("/bin/sleep", nullptr);
    ASSERT_NE(nullptr, real);
    // The child was started through the symbolic link, yet must be found by the resolved path.
    // Other sleep processes may match too, so the pid is searched for.
    std::vector<pid_t> running = kv_pidof(real);
    free(real);
    EXPECT_NE(running.end(), std::find(running.begin(), running.end(), c.pid()));
    kill(c.pid(), SIGKILL);
    int status;
    c.wait(-1, &status);
}
