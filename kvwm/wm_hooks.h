// kvwm's side of the window-manager core's hook table.
#ifndef KVWM_WM_HOOKS_H
#define KVWM_WM_HOOKS_H

#include "kvwm/kvwm.h"

// Fills the core's hook table with kvwm's hooks (argument 1 = obj) and
// registers it.  On the X thread, before wmcore_main.
void kvwm_register_wm_hooks(KvWM *obj);

// The thread "KvwmMain": registers the hooks for g_kvwm and runs the core;
// quits the main loop (data) when the core returns.
gpointer thread_wmcore(gpointer data);

#endif
