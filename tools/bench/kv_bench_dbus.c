/* D-Bus floor and probe of tools/bench.sh, all through dbus-glib:
 *   kv_bench_dbus serve <payload>     a peer (com.korvane.kvbench /KvBench) whose
 *                                     kvtask_list replies the 9 strings of <payload>
 *                                     (NUL-separated) and whose kvtask_add replies 0
 *   kv_bench_dbus dump <payload>      writes kvwm's kvtask_list reply into <payload>
 *   kv_bench_dbus list kvwm|peer <n>  n calls of kvtask_list; median microseconds
 *   kv_bench_dbus add <n>             n kvtask_add round trips to the peer; total
 *                                     microseconds
 *   kv_bench_dbus waitname <name> <s> waits (on the bus's NameOwnerChanged signal,
 *                                     without polling) until <name> has an owner;
 *                                     exit 1 after <s> seconds */
#include <dbus/dbus-glib-bindings.h>
#include <dbus/dbus-glib.h>
#include <glib-object.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Serves, calls and times two D-Bus methods, with the mode taken from the first argument. The dump
   mode saves the nine strings of a live kvtask_list reply as a NUL-separated file, and serve loads
   such a file and answers with the same strings, so that list can time both services on equal
   data. The add mode times calls to the peer, which must already be serving, and waitname blocks
   until a bus name has an owner. The payload array has to be filled before the peer object is
   registered, since its list handler reads it on each call. */
#define FIELDS 9

/* The parent instance has to come first, because GObject casts between the two types by address. */
typedef struct {
    GObject parent;
} KvBenchPeer;
typedef struct {
    GObjectClass parent;
} KvBenchPeerClass;

GType kv_bench_peer_get_type(void);
G_DEFINE_TYPE(KvBenchPeer, kv_bench_peer, G_TYPE_OBJECT)

static char *g_payload[FIELDS];

/* The parameters follow the order on the wire: one integer, eight strings, then the reply. They
   are ignored, so a caller measures little beyond the round trip. TRUE tells dbus-glib to send the
   reply; FALSE would require error to be set. */
static gboolean kv_bench_peer_kvtask_add(KvBenchPeer *self, gint order, const char *a1,
                                         const char *a2, const char *a3, const char *a4,
                                         const char *a5, const char *a6, const char *a7,
                                         const char *a8, gint *ret, GError **error)
{
    *ret = 0;
    return TRUE;
}

/* dbus-glib frees the returned strings after replying, so each call hands out fresh copies and
   g_payload stays intact. Entries the payload file did not fill are NULL and go out as empty
   strings. */
static gboolean kv_bench_peer_kvtask_list(KvBenchPeer *self, char **o0, char **o1, char **o2,
                                          char **o3, char **o4, char **o5, char **o6, char **o7,
                                          char **o8, GError **error)
{
    char **outs[FIELDS] = {o0, o1, o2, o3, o4, o5, o6, o7, o8};
    for (int i = 0; i < FIELDS; i++)
        *outs[i] = g_strdup(g_payload[i] ? g_payload[i] : "");
    return TRUE;
}

#include "kv-bench-peer-glue.h"

static void kv_bench_peer_init(KvBenchPeer *self) {}
static void kv_bench_peer_class_init(KvBenchPeerClass *klass)
{
    /* Ties the D-Bus method table from the glue header to the class; this must happen before an
       instance is registered on the bus. The header is included below the handlers because its
       table refers to them. */
    dbus_g_object_type_install_info(kv_bench_peer_get_type(), &dbus_glib_kv_bench_peer_object_info);
}

static double now_us(void)
{
    return g_get_monotonic_time();
}

static int cmp(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    /* Compares instead of subtracting, since qsort wants an int and a double difference could be
       cut or overflow. */
    return x < y ? -1 : x > y;
}

/* Any name but "kvwm" selects the bench peer. No owner is needed yet: a service that is not there
   shows up as an error on the first call. */
