// The D-Bus service com.korvane.kvwm at /KvWM.  The method table comes from
// kvwm-dbus.xml through dbus-binding-tool; every handler answers TRUE and
// never sets an error.  Every string sent is valid UTF-8.
#include <dbus/dbus-glib-bindings.h>
#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus-glib.h>
#include <dbus/dbus.h>

#include <cstdio>
#include <ctime>

#include "common/utf8.h"
#include "kvwm/kvwm.h"
#include "kvwm/logic.h"

// Clients find the service by this name and the object by the path below, so both belong to the
// wire interface: changing either cuts off every client that uses the present ones.
#define KVWM_BUS_NAME    "com.korvane.kvwm"
#define KVWM_OBJECT_PATH "/KvWM"

using namespace kvwm_logic;

// The copy is made with g_strdup because dbus-glib releases a returned string with g_free once the
// reply is sent. Cleaning comes first, since libdbus does not accept a string argument that is not
// valid UTF-8.
static char *reply_string(const std::string &s)
{
    return g_strdup(kv_utf8_clean(s).c_str());
}

extern "C" {

// These declarations must stand before the glue header, whose generated method table takes the
// address of each handler. The table casts them to a generic callback type, so the compiler does
// not compare a signature with the XML: inputs, then outputs as pointers, then the GError, have to
// be kept in step by hand.
gboolean kvwm_obj_version(KvWM *obj, char **ret, GError **error);
gboolean kvwm_obj_windowlist(KvWM *obj, char **ret, GError **error);
gboolean kvwm_obj_childlist(KvWM *obj, char **ret, GError **error);
gboolean kvwm_obj_execute(KvWM *obj, const char *arg0, GError **error);
gboolean kvwm_obj_switch(KvWM *obj, const char *arg0, GError **error);
gboolean kvwm_obj_key_press(KvWM *obj, gint arg0, GError **error);
gboolean kvwm_obj_player_is_visible(KvWM *obj, gint *arg0, GError **error);
gboolean kvwm_obj_player_visible(KvWM *obj, gint arg0, GError **error);
gboolean kvwm_obj_check_shutdown(KvWM *obj, gint arg0, const char *arg1, GError **error);
gboolean kvwm_obj_player_exit_code_set(KvWM *obj, gint arg0, GError **error);
gboolean kvwm_obj_player_exit_code_get(KvWM *obj, gint *ret, GError **error);
gboolean kvwm_obj_boxee_busy(KvWM *obj, GError **error);
gboolean kvwm_obj_player_status(KvWM *obj, gint *arg0, gint *arg1, GError **error);
gboolean kvwm_obj_kvtask_invisible_add(KvWM *obj, gint arg0, const char *arg1, const char *arg2,
                                       const char *arg3, const char *arg4, const char *arg5,
                                       const char *arg6, const char *arg7, const char *arg8,
                                       gint *arg9, GError **error);
gboolean kvwm_obj_kvtask_add(KvWM *obj, gint arg0, const char *arg1, const char *arg2,
                             const char *arg3, const char *arg4, const char *arg5, const char *arg6,
                             const char *arg7, const char *arg8, gint *arg9, GError **error);
gboolean kvwm_obj_kvtask_remove(KvWM *obj, gint arg0, GError **error);
gboolean kvwm_obj_kvtask_names(KvWM *obj, char **arg0, GError **error);
gboolean kvwm_obj_kvtask_invisible_list(KvWM *obj, char **arg0, char **arg1, char **arg2,
                                        char **arg3, char **arg4, char **arg5, char **arg6,
                                        char **arg7, char **arg8, GError **error);
gboolean kvwm_obj_kvtask_list(KvWM *obj, char **arg0, char **arg1, char **arg2, char **arg3,
                              char **arg4, char **arg5, char **arg6, char **arg7, char **arg8,
                              GError **error);
gboolean kvwm_obj_kvtask_invisible_num(KvWM *obj, gint *arg0, GError **error);
gboolean kvwm_obj_kvtask_num(KvWM *obj, gint *arg0, GError **error);
gboolean kvwm_obj_kvtask_switch(KvWM *obj, const char *arg0, gint arg1, GError **error);
gboolean kvwm_obj_kvtask_switch2page(KvWM *obj, gint arg0, GError **error);
gboolean kvwm_obj_kvtask_sort_by(KvWM *obj, gint arg0, GError **error);
gboolean kvwm_obj_kvtask_first_order(KvWM *obj, gint *arg0, GError **error);
gboolean kvwm_obj_change_cropping(KvWM *obj, const char *arg0, GError **error);

}  // extern "C"

