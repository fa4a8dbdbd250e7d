// What the screens' widgets do: the controllers' callbacks, handed to the
// screens in one table (KvTask.actions) that the start-up fills before the
// windows are built.  The screens only store these in the widgets they make
// or call them at the one point where the action belongs; they never name a
// controller themselves.  A member left NULL does nothing.
#pragma once

#include <glib.h>

#include "kvtask/base/window_system.h"

struct KvScreenActions {
    // ---- home screen
    OnClickCallback start;             // tiles, placeholders, power and settings buttons
    OnClickCallback backward_forward;  // page arrows
    OnClickCallback page;              // page dots
    OnClickCallback filter;            // filter tabs
    // ---- power window and volume bar
    OnClickCallback power_setting;   // return, poweroff, suspend, reboot
    OnClickCallback volume_setting;  // volume steps and the mute position
    // ---- settings panel
    OnClickCallback lumbra_setting;  // menu items, Exit and Apply
    OnClickCallback togglebutton;    // switch rows
    OnClickCallback setting_cycle;   // choice rows
    // Selects the VM page's state and action lists for a machine.
    void (*vm_mapping)(char *name);
    // ---- the layout and the volume bar
    // Reads the overscan setting once the description is loaded.
    gboolean (*read_cropping)(void);
    // Puts the pointer at (x, y).
    void (*move_cursor)(int x, int y);
};
