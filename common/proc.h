// Process helpers: /proc lookups, pidof, the kill sequence and running
// commands without a shell.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// State letter of /proc/<pid>/stat (read after the last ')'), or -1.
int kv_proc_state(pid_t pid);
// True when the process exists and is not a zombie.
bool kv_proc_alive(pid_t pid);
// /proc/<pid>/cmdline with its NULs turned into blanks ("" when unreadable).
std::string kv_proc_cmdline(pid_t pid);
// The argument vector of /proc/<pid>/cmdline.
std::vector<std::string> kv_proc_argv(pid_t pid);
// The command name of /proc/<pid>/stat ("" when unreadable).
std::string kv_proc_comm(pid_t pid);
// Every process whose program name (base name of argv[0], or its command
// name) is `name`, in ascending pid order.  A name holding a '/' is a path:
// it matches a process whose argv[0] is that path or that runs that file.
std::vector<pid_t> kv_pidof(const std::string &name);

// Ending a process: up to `terms` SIGTERMs then up to `kills` SIGKILLs,
// `interval_ms` apart, while it is alive and not a zombie.  Refuses pids of
// 0 or less and our own pid (returns false).  True when the process is gone.
bool kv_kill_sequence(pid_t pid, int terms = 5, int kills = 5, int interval_ms = 200);

// Process descriptors: a descriptor names one process for good, so a signal
// sent through it never reaches a later process that got the same pid, and
// it becomes readable when that process ends (a zombie counts as ended).
// kv_pidfd_open: -1 when the process is gone or the kernel has none.
int kv_pidfd_open(pid_t pid);
// Waits up to timeout_ms (0: only looks) for the process to end; true once
// it has.
bool kv_pidfd_ended(int pidfd, int timeout_ms);
// kill(2) through the descriptor: 0, or -1 with errno (ESRCH once reaped).
int kv_pidfd_signal(int pidfd, int sig);

// Owner of a process descriptor (get() is -1 when none could be opened).
class KvPidFd {
public:
    explicit KvPidFd(pid_t pid) : fd_(kv_pidfd_open(pid)) {}
    ~KvPidFd();
    KvPidFd(const KvPidFd &) = delete;
    KvPidFd &operator=(const KvPidFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// kill(2) with `sig` to every process named `name` except ourselves; returns
// how many were signalled.
int kv_signal_by_name(const std::string &name, int sig);

// Runs argv (argv[0] looked up on PATH) without a shell, stdin from
// /dev/null, capturing stdout into *out when out is not NULL.  Output that
// is not captured is inherited, or sent to /dev/null when `discard` is set.
// Returns the exit status, 128+signal when killed, or -1 when it could not
// start or ran longer than timeout_ms (then it is killed and, with
// `discard`, a line says so on stderr).  timeout_ms < 0 waits forever.
int kv_run_argv(const std::vector<std::string> &argv, std::string *out, int timeout_ms,
                bool discard = false);
// The same through /bin/bash -c cmd.
int kv_run_shell(const std::string &cmd, std::string *out, int timeout_ms);

// One pass over /proc for callers that look up several names at once: every
// living process with the names a lookup matches, in ascending pid order.
struct KvProcNames {
    pid_t pid;
    std::string argv0;  // argv[0] as given ("" without a command line)
    std::string comm;   // command name of /proc/<pid>/stat
};
std::vector<KvProcNames> kv_proc_names();
// The rule of kv_pidof: true when `p` goes by `name` (the base name of its
// argv[0], or its command name, also cut to the kernel's 15 bytes); a name
// holding a '/' is a path that matches argv[0] as given or the file run.
bool kv_proc_is_named(const KvProcNames &p, const std::string &name);
