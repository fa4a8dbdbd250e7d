#include "kvwm/endings.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>

// Pause between looks at a claimed child when no descriptor tells its end.
static const int KVWM_REAP_POLL_MS = 10;

// ------------------------------------------------------------ endings under way

namespace {
std::mutex s_endings_mu;
std::condition_variable s_endings_cv;
int s_endings = 0;  // guarded by s_endings_mu
}  // namespace

KvEndingGuard::KvEndingGuard()
{
    std::lock_guard<std::mutex> lock(s_endings_mu);
    ++s_endings;
}

KvEndingGuard::~KvEndingGuard()
{
    std::lock_guard<std::mutex> lock(s_endings_mu);
    --s_endings;
    s_endings_cv.notify_all();
}

bool kvwm_endings_wait(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(s_endings_mu);
    return s_endings_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [] { return s_endings == 0; });
}

// ------------------------------------------------------------ claims

namespace {

struct ClaimEntry {
    int holders = 0;
    bool reaped = false;
    int status = 0;
    unsigned long cause_gen = ULONG_MAX;  // the lowest of its holders' causes
};

// Every reaping takes s_claims_mu around its waitpid, so a claim made under
// it on a child not reaped yet holds that very process until it is reaped.
std::mutex s_claims_mu;
std::condition_variable s_claims_cv;
std::map<pid_t, ClaimEntry> s_claims;  // guarded by s_claims_mu

}  // namespace

class KvChildClaim {
public:
    explicit KvChildClaim(pid_t pid) : pid_(pid) {}
    ~KvChildClaim()
    {
        std::lock_guard<std::mutex> lock(s_claims_mu);
        auto it = s_claims.find(pid_);
        if (it != s_claims.end() && --it->second.holders <= 0)
            s_claims.erase(it);
    }
    KvChildClaim(const KvChildClaim &) = delete;
    KvChildClaim &operator=(const KvChildClaim &) = delete;

private:
    pid_t pid_;
};

KvVictim kvwm_victim(pid_t pid, const unsigned long *cause_alarm_gen)
{
    KvVictim v;
    v.pid = pid;
    if (!kvwm_pid_signallable(pid))
        return v;
    std::lock_guard<std::mutex> lock(s_claims_mu);
    // Opened under the lock: while the pid is still our child after it,
    // no reaping came between, and the descriptor names that child.
    v.fd = std::make_shared<KvPidFd>(pid);
    if (!cause_alarm_gen || !kvwm_is_own_child(pid))
        return v;
    ClaimEntry &e = s_claims[pid];
    // An entry already reaped belongs to an earlier process of that pid.
    if (e.reaped)
        return v;
    ++e.holders;
    e.cause_gen = std::min(e.cause_gen, *cause_alarm_gen);
    v.claim = std::make_shared<KvChildClaim>(pid);
    return v;
}

// waitpid(pid, WNOHANG) with s_claims_mu held, noting a claimed child's end
// for its claim.
static KvReaped reap_locked(pid_t pid)
{
    KvReaped r = {0, 0, false, 0};
    do {
        r.pid = waitpid(pid, &r.status, WNOHANG);
    } while (r.pid < 0 && errno == EINTR);
    if (r.pid <= 0)
        return r;
    auto it = s_claims.find(r.pid);
    if (it != s_claims.end() && !it->second.reaped) {
        it->second.reaped = true;
        it->second.status = r.status;
        r.claimed = true;
        r.cause_gen = it->second.cause_gen;
        s_claims_cv.notify_all();
    }
    return r;
}

KvReaped kvwm_reap(pid_t pid)
{
    KvReaped r;
    int err;
    {
        std::lock_guard<std::mutex> lock(s_claims_mu);
        r = reap_locked(pid);
        err = errno;
    }
    errno = err;
    return r;
}

bool kvwm_victim_reaped(const KvVictim &v, int timeout_ms, int *status, bool *reaped_here)
{
    *reaped_here = false;
    if (!v.claim)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (v.fd && v.fd->get() >= 0)
        kv_pidfd_ended(v.fd->get(), timeout_ms);
    std::unique_lock<std::mutex> lock(s_claims_mu);
    for (;;) {
        auto it = s_claims.find(v.pid);
        if (it == s_claims.end())
            return false;
        if (it->second.reaped) {
            *status = it->second.status;
            return true;
        }
        KvReaped r = reap_locked(v.pid);
        if (r.pid == v.pid) {
            *status = r.status;
            *reaped_here = true;
            return true;
        }
        if (r.pid < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        s_claims_cv.wait_for(lock, std::chrono::milliseconds(KVWM_REAP_POLL_MS));
    }
}
