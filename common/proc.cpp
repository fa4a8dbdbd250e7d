/*
 * Reads process facts from /proc, signals processes by pid, pidfd or name, and runs programs to
 * their end. Lookup by name starts with the snapshot from kv_proc_names, is filtered by
 * kv_proc_is_named into kv_pidof, and feeds kv_signal_by_name. kv_run_shell only wraps
 * kv_run_argv, which starts the child through kv_spawn, drains its output and then collects its
 * exit status, all under one deadline. No state is kept between calls.
 */
#include "common/proc.h"
#include "common/spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Reads until end of file because files under /proc do not report a useful size. A file that
// cannot be opened gives "", the same as an empty one, so callers treat both alike.
static std::string read_small_file(const std::string &path)
{
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, (size_t)n);
    }
    close(fd);
    return data;
}

int kv_proc_state(pid_t pid)
{
    if (pid <= 0)
        return -1;
    std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold ')' or blanks, so the last ')' is
    // the landmark. In "42 (a) b) S 1" it is the one before " S", and two bytes on is the state
    // letter.
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= stat.size())
        return -1;
    return (unsigned char)stat[close_paren + 2];
}

bool kv_proc_alive(pid_t pid)
{
    int st = kv_proc_state(pid);
    // A zombie ('Z') has ended and only waits to be reaped, so it counts as gone, as do the dead
    // states 'X' and 'x'.
    return st != -1 && st != 'Z' && st != 'X' && st != 'x';
}

std::vector<std::string> kv_proc_argv(pid_t pid)
{
    std::vector<std::string> argv;
    if (pid <= 0)
        return argv;
    std::string data = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
    size_t start = 0;
    // Each argument ends in a NUL, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos)
            end = data.size();
        argv.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

std::string kv_proc_cmdline(pid_t pid)
{
    std::string data = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
    // Trailing NULs go first, or they would turn into trailing blanks. The result no longer shows
    // where an argument with blanks ends; kv_proc_argv keeps that.
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    std::replace(data.begin(), data.end(), '\0', ' ');
    return data;
}

std::string kv_proc_comm(pid_t pid)
{
    std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    size_t open_paren = stat.find('(');
    size_t close_paren = stat.rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos ||
        close_paren < open_paren)
        return "";
    return stat.substr(open_paren + 1, close_paren - open_paren - 1);
}

static const size_t kCommMax = 15;  // the kernel keeps 15 bytes of a command name

std::vector<pid_t> kv_pidof(const std::string &name)
{
    std::vector<pid_t> pids;
    if (name.empty())
        return pids;
    for (const KvProcNames &p : kv_proc_names())
        if (kv_proc_is_named(p, name))
            pids.push_back(p.pid);
    return pids;
}

