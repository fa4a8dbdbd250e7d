// Processes kvwm has begun to end, told apart from the other children.
//
// A victim is fixed when its ending is planned: its pid, a process
// descriptor that names that process for good (a signal sent later through
// it never reaches a process that got the pid since), and, for a child of
// ours whose end a switch caused, a claim.  The SIGCHLD sweep reaps every
// child at once, victims included, so no child's death waits for another
// process's ending; a claimed child's death counts as caused by the claim's
// switch, and the switch that follows it keeps that switch's alarm
// generation (it cancels no shutdown alarm armed after the cause).
//
// Every ending holds a KvEndingGuard from the moment it is planned to its
// last signal; kvwm's end waits for them (kvwm_endings_wait), so no ending
// it began is left half done.
#ifndef KVWM_ENDINGS_H
#define KVWM_ENDINGS_H

#include <sys/types.h>

#include <memory>

#include "common/proc.h"
#include "kvwm/common.h"

// Longest wait for a victim just sent SIGKILL to end and be reaped.
constexpr int KVWM_REAP_WAIT_MS = 2000;

// Counts one ending under way for its lifetime.
class KvEndingGuard {
public:
    KvEndingGuard();
    ~KvEndingGuard();
    KvEndingGuard(const KvEndingGuard &) = delete;
    KvEndingGuard &operator=(const KvEndingGuard &) = delete;
};
// Waits up to timeout_ms until no ending is under way; false on timeout.
bool kvwm_endings_wait(int timeout_ms);

// A claim on one of our children (see above); released with its last copy.
class KvChildClaim;

struct KvVictim {
    pid_t pid = 0;
    std::shared_ptr<KvPidFd> fd;          // names the process (fd->get() may be -1)
    std::shared_ptr<KvChildClaim> claim;  // set for a claimed child of ours
    KvPidRef ref() const { return KvPidRef{pid, fd ? fd->get() : -1}; }
};

// The victim `pid` as it is now; call while the pid is known to name the
// process (a recorded child: under the KvWM mutex).  With `cause_alarm_gen`
// a child of ours (not reaped yet) is claimed for the switch decided with
// that alarm generation.
KvVictim kvwm_victim(pid_t pid, const unsigned long *cause_alarm_gen);

// Waits up to timeout_ms for a claimed victim to end and be reaped, reaping
// it here when the sweep has not.  True with *status once it is reaped;
// *reaped_here tells that this call reaped it (its caller then runs the
// dead-child handling the sweep did not).
bool kvwm_victim_reaped(const KvVictim &victim, int timeout_ms, int *status, bool *reaped_here);

// What one reap found (kvwm_reap).
struct KvReaped {
    pid_t pid;                // > 0 reaped, 0 none ended, -1 error (errno)
    int status;               // wait status
    bool claimed;             // a claimed victim
    unsigned long cause_gen;  // its claim's alarm generation
};
// waitpid(pid, WNOHANG) (pid -1: any child), noting a claimed child's end
// for its claim.  Every reaping of kvwm goes through here.
KvReaped kvwm_reap(pid_t pid);

#endif
