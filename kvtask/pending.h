// Entry points of launcher modules that the start-up and the screens call
// but that are not written yet: the screensaver window and the settings
// panel.  pending.cpp holds placeholder bodies so that the launcher links
// and runs; each says on standard output, once, that its module is missing.
// When a module is written, its definitions replace the matching bodies in
// pending.cpp (delete them there) and its declarations move to its header.
//
// The modules that were pending before and exist now are included here, so
// that the files that include this header keep their declarations.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include "kvtask/kvtask.h"
#include "kvtask/netaddr.h"
#include "kvtask/power.h"
#include "kvtask/settings_apply.h"
#include "kvtask/watcher.h"
#include "kvtask/window_system.h"

// ------------------------------------------------------------ screensaver window
void layout_init_screensaver_panel(KvTask *task);

// ------------------------------------------------------------ settings panel
// Name of the settings page built last (128 bytes); also used by the volume
// bar to skip repeated redraws of one step.
extern char g_last_settings[128];
void layout_init_settings_panel(KvTask *task);
gboolean widgets_settings(KvTask *task);
// Codes of the display-language and keyboard-layout choice lists, one
// (const char *) per item; NULL until the lists are filled.
extern GArray *g_language;
extern GArray *g_input;
// One-shot timer callback: empties g_last_settings; FALSE.
gboolean double_get(gpointer data);
// Copies g_last_settings into item (at least 128 bytes).
void get_select_item(char *item);