#include "kvwm-dbus-glue.h"

extern "C" {

// Even this constant is duplicated, because the caller frees the returned string; a pointer to the
// literal itself would end up in g_free.
gboolean kvwm_obj_version(KvWM *, char **ret, GError **)
{
    *ret = g_strdup("0.1");
    return TRUE;
}

// The reply has one "name:pid" line per window: a window "boxee" of process 812 gives "boxee:812"
// and a newline, and no windows give an empty string. A name may itself hold a colon, so the pid
// is what follows the last one.
gboolean kvwm_obj_windowlist(KvWM *obj, char **ret, GError **)
{
    std::string out;
    kvwm_snapshot_windows(obj, [&](const KvXWindow &w) {
        out += std::string(w.name->str) + ":" + std::to_string(w.pid) + "\n";
    });
    *ret = reply_string(out);
    return TRUE;
}

// Here the pid comes first and a space separates, as in "812 boxee", so the name is all that
// follows the first space, even when it has spaces of its own.
gboolean kvwm_obj_childlist(KvWM *obj, char **ret, GError **)
{
    std::string out;
    kvwm_snapshot_childs(
        obj, [&](const KvChild &c) { out += std::to_string(c.pid) + " " + c.name->str + "\n"; });
    *ret = reply_string(out);
    return TRUE;
}

// Answers before anything is started, so TRUE says only that the request was taken. A player start
// goes to the player-job queue, any other text to a short-lived thread running thread_execute.
gboolean kvwm_obj_execute(KvWM *obj, const char *arg0, GError **)
{
    if (execute_is_player_start(arg0)) {
        // The running player is stopped first, then this one starts: both
        // on the player-job thread, so the call answers at once.
        obj->player_exit_code = KVWM_PLAYER_EXIT_LAUNCHED;
        obj->player_last_launch_time = (long long)time(nullptr);
        // Queued last, so the exit code and launch time already describe the new start when the
        // job thread takes it up. The text is copied into the job, which runs after arg0 may be
        // gone.
        kvwm_stop_player_then(obj, arg0);
        return TRUE;
    }
    // The message owns arg0 and may be released once this handler returns, while the thread can
    // still be running. The copy belongs to thread_execute, which frees it; when no thread could
    // be created it is freed here.
    char *copy = g_strdup(arg0 ? arg0 : "");
    GThread *t = g_thread_try_new("dbusExecute", thread_execute, copy, nullptr);
    // Dropping the handle does not stop the thread; it only means that nobody will join it.
    if (t)
        g_thread_unref(t);
    else
        g_free(copy);
    return TRUE;
}

gboolean kvwm_obj_switch(KvWM *obj, const char *arg0, GError **)
{
    const char *text = arg0 ? arg0 : "";
    KV_DEBUG("^^^^^^[dbus-service] %s: %s\n", __func__, kvwm_log_text(text).c_str());
    int task = switch_text_task(text);
    // Only the free task also replaces the last execution text, and it does so before the switch
    // is asked for.
    if (task == TASK_FREE)
        kvwm_set_last_execution(obj, "free");
    // Text that maps to no task changes nothing, yet the caller still gets TRUE.
    if (task != TASK_NONE)
        kvwm_task_switch(obj, task);
    return TRUE;
}

gboolean kvwm_obj_key_press(KvWM *obj, gint arg0, GError **)
{
    kvwm_key_press(obj, arg0);
    return TRUE;
}

gboolean kvwm_obj_player_is_visible(KvWM *obj, gint *arg0, GError **)
{
    *arg0 = kvwm_player_is_visible(obj);
    return TRUE;
}

gboolean kvwm_obj_player_visible(KvWM *obj, gint arg0, GError **)
{
    kvwm_player_visible(obj, arg0);
    return TRUE;
}

gboolean kvwm_obj_check_shutdown(KvWM *, gint arg0, const char *arg1, GError **)
{
    kvwm_alarm(arg0, arg1 ? arg1 : "");
    return TRUE;
}

gboolean kvwm_obj_player_exit_code_set(KvWM *obj, gint arg0, GError **)
{
    obj->player_exit_code = arg0;
    return TRUE;
}

// This getter has side effects. The exchange reads and resets in one step, so a code set by
// another thread is either returned now or kept for the next call, never lost between. A second
// call with no set or launch between returns KVWM_PLAYER_EXIT_NONE.
gboolean kvwm_obj_player_exit_code_get(KvWM *obj, gint *ret, GError **)
{
    // The code is read and reset here; the player's processes are ended on
    // the player-job thread.
    *ret = obj->player_exit_code.exchange(KVWM_PLAYER_EXIT_NONE);
    // Asked for whatever code was read. It shares one queue with the player starts of
    // kvwm_obj_execute, so a start requested earlier is carried out before this stop.
    kvwm_stop_player(obj);
    return TRUE;
}

gboolean kvwm_obj_boxee_busy(KvWM *obj, GError **)
{
    time_t now = time(nullptr);
    obj->boxee_last_ack_time = (long long)now;
    printf("kvwm_obj_boxee_busy: %ld\n", (long)now);
    return TRUE;
}

gboolean kvwm_obj_player_status(KvWM *obj, gint *arg0, gint *arg1, GError **)
{
    kvwm_player_status(obj, arg0, arg1);
    return TRUE;
}

// The KvWM argument goes unused in this and the other kvtask handlers: the task registry is
// reached through free functions, not through the object.
gboolean kvwm_obj_kvtask_invisible_add(KvWM *, gint arg0, const char *arg1, const char *arg2,
                                       const char *arg3, const char *arg4, const char *arg5,
                                       const char *arg6, const char *arg7, const char *arg8,
                                       gint *arg9, GError **)
{
    *arg9 = kvtask_invisible_register(arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8);
    return TRUE;
}

gboolean kvwm_obj_kvtask_add(KvWM *, gint arg0, const char *arg1, const char *arg2,
                             const char *arg3, const char *arg4, const char *arg5, const char *arg6,
                             const char *arg7, const char *arg8, gint *arg9, GError **)
{
    *arg9 = kvtask_register(arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8);
    return TRUE;
}

gboolean kvwm_obj_kvtask_remove(KvWM *, gint arg0, GError **)
{
    kvtask_remove_by_order(arg0);
    return TRUE;
}

gboolean kvwm_obj_kvtask_names(KvWM *, char **arg0, GError **)
{
    *arg0 = reply_string(kvtask_names_reply());
    return TRUE;
}

// The registry keeps its columns in reply form (valid UTF-8, built once
// per change): they are sent as they are.
static void list_reply(bool invisible, char **out[KVTASK_COLUMNS])
{
    // Fetched once for all columns, so that entry n of one column and entry n of another come from
    // the same state of the registry.
    KvTaskColumns cols = kvtask_registry().list_reply(invisible);
    // Each column gets its own allocation, as dbus-glib frees the returned strings one by one.
    for (int i = 0; i < KVTASK_COLUMNS; ++i)
        *out[i] = g_strdup(cols[i].c_str());
}

gboolean kvwm_obj_kvtask_invisible_list(KvWM *, char **arg0, char **arg1, char **arg2, char **arg3,
                                        char **arg4, char **arg5, char **arg6, char **arg7,
                                        char **arg8, GError **)
{
    // Column i goes to argument i, so the registry's column order is the reply order. The array
    // parameter of list_reply decays to a pointer and its length is not checked: a change of
    // KVTASK_COLUMNS needs this array, the one in kvwm_obj_kvtask_list and the XML changed too.
    char **out[9] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8};
    list_reply(true, out);
    return TRUE;
}

