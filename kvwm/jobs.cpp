/*
 * A mutex-guarded queue feeds one detached thread, which the first post starts and which loops
 * without an exit, so a KvJobThread must outlive it.
 */
#include "kvwm/jobs.h"

#include <glib.h>

KvJobThread::KvJobThread(const char *name) : name_(name) {}

void KvJobThread::post(std::function<void()> job)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        jobs_.push_back(std::move(job));
        // Tested and set under one lock, so only one of several first posters creates the thread.
        start = !started_;
        started_ = true;
    }
    // Not lost if the thread isn't waiting yet: run() checks the queue before it sleeps.
    cv_.notify_one();
    if (start) {
        GThread *t = g_thread_new(
            name_,
            [](gpointer self) -> gpointer {
                static_cast<KvJobThread *>(self)->run();
                return nullptr;
            },
            this);
        g_thread_unref(t);
    }
}

void KvJobThread::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with mu_ released, so a long job holds up no poster and a job may itself post.
        job();
    }
}

KvJobThread &kvwm_end_jobs()
{
    // Never destroyed: its thread runs until the process ends.
    static KvJobThread *jobs = new KvJobThread("kvwmEnd");
    return *jobs;
}