bool kv_kill_sequence(pid_t pid, int terms, int kills, int interval_ms)
{
    // kill treats 0 and negative pids as groups of processes, so they are refused, and so is our
    // own pid.
    if (pid <= 0 || pid == getpid())
        return false;
    // The process is checked before each signal, so the sequence stops as soon as it is gone. With
    // terms 3, kills 2 and interval_ms 100, a stubborn process gets three SIGTERM and two SIGKILL
    // over about half a second.
    for (int i = 0; i < terms + kills; ++i) {
        if (!kv_proc_alive(pid))
            return true;
        kill(pid, i < terms ? SIGTERM : SIGKILL);
        // A child of ours must be reaped to stop being "alive"; a zombie
        // already counts as gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
    return !kv_proc_alive(pid);
}

int kv_pidfd_open(pid_t pid)
{
    if (pid <= 0)
        return -1;
#ifdef SYS_pidfd_open
    // The descriptor is made close-on-exec.
    return (int)syscall(SYS_pidfd_open, pid, 0);
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool kv_pidfd_ended(int pidfd, int timeout_ms)
{
    if (pidfd < 0)
        return false;
    // A fixed deadline keeps interrupted polls from extending the wait: after 200 of 500 ms the
    // next poll gets 300. A timeout of 0 or less makes a single check without waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // A pidfd becomes readable when its process ends, so no parent relation is needed to see
        // it.
        struct pollfd p = {pidfd, POLLIN, 0};
        int r = poll(&p, 1, left > 0 ? (int)left : 0);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

int kv_pidfd_signal(int pidfd, int sig)
{
#ifdef SYS_pidfd_send_signal
    // The descriptor stays tied to one process, so the signal cannot reach a later process that
    // was given the same pid.
    return (int)syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

KvPidFd::~KvPidFd()
{
    if (fd_ >= 0)
        close(fd_);
}

int kv_signal_by_name(const std::string &name, int sig)
{
    int count = 0;
    for (pid_t pid : kv_pidof(name)) {
        // The caller may bear the name itself and must not signal itself.
        if (pid == getpid())
            continue;
        if (kill(pid, sig) == 0)
            ++count;
    }
    return count;
}

int kv_run_argv(const std::vector<std::string> &args, std::string *out, int timeout_ms,
                bool discard)
{
    if (args.empty())
        return -1;
    int pfd[2] = {-1, -1};
    // Close-on-exec keeps other programs started meanwhile from holding the write end open, which
    // would delay the end of file awaited below.
    if (out && pipe2(pfd, O_CLOEXEC) != 0)
        return -1;
    KvSpawnSpec spec;
    spec.argv = args;
    spec.in = KV_SPAWN_NULL;
    // A given out takes the child's standard output even when discard is set; discard then
    // silences only standard error.
    spec.out = out ? pfd[1] : (discard ? KV_SPAWN_NULL : KV_SPAWN_INHERIT);
    spec.err = discard ? KV_SPAWN_NULL : KV_SPAWN_INHERIT;
    KvProcess child = kv_spawn(spec);
    if (out) {
        // Our copy of the write end must go, or the read loop would never see the end of the
        // output.
        close(pfd[1]);
        out->clear();
    }
    if (!child.started()) {
        if (out)
            close(pfd[0]);
        return -1;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Time left until the shared deadline, or -1 for no limit. Of 1000 ms, 700 spent reading leave
    // 300 for the wait.
    auto left_ms = [&]() -> int {
        if (timeout_ms < 0)
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        return left > 0 ? (int)left : 0;
    };
    bool timed_out = false;
    // The output is drained before the wait, because a child that fills the pipe would block and
    // never end.
    if (out) {
        char buf[4096];
        for (;;) {
            int wait_ms = left_ms();
            struct pollfd p = {pfd[0], POLLIN, 0};
            int r = poll(&p, 1, wait_ms);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0) {
                timed_out = true;
                break;
            }
            ssize_t n = read(pfd[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out->append(buf, (size_t)n);
        }
        close(pfd[0]);
    }

    int status = 0;
    // After a timeout r is set to 0 without waiting, which leads to the same kill branch as a wait
    // that ran out of time.
    int r = timed_out ? 0 : child.wait(left_ms(), &status);
    if (r < 0)
        return -1;
    if (r == 0) {
        // After SIGKILL the wait has no limit, so that the child is reaped and leaves no zombie.
        // Output read so far stays in *out although -1 is returned.
        kill(child.pid(), SIGKILL);
        child.wait(-1, &status);
        if (discard)
            fprintf(stderr, "%s did not end within %d ms; killed\n", args[0].c_str(), timeout_ms);
        return -1;
    }
    return kv_exit_code(status);
}

int kv_run_shell(const std::string &cmd, std::string *out, int timeout_ms)
{
    // bash parses cmd as a whole, so file names placed in it need quoting; kv_run_argv takes its
    // words as they are.
    return kv_run_argv({"/bin/bash", "-c", cmd}, out, timeout_ms);
}

std::vector<KvProcNames> kv_proc_names()
{
    std::vector<KvProcNames> list;
    DIR *d = opendir("/proc");
    if (!d)
        return list;
    while (struct dirent *e = readdir(d)) {
        char *end = nullptr;
        long v = strtol(e->d_name, &end, 10);
        // Only names made up entirely of digits are processes; for entries such as "self" strtol
        // stops early and *end is not NUL.
        if (!end || *end || v <= 0)
            continue;
        pid_t pid = (pid_t)v;
        std::string dir = std::string("/proc/") + e->d_name;
        std::string stat = read_small_file(dir + "/stat");
        size_t open_paren = stat.find('(');
        size_t close_paren = stat.rfind(')');
        // A process can end between readdir and this read, which leaves stat empty; it is then
        // skipped.
        if (open_paren == std::string::npos || close_paren == std::string::npos ||
            close_paren < open_paren || close_paren + 2 >= stat.size())
            continue;
        char state = stat[close_paren + 2];
        if (state == 'Z' || state == 'X' || state == 'x')
            continue;
        KvProcNames p{pid, "", stat.substr(open_paren + 1, close_paren - open_paren - 1)};
        std::string cmdline = read_small_file(dir + "/cmdline");
        // Everything before the first NUL is argv[0]. It is empty for kernel threads, which can
        // still be matched by comm.
        p.argv0 = cmdline.substr(0, cmdline.find('\0'));
        list.push_back(std::move(p));
    }
    closedir(d);
    // readdir promises no order; sorting gives kv_pidof its pids in ascending order as well.
    std::sort(list.begin(), list.end(),
              [](const KvProcNames &a, const KvProcNames &b) { return a.pid < b.pid; });
    return list;
}

bool kv_proc_is_named(const KvProcNames &p, const std::string &name)
{
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos) {
        // A path names the program a process was started by: its argv[0]
        // as given, or the file it runs.
        if (p.argv0 == name)
            return true;
        char exe[PATH_MAX];
        std::string link = "/proc/" + std::to_string(p.pid) + "/exe";
        ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        // readlink adds no terminating NUL, so the string is built from n. When the link cannot be
        // read, n is -1 and the answer is false.
        return n > 0 && std::string(exe, (size_t)n) == name;
    }
    size_t slash = p.argv0.rfind('/');
    if (!p.argv0.empty() &&
        p.argv0.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0)
        return true;
    // A longer name is cut to what the kernel keeps: "abcdefghijklmnopqr" matches the comm
    // "abcdefghijklmno". A name of 15 bytes or fewer must match in full.
    return p.comm == name || (name.size() > kCommMax && p.comm == name.substr(0, kCommMax));
}
