// Test-only program for the system tests of the launcher's D-Bus service:
// creates the KvTask (which claims com.korvane.kvtask), sets its layout size
// from the screen like the launcher does, and runs the main loop until
// SIGTERM.  Never installed.
#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "common/debug.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"

static gboolean on_term(gpointer)
{
    gtk_main_quit();
    return FALSE;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "kvtask_bus_driver: no display\n");
        return 1;
    }
    kv_debug_init("/tmp/kvtask_debug", "/tmp/kvtask_trace");
    g_task = kvtask_new();
    GdkScreen *screen = gdk_screen_get_default();
    g_task->config_w = MAX(gdk_screen_get_width(screen), KV_MIN_SCREEN_W);
    g_task->config_h = MAX(gdk_screen_get_height(screen), KV_MIN_SCREEN_H);
    g_task->kvtask_invisible_num = get_kvtask_invisible_num();
    g_task->kvtask_num = get_kvtask_num();
    g_task->kvtask_first_order = get_kvtask_first_order();
    if (argc > 1)  // the control name of the last started tile
        g_strlcpy(g_task->kvtask_last_ctrl, argv[1], sizeof g_task->kvtask_last_ctrl);
    g_unix_signal_add(SIGTERM, on_term, nullptr);
    printf("kvtask_bus_driver ready\n");
    gtk_main();
    return 0;
}
