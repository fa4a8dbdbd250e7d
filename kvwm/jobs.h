// Work that a thread hands off because it must not wait for it: a named
// thread of its own runs the jobs one after another, in the order they were
// posted.  The player's stops and starts run on one, the ending of processes
// that the X thread decided (kills of the task switch, a window's release)
// on another, so the D-Bus handlers and the X thread go on serving at once.
#ifndef KVWM_JOBS_H
#define KVWM_JOBS_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class KvJobThread {
public:
    // The thread (named `name`) starts with the first job.
    explicit KvJobThread(const char *name);
    KvJobThread(const KvJobThread &) = delete;
    KvJobThread &operator=(const KvJobThread &) = delete;

    // Queues a job and returns at once.
    void post(std::function<void()> job);

private:
    void run();

    const char *name_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;  // guarded by mu_
    bool started_ = false;                    // guarded by mu_
};

// The thread that ends processes for the X thread ("kvwmEnd").
KvJobThread &kvwm_end_jobs();

#endif
