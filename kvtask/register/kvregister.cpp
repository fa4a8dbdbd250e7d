// kvregister: one-shot tool that fills kvwm's tile registry from the tile
// descriptors of the installed packages.  Start reading at main(); the run
// itself is kv_register_all() in registration.cpp, the tile-order file is
// app_order.cpp and the tile pictures tile_icon.cpp.
#include "common/kv_paths.h"
#include "common/debug.h"
#include "common/proc.h"
#include "common/utf8.h"
#include "kvtask/register/registration.h"
#include "kvtask/register/tile_icon.h"

#include <dbus/dbus-glib.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char kBusName[] = "com.korvane.kvwm";
const char kObjectPath[] = "/KvWM";
const char kInterface[] = "com.korvane.kvwm";
const char kDebugFlag[] = KV_FLAG_KVTASK_DEBUG;
const char kTraceFlag[] = KV_FLAG_KVTASK_TRACE;

DBusGProxy *proxy = nullptr;

void print_call_error(GError *error)
{
    if (!error)
        return;
    if (error->domain == DBUS_GERROR && error->code == DBUS_GERROR_REMOTE_EXCEPTION)
        fprintf(stderr, "Caught remote method exception %s: %s\n", dbus_g_error_get_name(error),
                error->message);
    else
        fprintf(stderr, "Error: %s\n", error->message);
    g_error_free(error);
}

bool get_kvtask_num(int *count)
{
    GError *error = nullptr;
    gint n = 0;
    if (!dbus_g_proxy_call_with_timeout(proxy, "kvtask_num", KV_REG_NUM_TIMEOUT_MS, &error,
                                        G_TYPE_INVALID, G_TYPE_INT, &n, G_TYPE_INVALID)) {
        printf("failed to call com.korvane.kvwm.kvtask_num\n");
        print_call_error(error);
        *count = 0;
        return false;
    }
    *count = n;
    return true;
}

KvCallResult call_register(const char *method, const KvTaskFields &f, int timeout_ms)
{
    // libdbus refuses (aborts on) strings that are not valid UTF-8.
    std::string s[8] = {kv_utf8_clean(f.name), kv_utf8_clean(f.icon), kv_utf8_clean(f.envi),
                        kv_utf8_clean(f.exec), kv_utf8_clean(f.desc), kv_utf8_clean(f.ctrl),
                        kv_utf8_clean(f.exit), kv_utf8_clean(f.sort)};
    GError *error = nullptr;
    gint reply = 0;
    if (!dbus_g_proxy_call_with_timeout(
            proxy, method, timeout_ms, &error, G_TYPE_INT, f.order, G_TYPE_STRING, s[0].c_str(),
            G_TYPE_STRING, s[1].c_str(), G_TYPE_STRING, s[2].c_str(), G_TYPE_STRING, s[3].c_str(),
            G_TYPE_STRING, s[4].c_str(), G_TYPE_STRING, s[5].c_str(), G_TYPE_STRING, s[6].c_str(),
            G_TYPE_STRING, s[7].c_str(), G_TYPE_INVALID, G_TYPE_INT, &reply, G_TYPE_INVALID)) {
        print_call_error(error);
        return KV_CALL_NO_REPLY;
    }
    return reply == 1 ? KV_CALL_ACCEPTED : KV_CALL_REFUSED;
}

// Ends every kvregister and kvwm, this run last: kvwm loses its registry
// and the outside start-up registers again from the pruned tile order.
void restart_kvwm()
{
    fflush(stdout);
    fflush(stderr);
    kv_signal_by_name("kvregister", SIGKILL);
    kv_signal_by_name("kvwm", SIGKILL);
    kill(getpid(), SIGKILL);
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);

    GError *error = nullptr;
    DBusGConnection *bus = dbus_g_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        printf("Couldn't connect to session bus (register main) \n");
        if (error)
            g_error_free(error);
        return 0;
    }
    proxy = dbus_g_proxy_new_for_name(bus, kBusName, kObjectPath, kInterface);
    if (!proxy) {
        printf("Couldn't get proxy kvwm\n");
        dbus_g_connection_unref(bus);
        return 0;
    }
    kv_debug_init(kDebugFlag, kTraceFlag);

    KvRegisterRun run;
    int held = 0;
    if (get_kvtask_num(&held))
        run.kvwm_replied = true;
    if (held > 0) {
        printf("Don't need re-register, had app number=%d\n", held);
        g_object_unref(proxy);
        dbus_g_connection_unref(bus);
        return 0;
    }

    // The screen size is read here, on the main thread, once for the run.
    int screen_w = 0, screen_h = 0;
    getScreenSize(&screen_w, &screen_h);

    run.kvwm.num = get_kvtask_num;
    run.kvwm.add = [](const KvTaskFields &f, int timeout_ms) {
        return call_register("kvtask_add", f, timeout_ms);
    };
    run.kvwm.invisible_add = [](const KvTaskFields &f) {
        return call_register("kvtask_invisible_add", f, KV_REG_ADD_TIMEOUT_MS);
    };
    run.make_icon = [screen_w, screen_h](const std::string &picture) {
        generate_new_icon(picture.c_str(), screen_w, screen_h);
    };

    int restart = kv_register_all(&run);

    g_object_unref(proxy);
    proxy = nullptr;
    dbus_g_connection_unref(bus);

    if (restart)
        restart_kvwm();
    return 0;
}
