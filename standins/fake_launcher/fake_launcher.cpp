// fake_launcher: stands in for the running launcher in CGI page tests.
//
//   fake_launcher [--log FILE] [--ready-delay-ms N] [--no-restart]
//
// Starts two children named kvtask and kvwm (process name set with
// PR_SET_NAME) and starts each again when it dies, as kvwm and the outside
// start-up do for the real ones.  Each kvtask child touches
// /tmp/kvlumbra_ready N ms after its start (default 0).  Every event goes to
// the log, one line each (default /tmp/fake_launcher.log):
//   "<name> <pid> started reload=<0|1>"   (reload: /tmp/kvlumbra_reload_itself exists)
//   "<name> <pid> ready"                  (kvtask touched the ready flag)
//   "<name> <pid> SIGUSR1" / SIGUSR2 / SIGHUP / SIGTERM / SIGINT
//   "<name> <pid> died signal <n>" / "<name> <pid> exited <status>"
// SIGTERM or SIGINT to the supervisor ends it and its children.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kReadyFlag[] = "/tmp/kvlumbra_ready";
const char kReloadFlag[] = "/tmp/kvlumbra_reload_itself";
constexpr int kRespawnDelayMs = 100;

int g_log = -1;
char g_prefix[64];  // "<name> <pid> " of a child, for its handler
size_t g_prefix_len = 0;
volatile sig_atomic_t g_stop = 0;

void logLine(const std::string &s)
{
    std::string line = s + "\n";
    if (write(g_log, line.data(), line.size()) < 0) {
    }
}

void sleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "SIG?";
    }
}

// Child handler: one write of "<prefix><signal>\n".
void onChildSignal(int sig)
{
    char buf[96];
    size_t n = g_prefix_len;
    memcpy(buf, g_prefix, n);
    const char *name = signalName(sig);
    size_t k = strlen(name);
    memcpy(buf + n, name, k);
    n += k;
    buf[n++] = '\n';
    if (write(g_log, buf, n) < 0) {
    }
}

[[noreturn]] void runChild(const char *name, bool isLauncher, long readyDelayMs)
{
    prctl(PR_SET_NAME, name, 0, 0, 0);
    snprintf(g_prefix, sizeof(g_prefix), "%s %d ", name, static_cast<int>(getpid()));
    g_prefix_len = strlen(g_prefix);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onChildSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGHUP, SIGTERM, SIGINT})
        sigaction(sig, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    logLine(std::string(g_prefix) +
            "started reload=" + (access(kReloadFlag, F_OK) == 0 ? "1" : "0"));
    if (isLauncher) {
        if (readyDelayMs > 0)
            sleepMs(readyDelayMs);
        int fd = open(kReadyFlag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
        logLine(std::string(g_prefix) + "ready");
    }
    for (;;)
        pause();
}

pid_t spawn(const char *name, bool isLauncher, long readyDelayMs)
{
    pid_t pid = fork();
    if (pid == 0)
        runChild(name, isLauncher, readyDelayMs);
    return pid;
}

void onStop(int)
{
    g_stop = 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *logPath = "/tmp/fake_launcher.log";
    long readyDelayMs = 0;
    bool restart = true;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--log") && i + 1 < argc) {
            logPath = argv[++i];
        } else if (!strcmp(argv[i], "--ready-delay-ms") && i + 1 < argc) {
            readyDelayMs = strtol(argv[++i], nullptr, 10);
        } else if (!strcmp(argv[i], "--no-restart")) {
            restart = false;
        } else {
            fprintf(stderr,
                    "usage: fake_launcher [--log FILE] [--ready-delay-ms N] [--no-restart]\n");
            return 2;
        }
    }
    g_log = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_log < 0) {
        perror(logPath);
        return 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    pid_t launcher = spawn("kvtask", true, readyDelayMs);
    pid_t manager = spawn("kvwm", false, 0);
    while (!g_stop) {
        int status;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const char *name = pid == launcher ? "kvtask" : pid == manager ? "kvwm" : "?";
        char buf[96];
        if (WIFSIGNALED(status))
            snprintf(buf, sizeof(buf), "%s %d died signal %d", name, pid, WTERMSIG(status));
        else
            snprintf(buf, sizeof(buf), "%s %d exited %d", name, pid, WEXITSTATUS(status));
        logLine(buf);
        if (!restart || g_stop)
            continue;
        sleepMs(kRespawnDelayMs);
        if (pid == launcher)
            launcher = spawn("kvtask", true, readyDelayMs);
        if (pid == manager)
            manager = spawn("kvwm", false, 0);
    }
    for (pid_t p : {launcher, manager}) {
        if (p > 0)
            kill(p, SIGKILL);
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    return 0;
}
