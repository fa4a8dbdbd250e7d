/*
 * Compares names without regard to ASCII case, ends processes step by step and takes signals from
 * descriptors. Before a process is signalled, its pid is checked and, where a descriptor exists,
 * that is asked whether the process has ended. kvwm_terminate leaves sending and the check for
 * life to the function it is given, and kvwm_signal_if_alive offers the return values that it
 * expects. A descriptor from kvwm_signal_fd is what kvwm_signal_wait reads, so the first must have
 * succeeded before the second is called.
 */
#include "kvwm/common.h"

#include <glib.h>
#include <csignal>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/proc.h"

// A null argument gives 0, while an empty prefix matches any text. Both texts are cut by
// kvwm_log_text for the debug line only; the comparison uses them in full.
int strstartswith(const char *prefix, const char *text)
{
    KV_DEBUG("^^^^^^[kvwm] %s:prefix=%s, str=%s\n", __func__,
             prefix ? kvwm_log_text(prefix).c_str() : "(null)",
             text ? kvwm_log_text(text).c_str() : "(null)");
    if (!prefix || !text)
        return 0;
    size_t lp = strlen(prefix);
    if (strlen(text) < lp)
        return 0;
    return g_ascii_strncasecmp(text, prefix, lp) == 0;
}

int strendswith(const char *suffix, const char *text)
{
    KV_DEBUG("^^^^^^[kvwm] %s:suffix=%s, str=%s\n", __func__,
             suffix ? kvwm_log_text(suffix).c_str() : "(null)",
             text ? kvwm_log_text(text).c_str() : "(null)");
    if (!suffix || !text)
        return 0;
    size_t ls = strlen(suffix), lt = strlen(text);
    if (lt < ls)
        return 0;
    // Compares the tail of equal length: for "movie.MKV" and ".mkv" it starts at 9 - 4 = 5. The
    // length test above keeps that offset from going below the start.
    return g_ascii_strcasecmp(text + lt - ls, suffix) == 0;
}

bool kvwm_name_equal(const char *a, const char *b)
{
    // A null name equals nothing, not even another null.
    return a && b && g_ascii_strcasecmp(a, b) == 0;
}

bool kvwm_pid_signallable(pid_t pid)
{
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so only
    // positive pids pass.
    return pid > 0 && pid != getpid();
}

