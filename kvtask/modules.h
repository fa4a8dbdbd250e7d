// The launcher's screen and watcher modules in one include, for the files
// that call into several of them (start-up, signals, input, launch).
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include "kvtask/kvtask.h"
#include "kvtask/netaddr.h"
#include "kvtask/power.h"
#include "kvtask/screensaver.h"
#include "kvtask/settings_apply.h"
#include "kvtask/settings_lists.h"
#include "kvtask/settings_panel.h"
#include "kvtask/settings_readers.h"
#include "kvtask/watcher.h"
#include "kvtask/window_system.h"