gboolean kvwm_obj_kvtask_list(KvWM *, char **arg0, char **arg1, char **arg2, char **arg3,
                              char **arg4, char **arg5, char **arg6, char **arg7, char **arg8,
                              GError **)
{
    char **out[9] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8};
    list_reply(false, out);
    return TRUE;
}

// Count and list are separate calls, so a task added or removed between them makes the two differ.
gboolean kvwm_obj_kvtask_invisible_num(KvWM *, gint *arg0, GError **)
{
    *arg0 = kvtask_count(true);
    return TRUE;
}

gboolean kvwm_obj_kvtask_num(KvWM *, gint *arg0, GError **)
{
    *arg0 = kvtask_count(false);
    return TRUE;
}

gboolean kvwm_obj_kvtask_switch(KvWM *, const char *arg0, gint arg1, GError **)
{
    kvtask_switch(arg0, arg1);
    return TRUE;
}

gboolean kvwm_obj_kvtask_switch2page(KvWM *, gint arg0, GError **)
{
    kvtask_switch2page(arg0);
    return TRUE;
}

gboolean kvwm_obj_kvtask_sort_by(KvWM *, gint arg0, GError **)
{
    kvtask_sort_by(arg0);
    return TRUE;
}

gboolean kvwm_obj_kvtask_first_order(KvWM *, gint *arg0, GError **)
{
    *arg0 = kvtask_first_order();
    return TRUE;
}

