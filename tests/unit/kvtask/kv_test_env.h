// Helpers for the launcher's unit tests that need a private session bus, a
// private X server or a peer process.  Each helper owns the process it
// starts and ends it (by its pid) when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

// Reads one line from fd (blocking, up to deadline_ms); "" on timeout/EOF.
inline std::string read_line(int fd, int deadline_ms)
{
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n')
                return line;
            line += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

// A child process whose standard output is a pipe we read.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string> &argv, bool pipe_fd3 = false)
    {
        start(argv, pipe_fd3);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { stop(); }

    // Starts argv; its stdout (or, with pipe_fd3, its fd 3) goes to out_fd().
    bool start(const std::vector<std::string> &argv, bool pipe_fd3 = false)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the test process even when that dies first.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            dup2(fds[1], pipe_fd3 ? 3 : 1);
            if (fds[1] != (pipe_fd3 ? 3 : 1))
                close(fds[1]);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            if (pipe_fd3)
                dup2(devnull, 1);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        return pid_ > 0;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 200; i++) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    pid_t pid() const { return pid_; }
    int out_fd() const { return fd_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// A private session bus; exports DBUS_SESSION_BUS_ADDRESS.  Start it before
// anything in the process connects to the bus: dbus-glib keeps its shared
// connection for the life of the process.
class PrivateBus {
public:
    bool start()
    {
        if (!daemon_.start(
                {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}))
            return false;
        address_ = read_line(daemon_.out_fd(), 10000);
        if (address_.empty())
            return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return true;
    }
    const std::string &address() const { return address_; }

private:
    Child daemon_;
    std::string address_;
};

// A private X server (Xvfb) of the given size; exports DISPLAY.
class PrivateX {
public:
    bool start(int w, int h)
    {
        std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
        if (!x_.start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-displayfd", "3"},
                      true))
            return false;
        std::string num = read_line(x_.out_fd(), 20000);
        if (num.empty())
            return false;
        display_ = ":" + num;
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }
    const std::string &display() const { return display_; }

private:
    Child x_;
    std::string display_;
};

// A kv_test_peer process that has claimed its name.
class Peer {
public:
    bool start(const std::string &name, const std::string &log, const std::string &tiles = "",
               bool reply_int = false)
    {
        std::vector<std::string> argv = {KV_TEST_PEER, "--name", name, "--log", log};
        if (!tiles.empty()) {
            argv.push_back("--tiles");
            argv.push_back(tiles);
        }
        if (reply_int)
            argv.push_back("--reply-int");
        if (!child_.start(argv))
            return false;
        return read_line(child_.out_fd(), 10000) == "ready";
    }
    void stop() { child_.stop(); }

private:
    Child child_;
};

inline std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh temporary folder, removed with its files at the end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kvtask-test-XXXXXX";
        path_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kvtest
