// Entry points of launcher modules that were written after the files that
// call them.  Every such module exists now; its header is included here so
// that the files that include this header keep their declarations.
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
