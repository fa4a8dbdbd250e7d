// D-Bus service com.korvane.kvtask at /KvTask: the handlers of the 13
// methods described in kvtask-service.xml.  Every handler replies; none
// returns a D-Bus error.  Strings returned are new copies that dbus-glib
// frees after sending, always valid UTF-8.
#include <cstdio>
#include <cstring>
#include <string>

#include <dbus/dbus-glib.h>
#include <dbus/dbus-glib-bindings.h>

#include "common/debug.h"
#include "common/utf8.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"
#include "kvtask/controllers/launch.h"
#include "kvtask/service/subscribers.h"
#include "kvtask/controllers/watcher.h"

extern "C" {
// These prototypes stand before the glue header is included, because its method table refers to
// the handlers by name. A changed argument list here has to match the XML, since the generated
// marshallers pass arguments by position.
gboolean kvtask_dbus_task_add(KvTask *self, const char *arg0, GError **error);
gboolean kvtask_dbus_task_remove(KvTask *self, const char *arg0, GError **error);
gboolean kvtask_dbus_task_top(KvTask *self, char **arg0, gint *arg1, GError **error);
gboolean kvtask_dbus_task_num(KvTask *self, gint *arg0, GError **error);
gboolean kvtask_dbus_task_status(KvTask *self, const char *arg0, gint *arg1, GError **error);
gboolean kvtask_dbus_task_list(KvTask *self, char **arg0, GError **error);
gboolean kvtask_dbus_task_info(KvTask *self, const char *arg0, char **arg1, GError **error);
gboolean kvtask_dbus_task_exec(KvTask *self, const char *arg0, GError **error);
gboolean kvtask_dbus_lumbra_exist(KvTask *self, gint *arg0, GError **error);
gboolean kvtask_dbus_lumbra_resolution(KvTask *self, char **arg0, GError **error);
gboolean kvtask_dbus_service_register(KvTask *self, const char *arg0, const char *arg1,
                                      const char *arg2, gint arg3, GError **error);
gboolean kvtask_dbus_lumbra_get_change_window(KvTask *self, gint arg0, GError **error);
gboolean kvtask_dbus_show_loading(KvTask *self, gint arg0, GError **error);
}

#include "kvtask-service-glue.h"

// The foreground name the watcher gives for the launcher and for nothing.
static const char KV_TOP_LAUNCHER[] = "kvlumbra";
// Size of the name buffer in task_top, terminator included, so at most 127 bytes of a name are
// kept.
static const int KV_TOP_NAME_LEN = 128;

// The cleaned temporary lives until the end of the full expression, so g_strdup copies it before
// it goes. Text after an embedded NUL is dropped, because the string is passed on as a C string.
static char *kv_dup_clean(const std::string &s)
{
    return g_strdup(kv_utf8_clean(s.c_str()).c_str());
}

gboolean kvtask_dbus_task_add(KvTask *, const char *, GError **)
{
    return TRUE;
}

gboolean kvtask_dbus_task_remove(KvTask *, const char *, GError **)
{
    return TRUE;
}

// Picks the answer in a fixed order: the launcher's own name wins, then a non-empty
// kvtask_last_ctrl, then the window name as found. With kvtask_last_ctrl "bar", a top window "foo"
// is answered as "bar", but "kvlumbra" stays "kvlumbra".
gboolean kvtask_dbus_task_top(KvTask *self, char **arg0, gint *arg1, GError **)
{
    // Held until the answer has been copied, as it may point straight into self. This is the
    // KvTask's own mutex, not the state's mutex that paging takes.
    g_mutex_lock(&self->mutex);
    char name[KV_TOP_NAME_LEN] = "";
    // The caller receives -99 when get_top_window leaves the pid untouched.
    int pid = -99;
    get_top_window(name, &pid);
    // Forces a terminator, so the strcmp below stays inside the buffer even if the name filled it
    // completely.
    name[KV_TOP_NAME_LEN - 1] = '\0';
    const char *answer = name;
    if (strcmp(name, KV_TOP_LAUNCHER) == 0)
        answer = KV_TOP_LAUNCHER;
    else if (self->kvtask_last_ctrl[0])
        answer = self->kvtask_last_ctrl;
    *arg0 = kv_dup_clean(answer);
    *arg1 = pid;
    KV_DEBUG("Dbus: task_top=%s\n", *arg0);
    g_mutex_unlock(&self->mutex);
    return TRUE;
}

