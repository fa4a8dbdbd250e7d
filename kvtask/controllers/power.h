// Power actions of the launcher's power window: "poweroff", "reboot",
// "suspend" (through the appliance's suspend script, on a 2000 ms timer
// that closes the windows 8 s after the button) and "return".  The volume
// steps share the module: their activation does nothing, since the volume
// is applied when the focus arrives on a step.
#pragma once

#include <glib.h>

#include <string>

#include "kvtask/base/window_system.h"

#define POWER_SUSPEND_SCRIPT "/etc/init.d/sysdoze"

enum {
    POWER_SETTLE_MS = 1000,         // the loading window shows this long before poweroff/reboot
    POWER_COMMAND_WAIT_MS = 30000,  // poweroff and reboot are waited for at most this long
    POWER_SUSPEND_TICK_MS = 2000,   // the suspend timer's period
    POWER_SUSPEND_LAST_TICK = 3,    // the timer stops on the tick after this many
};

enum PowerAction {
    POWER_NOTHING = 0,
    POWER_OFF,
    POWER_REBOOT,
    POWER_SUSPEND,
    POWER_RETURN,
};

// ------------------------------------------------------------ plain logic
// What a button of the power window does.
PowerAction power_action_for(const std::string &button);
// The program run for POWER_OFF and POWER_REBOOT; NULL for the others.
const char *power_command(PowerAction action);
// One tick of the suspend timer: *start_script tells whether the suspend
// script starts now; returns whether the timer keeps running (FALSE after
// the fourth tick, which also sets the count back to 0).
bool power_suspend_step(int *suspend_time, bool *start_script);

// ------------------------------------------------------------ launcher glue
// OnClickCallback of "return", "poweroff", "suspend" and "reboot".
void on_click_powerSetting(KvWidget *self, int key, gpointer p);
// The suspend timer (data: window_loading).
gboolean exec_suspend(gpointer data);
// OnClickCallback of "volume_off" and the volume steps: nothing.
void on_click_volumeSetting(KvWidget *self, int key, gpointer p);
