// The launcher's background children (see children.h).
#include "kvtask/service/children.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "common/spawn.h"

// Holds the pids of background processes and collects them later without blocking.
// signals_spawn_background starts a process, releases its handle and adds the pid to the list; a
// later signals_reap_tracked call polls each listed pid. The mutex guards the list in both places.
static std::mutex g_children_lock;
static std::vector<pid_t> g_children;

void signals_track_child(pid_t pid)
{
    if (pid <= 0)
        return;
    std::lock_guard<std::mutex> lock(g_children_lock);
    g_children.push_back(pid);
}

int signals_reap_tracked(void)
{
    std::lock_guard<std::mutex> lock(g_children_lock);
    int reaped = 0;
    for (auto it = g_children.begin(); it != g_children.end();) {
        int status = 0;
        pid_t r = waitpid(*it, &status, WNOHANG);
        // A result of 0 means still running, so the pid stays listed. ECHILD means there is no
        // such child left to wait for; the pid is dropped but not counted.
        if (r == *it || (r < 0 && errno == ECHILD)) {
            it = g_children.erase(it);
            if (r > 0)
                ++reaped;
        } else {
            ++it;
        }
    }
    return reaped;
}

pid_t signals_spawn_background(const std::vector<std::string> &args, const std::string &stdout_path)
{
    if (args.empty())
        return -1;
    int out_fd = -1;
    if (!stdout_path.empty()) {
        out_fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_fd < 0)
            fprintf(stderr, "[KVTASK] cannot write %s: %s\n", stdout_path.c_str(), strerror(errno));
    }
    KvSpawnSpec spec;
    spec.argv = args;
    // A file that cannot be opened does not stop the start; the child then inherits stdout.
    spec.out = out_fd >= 0 ? out_fd : KV_SPAWN_INHERIT;
    KvProcess child = kv_spawn(spec);
    if (out_fd >= 0)
        close(out_fd);
    if (!child.started())
        return -1;
    // Reaped by the SIGCHLD work.
    pid_t pid = child.release();
    signals_track_child(pid);
    return pid;
}