gboolean kvtask_dbus_task_num(KvTask *self, gint *arg0, GError **)
{
    *arg0 = self->kvtask_num;
    KV_DEBUG("Dbus: task_num=%d\n", *arg0);
    return TRUE;
}

gboolean kvtask_dbus_task_status(KvTask *, const char *, gint *arg1, GError **)
{
    *arg1 = 0;
    return TRUE;
}

gboolean kvtask_dbus_task_list(KvTask *, char **arg0, GError **)
{
    // Zeroed first, so a tile that gets no name reads as an empty string in the list text.
    char bufs[KV_TILES_PER_PAGE][KV_NAME_BUF] = {};
    char *names[KV_TILES_PER_PAGE];
    for (int i = 0; i < KV_TILES_PER_PAGE; i++)
        names[i] = bufs[i];
    get_kvtask_names(names);
    *arg0 = kv_dup_clean(kv_task_list_text(names));
    KV_DEBUG("Dbus: task_list=%s\n", *arg0);
    return TRUE;
}

// Index of the first visible tile named `name` in cols, or -1.
static int kv_find_tile(KvTileColumns &cols, const char *name)
{
    // The match is exact and case-sensitive, and with duplicate names the lowest index wins. The
    // index is then used for the other columns of the same KvTileColumns.
    for (int i = 0; i < cols.count(); i++)
        if (strcmp(cols.name()[i], name) == 0)
            return i;
    return -1;
}

// Fetches a fresh list for each call and answers with the tile's description plus a newline:
// "Clock" becomes "Clock\n". An unknown name gives an empty string, not null, so the caller can
// tell it from a tile whose description is empty, which still yields "\n".
gboolean kvtask_dbus_task_info(KvTask *self, const char *arg0, char **arg1, GError **)
{
    KvTileColumns cols(self->kvtask_num);
    kvwm_fetch_list(false, cols);
    int i = kv_find_tile(cols, arg0 ? arg0 : "");
    std::string info = i >= 0 ? std::string(cols.desc()[i]) + "\n" : std::string();
    *arg1 = kv_dup_clean(info);
    KV_DEBUG("Dbus: task_info=%s\n", *arg1);
    return TRUE;
}

// The argument only selects a tile; the command text comes from that tile's exec column. An
// unknown name starts nothing and still gets a normal reply.
gboolean kvtask_dbus_task_exec(KvTask *self, const char *arg0, GError **)
{
    KvTileColumns cols(self->kvtask_num);
    kvwm_fetch_list(false, cols);
    int i = kv_find_tile(cols, arg0 ? arg0 : "");
    if (i < 0)
        return TRUE;
    // The tile's own exec line runs as the command line it is.
    std::string cmd = std::string(cols.exec()[i]) + " &";
    KV_DEBUG("Dbus: task_exec(%s)=%s\n", arg0, cmd.c_str());
    // The array borrows cmd's buffer, so cmd has to outlive the spawn call. The " &" added above
    // lets bash put the program in the background and exit at once: "xterm" runs as "xterm &".
    gchar *argv[] = {(gchar *)"/bin/bash", (gchar *)"-c", (gchar *)cmd.c_str(), nullptr};
    GError *err = nullptr;
    // Returns without waiting for the program. A failure here means bash itself could not be
    // started; a command that fails inside bash is not reported.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err)) {
        fprintf(stderr, "[DBUS-SRV] task_exec: %s\n", err->message);
        g_clear_error(&err);
    }
    return TRUE;
}