static DBusGProxy *proxy_for(DBusGConnection *bus, const char *who)
{
    if (strcmp(who, "kvwm") == 0)
        return dbus_g_proxy_new_for_name(bus, "com.korvane.kvwm", "/KvWM", "com.korvane.kvwm");
    return dbus_g_proxy_new_for_name(bus, "com.korvane.kvbench", "/KvBench", "com.korvane.kvbench");
}

/* Blocks until the reply arrives. The first G_TYPE_INVALID ends the empty input list, the second
   ends the outputs. On success the caller owns the nine strings and frees them with g_free. */
static gboolean call_list(DBusGProxy *p, char **out)
{
    GError *err = NULL;
    gboolean ok =
        dbus_g_proxy_call(p, "kvtask_list", &err, G_TYPE_INVALID, G_TYPE_STRING, &out[0],
                          G_TYPE_STRING, &out[1], G_TYPE_STRING, &out[2], G_TYPE_STRING, &out[3],
                          G_TYPE_STRING, &out[4], G_TYPE_STRING, &out[5], G_TYPE_STRING, &out[6],
                          G_TYPE_STRING, &out[7], G_TYPE_STRING, &out[8], G_TYPE_INVALID);
    if (!ok) {
        fprintf(stderr, "kvtask_list: %s\n", err ? err->message : "failed");
        if (err)
            g_error_free(err);
    }
    return ok;
}

/* Global because the callback's user data already carries the main loop. */
static const char *g_wanted;

static void on_owner_changed(DBusGProxy *driver, const char *name, const char *old_owner,
                             const char *new_owner, gpointer loop)
{
    /* The signal comes for every name on the bus, and with an empty new owner when a name is given
       up, so both are filtered out. */
    if (strcmp(name, g_wanted) == 0 && new_owner && *new_owner)
        g_main_loop_quit(loop);
}

static gboolean on_deadline(gpointer loop)
{
    g_main_loop_quit(loop);
    /* Staying installed keeps the id valid, so g_source_remove in wait_name works whether the
       signal or the deadline ended the loop. */
    return TRUE; /* removed by the waiter */
}

