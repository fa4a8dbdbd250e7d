// The one process starter: builds the child's argv before starting it, resets
// the child's signals, wires its standard descriptors, execs (through the C
// library's spawn, which does not copy this process, unless a step must run
// before exec), and waits for the child without polling (through a process
// descriptor).
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Values of KvSpawnSpec's descriptor fields besides a real descriptor.
enum : int {
    KV_SPAWN_INHERIT = -1,  // the child keeps ours
    KV_SPAWN_NULL = -2,     // /dev/null
};

struct KvSpawnSpec {
    std::vector<std::string> argv;  // argv[0] names the program
    std::string path;               // program file when not argv[0]
    bool search_path = true;        // look argv[0] up on PATH (execvp) or not (execv)
    int in = KV_SPAWN_NULL;         // descriptor for the child's stdin
    int out = KV_SPAWN_INHERIT;     // ... stdout
    int err = KV_SPAWN_INHERIT;     // ... stderr
    bool close_other_fds = false;   // close every descriptor above 2 in the child
    // Runs in the child after the descriptors are wired, just before exec:
    // async-signal-safe calls only (no allocation, no locks).  It may end
    // the child with _exit.
    std::function<void()> before_exec;
    int exec_fail_status = 127;            // the child's status when exec fails
    const char *exec_fail_note = nullptr;  // written to the child's stdout then
};

// A started child.  Owns the process descriptor; the caller decides whether
// to wait (wait) or to leave the reaping to its SIGCHLD work (release).
class KvProcess {
public:
    KvProcess() = default;
    KvProcess(const KvProcess &) = delete;
    KvProcess &operator=(const KvProcess &) = delete;
    KvProcess(KvProcess &&o) noexcept;
    KvProcess &operator=(KvProcess &&o) noexcept;
    ~KvProcess();

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits up to timeout_ms (< 0: forever) for the child to end and reaps
    // it.  Returns 1 with *status filled when it ended, 0 on timeout (the
    // child is left running), -1 on error (not our child, already reaped).
    int wait(int timeout_ms, int *status);
    // Hands the child over: the descriptor is closed, the pid returned.
    pid_t release();

private:
    friend KvProcess kv_spawn(const KvSpawnSpec &spec);
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

// Starts spec.argv.  A program that cannot be executed ends with
// spec.exec_fail_status (127 unless set).
// The returned child has no pid (started() false) when fork failed.
KvProcess kv_spawn(const KvSpawnSpec &spec);

// Exit code of a wait status: the exit status, or 128 + signal.
int kv_exit_code(int status);