gboolean kvtask_dbus_lumbra_exist(KvTask *, gint *arg0, GError **)
{
    *arg0 = 1;
    KV_DEBUG("Dbus: lumbra_exist=%d\n", *arg0);
    return TRUE;
}

gboolean kvtask_dbus_lumbra_resolution(KvTask *self, char **arg0, GError **)
{
    *arg0 = g_strdup_printf("%dx%d", self->config_w, self->config_h);
    KV_DEBUG("Dbus: lumbra_resolution=%s\n", *arg0);
    return TRUE;
}

// The list notification for a new list subscriber goes out once the
// registration has been answered.
static gboolean kv_idle_detect_list(gpointer)
{
    // Returning FALSE afterwards removes the idle source, so each registration causes one run at
    // most.
    kvlumbra_detect_list();
    return FALSE;
}

// Null strings become empty ones before the check. A refused entry is only logged, so the caller
// sees the same reply either way.
gboolean kvtask_dbus_service_register(KvTask *, const char *arg0, const char *arg1,
                                      const char *arg2, gint arg3, GError **)
{
    std::string bus = arg0 ? arg0 : "", path = arg1 ? arg1 : "", method = arg2 ? arg2 : "";
    std::string why;
    if (!kv_register_check(bus, path, method, arg3, &why)) {
        // The refused text came from the caller and may hold invalid bytes, so it is cleaned
        // before it is printed.
        std::string shown = kv_utf8_clean(kv_register_format(bus, path, method, arg3).c_str(), 512);
        g_print("[DBUS-SRV] service_register refused (%s): %s\n", why.c_str(), shown.c_str());
        return TRUE;
    }
    std::string entry = kv_register_format(bus, path, method, arg3);
    KV_DEBUG("Dbus: service_register=%s\n", entry.c_str());
    // Both conditions count: the entry must have been accepted by register_file and must be of
    // type TASK_LIST. Other types get no notification from here.
    if (register_file((char *)"add", (char *)entry.c_str()) && arg3 == TASK_LIST)
        g_idle_add(kv_idle_detect_list, nullptr);
    return TRUE;
}

gboolean kvtask_dbus_lumbra_get_change_window(KvTask *obj, gint arg0, GError **)
{
    obj->state.CHANGE_WINDOW = arg0;
    return TRUE;
}

gboolean kvtask_dbus_show_loading(KvTask *, gint arg0, GError **)
{
    // A negative time would keep the loading window up for good.
    kvlumbra_show_loading(arg0 < 0 ? 0 : arg0);
    return TRUE;
}

// Puts the service on the session bus: method table, connection, bus name, then object. Each
// failure is logged and ends the set-up without stopping the launcher, which then runs without the
// object on the bus.
void kvtask_dbus_service_init(KvTask *task)
{
    // Has to come before the object is registered, since dbus-glib looks up the exported methods
    // through the type's info.
    dbus_g_object_type_install_info(KVTASK_TYPE, &dbus_glib_kvtask_dbus_object_info);
    GError *error = nullptr;
    DBusGConnection *conn = dbus_g_bus_get(DBUS_BUS_SESSION, &error);
    if (!conn) {
        fprintf(stderr, "[KVTASK] Couldn't connect to session bus (kvtask_new)\n");
        g_clear_error(&error);
        return;
    }
    DBusGProxy *driver =
        dbus_g_proxy_new_for_name(conn, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS);
    guint result = 0;
    // If the proxy is missing, error is still null; g_clear_error accepts that, so both failures
    // can share one branch.
    if (!driver ||
        !org_freedesktop_DBus_request_name(driver, KVTASK_BUS_NAME, 0, &result, &error)) {
        fprintf(stderr, "[KVTASK] Couldn't request dbus name kvtask\n");
        g_clear_error(&error);
    } else {
        // Reached only after the name request call succeeded, so a failed call leaves no object
        // exported.
        dbus_g_connection_register_g_object(conn, KVTASK_OBJECT_PATH, G_OBJECT(task));
    }
    if (driver)
        g_object_unref(driver);
    // The shared connection stays open for the service.
}
