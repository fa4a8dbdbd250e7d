#include "common/spawn.h"

#include "common/proc.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The descriptor a spec field puts on a standard descriptor: -1 for none
// (inherited, or /dev/null could not be opened).
int wired_fd(int fd, int null_fd)
{
    if (fd == KV_SPAWN_INHERIT)
        return -1;
    return fd == KV_SPAWN_NULL ? null_fd : fd;
}

// Puts `fd` on `target` in the child; only async-signal-safe calls.
void child_wire(int fd, int target, int null_fd)
{
    fd = wired_fd(fd, null_fd);
    if (fd < 0)
        return;
    if (fd == target)
        fcntl(fd, F_SETFD, 0);  // keep it across exec
    else
        dup2(fd, target);
}

// The same wiring as child_wire, as spawn file actions.
void spawn_wire(posix_spawn_file_actions_t *fa, int fd, int target, int null_fd)
{
    fd = wired_fd(fd, null_fd);
    // A descriptor put on itself loses its close-on-exec flag.
    if (fd >= 0)
        posix_spawn_file_actions_adddup2(fa, fd, target);
}

// Starts the child without copying this process (the C library's spawn
// shares the memory until exec: no page tables copied, no copy-on-write
// faults afterwards in a big parent).  Only for a spec without a step
// before exec.  Returns the pid, or -1 when the spawn failed; then the
// caller starts the child the classic way, so that a program that cannot
// be executed (missing, not executable, a script without #!) ends exactly
// as it does there.  Every signal is default in the child except the C
// library's own two (32 and 33), which its spawn leaves ignored; a program
// on the C library sets its own handlers for them.
pid_t spawn_without_copy(const KvSpawnSpec &spec, const char *file, char *const argv[], int null_fd)
{
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t fa;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    if (posix_spawn_file_actions_init(&fa) != 0) {
        posix_spawnattr_destroy(&attr);
        return -1;
    }
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &every);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    spawn_wire(&fa, spec.in, 0, null_fd);
    spawn_wire(&fa, spec.out, 1, null_fd);
    spawn_wire(&fa, spec.err, 2, null_fd);
    if (spec.close_other_fds)
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = -1;
    int rc = spec.search_path ? posix_spawnp(&pid, file, &fa, &attr, argv, environ)
                              : posix_spawn(&pid, file, &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

KvProcess::KvProcess(KvProcess &&o) noexcept : pid_(o.pid_), pidfd_(o.pidfd_)
{
    o.pid_ = -1;
    o.pidfd_ = -1;
}

KvProcess &KvProcess::operator=(KvProcess &&o) noexcept
{
    if (this != &o) {
        if (pidfd_ >= 0)
            close(pidfd_);
        pid_ = o.pid_;
        pidfd_ = o.pidfd_;
        o.pid_ = -1;
        o.pidfd_ = -1;
    }
    return *this;
}

KvProcess::~KvProcess()
{
    if (pidfd_ >= 0)
        close(pidfd_);
}

pid_t KvProcess::release()
{
    if (pidfd_ >= 0)
        close(pidfd_);
    pidfd_ = -1;
    pid_t p = pid_;
    pid_ = -1;
    return p;
}

int KvProcess::wait(int timeout_ms, int *status)
{
    if (pid_ <= 0)
        return -1;
    int st = 0;
    if (timeout_ms >= 0) {
        if (pidfd_ >= 0) {
            // The descriptor becomes readable when the child ends.
            if (!kv_pidfd_ended(pidfd_, timeout_ms))
                return 0;
        } else {
            // No process descriptors (old kernel): check with a growing pause.
            auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
            int pause_us = 50;
            for (;;) {
                pid_t r = waitpid(pid_, &st, WNOHANG);
                if (r == pid_)
                    break;
                if (r < 0 && errno != EINTR)
                    return -1;
                if (std::chrono::steady_clock::now() >= deadline)
                    return 0;
                std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
                pause_us = pause_us < 8000 ? pause_us * 2 : pause_us;
            }
            goto reaped;
        }
    }
    for (;;) {
        pid_t r = waitpid(pid_, &st, 0);
        if (r == pid_)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return -1;
    }
reaped:
    if (status)
        *status = st;
    release();
    return 1;
}

KvProcess kv_spawn(const KvSpawnSpec &spec)
{
    KvProcess child;
    if (spec.argv.empty())
        return child;
    // Everything the child needs is built before fork.
    std::vector<char *> argv;
    for (const std::string &a : spec.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const char *file = spec.path.empty() ? argv[0] : spec.path.c_str();
    int null_fd = -1;
    if (spec.in == KV_SPAWN_NULL || spec.out == KV_SPAWN_NULL || spec.err == KV_SPAWN_NULL)
        null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);

    pid_t pid = spec.before_exec ? -1 : spawn_without_copy(spec, file, argv.data(), null_fd);
    if (pid < 0)
        pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP)
                signal(sig, SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &none, nullptr);
        child_wire(spec.in, 0, null_fd);
        child_wire(spec.out, 1, null_fd);
        child_wire(spec.err, 2, null_fd);
        if (spec.close_other_fds)
            syscall(SYS_close_range, 3U, ~0U, 0U);
        if (spec.before_exec)
            spec.before_exec();
        if (spec.search_path)
            execvp(file, argv.data());
        else
            execv(file, argv.data());
        if (spec.exec_fail_note) {
            const char *p = spec.exec_fail_note;
            size_t n = 0;
            while (p[n])
                ++n;
            while (n > 0) {
                ssize_t w = write(STDOUT_FILENO, p, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                p += w;
                n -= (size_t)w;
            }
        }
        _exit(spec.exec_fail_status);
    }
    if (null_fd >= 0)
        close(null_fd);
    if (pid < 0)
        return child;
    child.pid_ = pid;
    child.pidfd_ = kv_pidfd_open(pid);
    return child;
}

int kv_exit_code(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