bool kvwm_is_own_child(pid_t pid)
{
    if (!kvwm_pid_signallable(pid))
        return false;
    siginfo_t info;
    memset(&info, 0, sizeof info);
    int r;
    do {
        // WNOWAIT leaves a zombie in place for the code that reaps it, and WNOHANG makes a running
        // child return 0 at once. A pid that is no child, or was reaped already, fails with
        // ECHILD.
        r = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

void kvwm_terminate(const KvPidRef &process, KvSignalIfAlive signal_if_alive)
{
    if (!kvwm_pid_signallable(process.pid))
        return;
    // Rounds 0 to 4 send SIGTERM and rounds 5 to 9 SIGKILL, with a pause after each, so the caller
    // can be held for about 2 seconds. A nonzero return means the process is gone and ends the
    // loop early.
    for (int i = 0; i < KVWM_KILL_TERMS + KVWM_KILL_KILLS; ++i) {
        if (signal_if_alive(process, i < KVWM_KILL_TERMS ? SIGTERM : SIGKILL) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(KVWM_KILL_INTERVAL_MS));
    }
}

void kvwm_terminate(pid_t pid, KvSignalIfAlive signal_if_alive)
{
    if (!kvwm_pid_signallable(pid))
        return;
    // Kept in a local variable so that the descriptor stays open until the whole sequence is over.
    KvPidFd fd(pid);
    kvwm_terminate(KvPidRef{pid, fd.get()}, signal_if_alive);
}

std::string kvwm_log_text(const char *text)
{
    if (!text)
        return std::string();
    size_t len = strlen(text);
    if (len <= KVWM_LOG_TEXT_MAX)
        return std::string(text, len);
    // text[512] exists here because the text is longer than that. If a two-byte character occupies
    // bytes 511 and 512, the cut moves back to 511 and drops it whole.
    size_t cut = KVWM_LOG_TEXT_MAX;
    // Never split a character: back off over continuation bytes.
    while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
        --cut;
    return std::string(text, cut);
}

int kvwm_signal_fd(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // The flags count even though the signal is blocked: for SIGCHLD, for instance, they can
    // decide whether a stopped child raises it at all.
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // Without the block the signal would go to its disposition and not wait to be read from the
    // descriptor.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int fd = signalfd(-1, &set, SFD_CLOEXEC);
    if (fd < 0)
        fprintf(stderr, "[KVWM] signalfd for %s: %s\n", strsignal(sig), strerror(errno));
    return fd;
}

bool kvwm_signal_wait(int fd)
{
    // The records are read only to take the signal off the descriptor. Their content is dropped,
    // so true tells that something arrived, not how many events stood behind it.
    struct signalfd_siginfo info[8];
    for (;;) {
        ssize_t n = read(fd, info, sizeof info);
        if (n > 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        fprintf(stderr, "[KVWM] signal descriptor %d: %s\n", fd,
                n < 0 ? strerror(errno) : "closed");
        return false;
    }
}

// Continues after a partial write and after an interruption; on any other error the rest of the
// text is dropped silently. text must not be null.
void kvwm_safe_write(int fd, const char *text)
{
    size_t len = strlen(text);
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        len -= (size_t)n;
    }
}

char *kvwm_safe_itoa(long v, char *buf)
{
    char tmp[24];
    int i = 0;
    // Negated as unsigned, because the smallest long has no positive counterpart and negating it
    // as signed would overflow.
    unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
    do {
        tmp[i++] = (char)('0' + u % 10);
        u /= 10;
    } while (u && i < 22);
    // The digits were stored lowest first and are copied back in reverse: -45 gives "54" in tmp
    // and "-45" in buf.
    int o = 0;
    if (v < 0)
        buf[o++] = '-';
    while (i > 0)
        buf[o++] = tmp[--i];
    buf[o] = '\0';
    return buf;
}

int kvwm_signal_if_alive(const KvPidRef &process, int sig, const char *missing_fmt,
                         const char *kill_fmt, const char *stat_fmt)
{
    const pid_t pid = process.pid;
    if (!kvwm_pid_signallable(pid))
        return 1;
    // Ended (a zombie, or reaped and the pid perhaps taken again): nothing to
    // send and nothing to read under that pid.
    if (process.pidfd >= 0 && kv_pidfd_ended(process.pidfd, 0))
        return 1;
    // Reached also when a descriptor says the process is alive, since the stat text is needed for
    // the debug line and the state letter.
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    gchar *stat = nullptr;
    if (!g_file_get_contents(path, &stat, nullptr, nullptr)) {
        if (missing_fmt)
            printf(missing_fmt, (int)pid);
        return 1;
    }
    if (stat_fmt && j_debug)
        printf(stat_fmt, stat);
    // The state follows the last ')': the program name may hold blanks.
    const char *paren = strrchr(stat, ')');
    // In "12 (a b) S 1" the letter two places after the parenthesis is 'S', so the process is
    // alive. Text that does not have this form is treated like a zombie, and no signal is sent.
    bool zombie =
        !paren || paren[1] != ' ' || paren[2] == '\0' || paren[2] == 'Z' || paren[2] == 'X';
    g_free(stat);
    if (zombie)
        return 1;
    printf(kill_fmt, (int)pid, sig);
    // Without a descriptor the pid is all there is to signal by. The result of kill() is not
    // examined; kvwm_terminate finds out in its next round whether the process has gone.
    if (process.pidfd < 0) {
        kill(pid, sig);
        return 0;
    }
    // Through the descriptor: if the process ended since the look above,
    // the signal reaches nobody.
    if (kv_pidfd_signal(process.pidfd, sig) != 0 && errno == ESRCH)
        return 1;
    // A failure other than ESRCH also returns 0, so kvwm_terminate goes on with its sequence.
    return 0;
}
