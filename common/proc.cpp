#include "common/proc.h"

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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= stat.size())
        return -1;
    return (unsigned char)stat[close_paren + 2];
}

bool kv_proc_alive(pid_t pid)
{
    int st = kv_proc_state(pid);
    return st != -1 && st != 'Z' && st != 'X' && st != 'x';
}

std::vector<std::string> kv_proc_argv(pid_t pid)
{
    std::vector<std::string> argv;
    if (pid <= 0)
        return argv;
    std::string data = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
    size_t start = 0;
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
    if (open_paren == std::string::npos || close_paren == std::string::npos || close_paren < open_paren)
        return "";
    return stat.substr(open_paren + 1, close_paren - open_paren - 1);
}

static const size_t kCommMax = 15; // the kernel keeps 15 bytes of a command name

std::vector<pid_t> kv_pidof(const std::string &name)
{
    std::vector<pid_t> pids;
    if (name.empty())
        return pids;
    const bool by_path = name.find('/') != std::string::npos;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    while (struct dirent *e = readdir(d)) {
        char *end = nullptr;
        long v = strtol(e->d_name, &end, 10);
        if (!end || *end || v <= 0)
            continue;
        pid_t pid = (pid_t)v;
        if (!kv_proc_alive(pid))
            continue;
        bool match = false;
        std::vector<std::string> argv = kv_proc_argv(pid);
        if (by_path) {
            // A path names the program a process was started by: its argv[0]
            // as given, or the file it runs.
            char exe[PATH_MAX];
            std::string link = "/proc/" + std::to_string(pid) + "/exe";
            ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
            match = (!argv.empty() && argv[0] == name) || (n > 0 && std::string(exe, (size_t)n) == name);
            if (match)
                pids.push_back(pid);
            continue;
        }
        if (!argv.empty()) {
            const std::string &a0 = argv[0];
            size_t slash = a0.rfind('/');
            std::string base = slash == std::string::npos ? a0 : a0.substr(slash + 1);
            match = base == name;
        }
        if (!match) {
            std::string comm = kv_proc_comm(pid);
            match = comm == name || (name.size() > kCommMax && comm == name.substr(0, kCommMax));
        }
        if (match)
            pids.push_back(pid);
    }
    closedir(d);
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool kv_kill_sequence(pid_t pid, int terms, int kills, int interval_ms)
{
    if (pid <= 0 || pid == getpid())
        return false;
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

int kv_signal_by_name(const std::string &name, int sig)
{
    int count = 0;
    for (pid_t pid : kv_pidof(name)) {
        if (pid == getpid())
            continue;
        if (kill(pid, sig) == 0)
            ++count;
    }
    return count;
}

int kv_run_argv(const std::vector<std::string> &args, std::string *out, int timeout_ms, bool discard)
{
    if (args.empty())
        return -1;
    // Everything the child needs is built before fork.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int pfd[2] = {-1, -1};
    if (out && pipe2(pfd, O_CLOEXEC) != 0)
        return -1;
    sigset_t empty;
    sigemptyset(&empty);

    pid_t pid = fork();
    if (pid < 0) {
        if (out) {
            close(pfd[0]);
            close(pfd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &empty, nullptr);
        signal(SIGPIPE, SIG_DFL);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            if (discard) {
                if (!out)
                    dup2(devnull, 1);
                dup2(devnull, 2);
            }
            if (devnull > 2)
                close(devnull);
        }
        if (out) {
            dup2(pfd[1], 1);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (out) {
        close(pfd[1]);
        out->clear();
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool timed_out = false;
    if (out) {
        char buf[4096];
        for (;;) {
            int wait_ms = -1;
            if (timeout_ms >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    timed_out = true;
                    break;
                }
                wait_ms = (int)left;
            }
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
    if (timed_out)
        kill(pid, SIGKILL);
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (!timed_out && timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (timed_out) {
        if (discard)
            fprintf(stderr, "%s did not end within %d ms; killed\n", args[0].c_str(), timeout_ms);
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int kv_run_shell(const std::string &cmd, std::string *out, int timeout_ms)
{
    return kv_run_argv({"/bin/bash", "-c", cmd}, out, timeout_ms);
}
