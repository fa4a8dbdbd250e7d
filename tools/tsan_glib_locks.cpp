// Linked into kvwm in the ThreadSanitizer build only (CMake KV_TSAN).
// GLib's mutexes are futexes inside an uninstrumented library, so
// ThreadSanitizer never sees them taken and reports every access they guard
// as a race.  These wrappers run GLib's own functions and tell
// ThreadSanitizer about each acquire and release.
#include <dlfcn.h>
#include <glib.h>
#include <sanitizer/tsan_interface.h>

namespace {

template <typename F>
F glib(const char *name)
{
    F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    if (!f)
        g_error("tsan_glib_locks: no %s in GLib", name);
    return f;
}

}  // namespace

extern "C" {

void g_mutex_lock(GMutex *m)
{
    static const auto real = glib<void (*)(GMutex *)>("g_mutex_lock");
    real(m);
    __tsan_acquire(m);
}

gboolean g_mutex_trylock(GMutex *m)
{
    static const auto real = glib<gboolean (*)(GMutex *)>("g_mutex_trylock");
    gboolean got = real(m);
    if (got)
        __tsan_acquire(m);
    return got;
}

void g_mutex_unlock(GMutex *m)
{
    static const auto real = glib<void (*)(GMutex *)>("g_mutex_unlock");
    __tsan_release(m);
    real(m);
}

void g_rec_mutex_lock(GRecMutex *m)
{
    static const auto real = glib<void (*)(GRecMutex *)>("g_rec_mutex_lock");
    real(m);
    __tsan_acquire(m);
}

gboolean g_rec_mutex_trylock(GRecMutex *m)
{
    static const auto real = glib<gboolean (*)(GRecMutex *)>("g_rec_mutex_trylock");
    gboolean got = real(m);
    if (got)
        __tsan_acquire(m);
    return got;
}

void g_rec_mutex_unlock(GRecMutex *m)
{
    static const auto real = glib<void (*)(GRecMutex *)>("g_rec_mutex_unlock");
    __tsan_release(m);
    real(m);
}

void g_cond_wait(GCond *c, GMutex *m)
{
    static const auto real = glib<void (*)(GCond *, GMutex *)>("g_cond_wait");
    __tsan_release(m);
    real(c, m);
    __tsan_acquire(m);
}

gboolean g_cond_wait_until(GCond *c, GMutex *m, gint64 end_time)
{
    static const auto real = glib<gboolean (*)(GCond *, GMutex *, gint64)>("g_cond_wait_until");
    __tsan_release(m);
    gboolean r = real(c, m, end_time);
    __tsan_acquire(m);
    return r;
}

}  // extern "C"
