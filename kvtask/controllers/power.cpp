// Power actions (see power.h).
#include "kvtask/controllers/power.h"

#include <gtk/gtk.h>

#include "common/debug.h"
#include "common/proc.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/screens/layout.h"
#include "kvtask/service/children.h"

// ------------------------------------------------------------ plain logic
PowerAction power_action_for(const std::string &button)
{
    // Names must match in full and in case; anything else falls through to POWER_NOTHING.
    static const struct {
        const char *button;
        PowerAction action;
    } table[] = {
        {"poweroff", POWER_OFF},
        {"reboot", POWER_REBOOT},
        {"suspend", POWER_SUSPEND},
        {"return", POWER_RETURN},
    };
    for (const auto &row : table)
        if (button == row.button)
            return row.action;
    return POWER_NOTHING;
}

const char *power_command(PowerAction action)
{
    // The null result must not reach an argv, so callers pass only the two actions listed here, as
    // the shared case in on_click_powerSetting does.
    switch (action) {
    case POWER_OFF: return "poweroff";
    case POWER_REBOOT: return "reboot";
    default: return nullptr;
    }
}

bool power_suspend_step(int *count, bool *start_script)
{
    *start_script = *count == 0;
    // The old count is compared, then raised. Starting from 0, ticks one to three see 0, 1 and 2
    // and go on; the fourth sees 3 and stops. With a 2000 ms period the script starts at 2 s and
    // the timer ends at 8 s.
    if ((*count)++ < POWER_SUSPEND_LAST_TICK)
        return true;
    *count = 0;
    return false;
}

// ------------------------------------------------------------ launcher glue
static GtkWidget *window(const char *id)
{
    return layout_widget(g_task, id);
}

static void show(GtkWidget *w)
{
    if (w)
        gtk_widget_show_all(w);
}

static void hide(GtkWidget *w)
{
    if (w)
        gtk_widget_hide(w);
}

void on_click_powerSetting(KvWidget *self, int key, gpointer)
{
    KV_TRACE();
    if (key != KV_KEY_RETURN || !self || !self->name)
        return;
    const PowerAction action = power_action_for(self->name->str);
    switch (action) {
    case POWER_OFF:
    case POWER_REBOOT: {
        show(window("window_loading"));
        // The sleep and the wait below block the main loop, so the loading window has to be
        // painted and flushed to the X server now or it might not appear.
        gdk_window_process_all_updates();
        gdk_flush();
        g_usleep(POWER_SETTLE_MS * 1000);
        // The power window stays up while the appliance goes down.
        kv_run_argv({power_command(action)}, nullptr, POWER_COMMAND_WAIT_MS);
        break;
    }
    case POWER_SUSPEND: {
        GtkWidget *loading = window("window_loading");
        show(loading);
        // The count must be 0 before the first tick, because only a count of 0 starts the suspend
        // script.
        g_task->state.suspend_time = 0;
        g_timeout_add(POWER_SUSPEND_TICK_MS, exec_suspend, loading);
        break;
    }
    case POWER_RETURN: hide(window("window_poweroff")); break;
    case POWER_NOTHING: break;
    }
    // Focus goes back to the "powersetting" tile after every action, even an unknown button, and
    // for suspend this happens before the first tick.
    kvtask_focus_change_by_name(g_task, "powersetting");
}

gboolean exec_suspend(gpointer data)
{
    bool start_script = false;
    const bool keep = power_suspend_step(&g_task->state.suspend_time, &start_script);
    if (start_script)
        signals_spawn_background({POWER_SUSPEND_SCRIPT});
    // The windows stay up through the earlier ticks and are taken down together on the last one.
    // data may be null, which hide accepts.
    if (!keep) {
        hide(window("window_poweroff"));
        hide(static_cast<GtkWidget *>(data));
    }
    return keep ? TRUE : FALSE;
}

void on_click_volumeSetting(KvWidget *, int, gpointer)
{
    // The volume is applied when the focus arrives on a step.
}