gboolean kvwm_obj_change_cropping(KvWM *, const char *arg0, GError **)
{
    // The overscan percent is accepted; kvwm has no use for it.
    KV_DEBUG("[DBUS-SRV] change_cropping: %s\n", kvwm_log_text(arg0).c_str());
    return TRUE;
}

}  // extern "C"

// Returns 0 once the object is registered, -1 without a session bus and -2 when the RequestName
// call fails; in both failures the object is not exported.
int dbus_service_init(KvWM *obj)
{
    KV_TRACE();
    // Has to come before the object is registered below, because dbus-glib finds the methods of an
    // object through the info installed for its type.
    dbus_g_object_type_install_info(KV_TYPE_WM, &dbus_glib_kvwm_obj_object_info);

    GError *error = nullptr;
    DBusGConnection *bus = dbus_g_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        KV_DEBUG("kvwm dbus:%s\n", error ? error->message : "");
        g_clear_error(&error);
        return -1;
    }
    // kvwm must outlive its session bus: it is the window manager.
    dbus_connection_set_exit_on_disconnect(dbus_g_connection_get_connection(bus), FALSE);

    // This proxy stands for the bus daemon itself, which hands out names; it is needed for the one
    // call and released on both paths.
    DBusGProxy *proxy =
        dbus_g_proxy_new_for_name(bus, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS);
    guint result = 0;
    // The arguments are type and value pairs up to the first G_TYPE_INVALID, then type and pointer
    // pairs for the reply up to the second. A missing terminator would make the call read past its
    // arguments.
    if (!dbus_g_proxy_call(proxy, "RequestName", &error, G_TYPE_STRING, KVWM_BUS_NAME, G_TYPE_UINT,
                           0u, G_TYPE_INVALID, G_TYPE_UINT, &result, G_TYPE_INVALID)) {
        KV_DEBUG("kvwm dbus:%s\n", error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(proxy);
        return -2;
    }
    g_object_unref(proxy);
    // From here on dbus-glib passes this same object to the handlers as their first argument.
    dbus_g_connection_register_g_object(bus, KVWM_OBJECT_PATH, G_OBJECT(obj));
    return 0;
}
