// Background children of the launcher that nobody waits for: started
// without a shell and reaped on SIGCHLD (signals.h serves the signal).
// Only pids registered here are waited for, so no other waiter loses its
// child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Registers a child to be reaped once it ends.
void signals_track_child(pid_t pid);
// Reaps the tracked children that ended; returns how many.
int signals_reap_tracked(void);
// Starts argv without a shell and without waiting (stdin /dev/null; stdout
// into stdout_path when not empty, else inherited) and tracks it; pid or -1.
pid_t signals_spawn_background(const std::vector<std::string> &argv,
                               const std::string &stdout_path = std::string());
