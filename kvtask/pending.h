// Entry points of launcher modules that the start-up and the screens call
// but that are not written yet: the foreground watcher and its 500 ms tick,
// the pointer and overscan helpers, the power and settings actions, the
// network-address lookup, the screensaver window and the settings panel.
//
// pending.cpp holds placeholder bodies so that the launcher links and runs;
// each one says on standard output, once, that its module is missing.  When
// a module is written, its real definitions replace the matching bodies in
// pending.cpp (delete them there) and its declarations move to its own
// header.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include "kvtask/kvtask.h"
#include "kvtask/window_system.h"

// ------------------------------------------------------------ foreground watcher
// Overscan fraction: percent of app_conf/cropping / 100 (0 when not set).
extern float CROPPING;
// An app was just started and the watcher waits for it (set by the launch,
// cleared by the watcher).
extern int g_on_click_start_flag;

// The 500 ms tick (repeating GLib timer callback; data unused; TRUE).
gboolean info_register_service(gpointer data);
// Puts the pointer at (x, y).
void kvtask_move_cursor(int x, int y);
// TRUE: parks the pointer at the middle of the right edge and ignores
// pointer motion for 2 s; FALSE: stops ignoring it.
void kvtask_hide_cursor(gboolean hide);
// Reads app_conf/cropping into CROPPING and passes it to kvwm; TRUE.
gboolean get_cropping_setting(void);
// The VM-tile hide value of app_conf/vmhost (1 hidden, 0 shown).
int get_vmhost_hide(void);
// Restarts the launcher and kvwm.
void reload_kvlumbra(void);
// TRUE when an app other than the launcher runs.
gboolean check_app_running(void);

// Idle counters, counted in ticks.
void set_screensaver_idle_time(int ticks);
int get_screensaver_idle_time(void);
void set_hide_app_idle_time(int ticks);
int get_hide_app_idle_time(void);
void set_hide_volume_idle_time(int ticks);
int get_hide_volume_idle_time(void);
// While set, the input handlers ignore pointer motion.
void set_ignore_move_cur_event(gboolean ignore);
gboolean get_ignore_move_cur_event(void);

// get_top_window() and kvlumbra_detect_list() are declared in kvtask.h.

// ------------------------------------------------------------ power and settings actions
void on_click_powerSetting(KvWidget *self, int key, gpointer p);
void on_click_volumeSetting(KvWidget *self, int key, gpointer p);
void on_click_lumbraSetting(KvWidget *self, int key, gpointer p);
// Selects the state and action choice boxes of the VM page for a machine.
void do_vm_name_mapping_action(char *name);

// ------------------------------------------------------------ network address
// Address of the interface with a default gateway into nas_ip (16 bytes);
// left as it was when there is none.
void get_nas_ip(char *nas_ip);

// ------------------------------------------------------------ screensaver window
void layout_init_screensaver_panel(KvTask *task);

// ------------------------------------------------------------ settings panel
// Name of the settings page built last (128 bytes); also used by the volume
// bar to skip repeated redraws of one step.
extern char g_last_settings[128];
void layout_init_settings_panel(KvTask *task);
gboolean widgets_settings(KvTask *task);
// One-shot timer callback: empties g_last_settings; FALSE.
gboolean double_get(gpointer data);
// Copies g_last_settings into item (at least 128 bytes).
void get_select_item(char *item);