static int wait_name(DBusGConnection *bus, const char *name, double seconds)
{
    GError *err = NULL;
    GMainLoop *loop = g_main_loop_new(NULL, FALSE);
    DBusGProxy *driver =
        dbus_g_proxy_new_for_name(bus, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS);
    g_wanted = name;
    /* The proxy must know the signal's three string arguments before a handler can be connected. */
    dbus_g_proxy_add_signal(driver, "NameOwnerChanged", G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                            G_TYPE_INVALID);
    dbus_g_proxy_connect_signal(driver, "NameOwnerChanged", G_CALLBACK(on_owner_changed), loop,
                                NULL);
    /* Subscribed first, then asked: an owner that came in between is seen. */
    gboolean has = FALSE;
    if (!org_freedesktop_DBus_name_has_owner(driver, name, &has, &err))
        return 1;
    if (has)
        return 0;
    /* Seconds become whole milliseconds: 2.5 gives 2500. */
    guint timer = g_timeout_add((guint)(seconds * 1000), on_deadline, loop);
    g_main_loop_run(loop);
    g_source_remove(timer);
    /* Both the signal and the deadline merely quit the loop, so the bus is asked again to tell
       success from time-out. */
    if (!org_freedesktop_DBus_name_has_owner(driver, name, &has, &err))
        return 1;
    return has ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    GError *err = NULL;
    DBusGConnection *bus = dbus_g_bus_get(DBUS_BUS_SESSION, &err);
    if (!bus) {
        fprintf(stderr, "no session bus: %s\n", err ? err->message : "");
        return 1;
    }
    const char *mode = argv[1];
    if (strcmp(mode, "waitname") == 0 && argc == 4)
        return wait_name(bus, argv[2], atof(argv[3]));
    if (strcmp(mode, "serve") == 0) {
        gchar *data = NULL;
        gsize len = 0;
        if (!g_file_get_contents(argv[2], &data, &len, NULL))
            return 1;
        /* For "ab", NUL, "c", NUL the length is 5: at moves from 0 to 3 to 5 and stops after two
           entries. g_file_get_contents adds a NUL past the end, so strlen stops even if the last
           string lacks its own. */
        const char *at = data;
        for (int i = 0; i < FIELDS && at < data + len; i++) {
            g_payload[i] = g_strdup(at);
            at += strlen(at) + 1;
        }
        KvBenchPeer *peer = g_object_new(kv_bench_peer_get_type(), NULL);
        /* Registered before the name is requested, so a client woken by the name's new owner finds
           the object in place. */
        dbus_g_connection_register_g_object(bus, "/KvBench", G_OBJECT(peer));
        DBusGProxy *driver =
            dbus_g_proxy_new_for_name(bus, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS);
        guint r = 0;
        if (!org_freedesktop_DBus_request_name(driver, "com.korvane.kvbench", 0, &r, &err))
            return 1;
        /* Nothing quits this loop; the peer serves until its process is ended. */
        g_main_loop_run(g_main_loop_new(NULL, FALSE));
        return 0;
    }
    if (strcmp(mode, "dump") == 0) {
        char *out[FIELDS] = {0};
        if (!call_list(proxy_for(bus, "kvwm"), out))
            return 1;
        FILE *f = fopen(argv[2], "w");
        if (!f)
            return 1;
        size_t total = 0;
        for (int i = 0; i < FIELDS; i++) {
            /* The extra byte writes the terminating NUL, which serve needs to separate the
               strings. The printed total leaves these out, so the file is 9 bytes longer than it
               says. */
            fwrite(out[i], 1, strlen(out[i]) + 1, f);
            total += strlen(out[i]);
        }
        fclose(f);
        printf("%zu\n", total);
        return 0;
    }
    if (strcmp(mode, "list") == 0 && argc == 4) {
        int n = atoi(argv[3]);
        /* The median below needs at least one sample. */
        if (n < 1)
            return 2;
        DBusGProxy *p = proxy_for(bus, argv[2]);
        double *t = calloc((size_t)n, sizeof *t);
        for (int i = 0; i < n; i++) {
            char *out[FIELDS] = {0};
            double a = now_us();
            if (!call_list(p, out))
                return 1;
            /* Taken before the strings are freed, so the clean-up is not part of the sample. */
            t[i] = now_us() - a;
            for (int k = 0; k < FIELDS; k++)
                g_free(out[k]);
        }
        qsort(t, (size_t)n, sizeof *t, cmp);
        /* For 5 samples this is t[2], the middle one; for 4 it is also t[2], the upper of the two
           middle ones. */
        printf("%.1f\n", t[n / 2]);
        return 0;
    }
    if (strcmp(mode, "add") == 0) {
        int n = atoi(argv[2]);
        DBusGProxy *p = proxy_for(bus, "peer");
        char big[2048];
        /* 200 characters and a NUL; passed three times below, this makes 600 bytes of text per
           call. */
        memset(big, 'x', 200);
        big[200] = '\0';
        double a = now_us();
        for (int i = 0; i < n; i++) {
            gint ret = 0;
            /* Each call waits for its reply, so the round trips run one after another and the
               total divided by n is their mean. */
            if (!dbus_g_proxy_call(p, "kvtask_add", &err, G_TYPE_INT, i, G_TYPE_STRING, "name",
                                   G_TYPE_STRING, big, G_TYPE_STRING, big, G_TYPE_STRING, big,
                                   G_TYPE_STRING, "desc", G_TYPE_STRING, "ctrl", G_TYPE_STRING, "",
                                   G_TYPE_STRING, "1", G_TYPE_INVALID, G_TYPE_INT, &ret,
                                   G_TYPE_INVALID))
                return 1;
        }
        printf("%.1f\n", now_us() - a);
        return 0;
    }
    return 2;
}
