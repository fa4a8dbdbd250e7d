// Small pieces shared by the modules of kvwm: fixed paths, name tests and
// the process checks used before any signal is sent.
#ifndef KVWM_COMMON_H
#define KVWM_COMMON_H

#include <sys/types.h>

#include <string>

#include "common/kv_paths.h"
#include "common/debug.h"

// Fixed paths of the appliance.
#define KVWM_APP_ROOT      KV_PATH_APP_ROOT
#define KVWM_OPEN_KVLUMBRA KV_PATH_LUMBRA_BIN "/open_kvlumbra"
#define KVWM_BOXEE_ROOT    KV_PATH_BOXEE_SERVER
#define KVWM_BOXEE_CHRT    KVWM_BOXEE_ROOT "/../bin/chrt"
#define KVWM_KVPLAYER_DIR  KVWM_BOXEE_ROOT "/kvplayer"
#define KVWM_KVPLAYER_BIN  KVWM_KVPLAYER_DIR "/kvplayer"
#define KVWM_DEBUG_FLAG    KV_FLAG_KVWM_DEBUG
#define KVWM_TRACE_FLAG    KV_FLAG_KVWM_TRACE

// Termination sequence: up to 5 SIGTERMs, then up to 5 SIGKILLs, 200 ms apart.
constexpr int KVWM_KILL_TERMS = 5;
constexpr int KVWM_KILL_KILLS = 5;
constexpr int KVWM_KILL_INTERVAL_MS = 200;

// Longest caller-given text a log line prints (bytes); longer texts are cut
// on a UTF-8 character boundary.
constexpr size_t KVWM_LOG_TEXT_MAX = 512;
// text cut to KVWM_LOG_TEXT_MAX bytes for a log line ("" for NULL).
std::string kvwm_log_text(const char *text);
inline std::string kvwm_log_text(const std::string &text)
{
    return kvwm_log_text(text.c_str());
}

// 1 when text begins (ends) with prefix (suffix), ASCII case ignored; a
// text shorter than the part gives 0.  Debug line with /tmp/kvwm_debug.
int strstartswith(const char *prefix, const char *text);
int strendswith(const char *suffix, const char *text);
// Case-insensitive (ASCII) equality.
bool kvwm_name_equal(const char *a, const char *b);

// True when pid may be signalled at all: above 0 and not kvwm itself.
bool kvwm_pid_signallable(pid_t pid);
// True when pid is a child of ours that has not been reaped yet (running or
// zombie): only then does the pid still name the process we started.
bool kvwm_is_own_child(pid_t pid);
// A process to signal: its pid and, when one was opened while the pid still
// named that process, a process descriptor (else -1).  Signals go through
// the descriptor, so none reaches a later process that got the same pid.
struct KvPidRef {
    pid_t pid;
    int pidfd;
};
// One of the kill_if_not_exist copies: sends a signal unless the process is
// gone, logging it; 1 when nothing was sent, 0 when it was.
typedef int (*KvSignalIfAlive)(const KvPidRef &process, int sig);
// The termination sequence on a process (see the constants above); each
// signal goes through `signal_if_alive`, and the sequence stops once that
// reports the process gone.  No-op for pids that may not be signalled.
void kvwm_terminate(const KvPidRef &process, KvSignalIfAlive signal_if_alive);
// The same for a pid; a descriptor opened now holds it for the sequence.
void kvwm_terminate(pid_t pid, KvSignalIfAlive signal_if_alive);

// Signals that a thread of kvwm waits for (SIGCHLD, SIGALRM) are blocked
// in every thread (main blocks them before any thread starts) and read from
// a descriptor: no handler runs for them, so none is lost to a thread that
// is ending or busy.  kvwm_signal_fd sets sig's disposition (handler and
// sa_flags), blocks sig in the calling thread too and returns a
// close-on-exec signalfd for it, or -1 (said on stderr).
int kvwm_signal_fd(int sig, void (*handler)(int), int flags);
// Waits until sig is pending on fd and takes it (several of one kind that
// came together are one); false when the descriptor fails.
bool kvwm_signal_wait(int fd);

// Async-signal-safe helpers for signal handlers and forked children.
void kvwm_safe_write(int fd, const char *text);
// Writes the decimal form of v into buf (at least 24 bytes); returns buf.
char *kvwm_safe_itoa(long v, char *buf);

// Sends sig unless the process has ended (its descriptor says so) or
// /proc/<pid>/stat is missing or shows a zombie; the three formats (each
// taking the values named) are the caller's log lines: missing_fmt (pid) or
// NULL, kill_fmt (pid, sig), stat_fmt (stat text, printed with
// /tmp/kvwm_debug).  1 when nothing was sent, 0 when it was.
int kvwm_signal_if_alive(const KvPidRef &process, int sig, const char *missing_fmt,
                         const char *kill_fmt, const char *stat_fmt);

#endif
