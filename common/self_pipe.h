// The self-pipe through which a signal handler wakes the loop that does the
// work: the handler only writes one byte, the loop reads it.
#pragma once

// Opens fds as a pipe, both ends close-on-exec, the write end non-blocking
// (a handler never blocks on a full pipe), the read end too when
// nonblocking_read is set.  On failure prints `what` with perror, leaves
// fds at -1 and returns false.
bool kv_self_pipe_open(int fds[2], bool nonblocking_read, const char *what);

// Async-signal-safe: writes `byte` to fd when fd >= 0, keeping errno.  A full
// pipe drops the byte (a wake-up is already pending).
void kv_self_pipe_notify(int fd, unsigned char byte);
