/*
 * Opens the wake-up pipe and posts single bytes into it, so a signal handler can notify its loop
 * without blocking.
 */
#include "common/self_pipe.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool kv_self_pipe_open(int fds[2], bool nonblocking_read, const char *what)
{
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror(what);
        fds[0] = fds[1] = -1;
        return false;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    if (nonblocking_read)
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

void kv_self_pipe_notify(int fd, unsigned char byte)
{
    // write may change errno, which the interrupted code could be about to read.
    int saved = errno;
    if (fd >= 0) {
        ssize_t r = write(fd, &byte, 1);
        (void)r;
    }
    errno = saved;
}
