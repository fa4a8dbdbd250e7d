// The launcher's overlay windows: the power menu (window_poweroff), the
// volume banner (window_volume) with its 20 steps and mute position, the
// loading window, the black loading window and the plain black window.
// All are built hidden at start-up (called by kvtask_layout); the volume
// bar turns focus moves into volume changes through the outside volume.cgi.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include <string>

#include "common/kv_paths.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/window_system.h"

#define WINDOWS_VOLUME_FILE KV_APP_CONF "/volume"
#define WINDOWS_MUTE_FLAG   KV_FLAG_MUTE

enum {
    WINDOWS_VOLUME_STEPS = 20,  // each step is 5 % of the volume
    WINDOWS_VOLUME_PER_STEP = 5,
    WINDOWS_VOLUME_BAR_H = 210,     // banner height for a 1920 wide screen
    WINDOWS_REPEAT_GUARD_MS = 100,  // repeated exposes of one step act once
};

// ------------------------------------------------------------ pure rules
// Volume from the file's content: the last line counts; empty content 0.
int windows_parse_volume(const std::string &content, bool file_exists);
// Focused item when the bar opens: "volume_off" when muted or 0, else
// "volStep_<ceil(volume / 5)>".
std::string windows_volume_focus(int volume, bool muted);
// Whether a volume item draws its own picture.  The mute position shares its
// place with the speaker pictures (Volume.png, Mute.png), so its picture
// shows only while it stands for the state: focused (volume 0) and not
// muted; otherwise the speaker picture of the state is the only one there.
bool windows_volume_item_drawn(const std::string &name, bool focused, bool muted);
// Height of the volume banner: W * 210 / 1920, from the width.
int windows_volume_bar_height(int screen_w);

// ------------------------------------------------------------ windows
void layout_init_loading_panel(KvTask *task);
void layout_init_black_loading_panel(KvTask *task);
void layout_init_black_panel(KvTask *task);
void layout_init_poweroff_panel(KvTask *task);
void layout_init_volume_panel(KvTask *task);
gboolean widgets_poweroff(KvTask *task);
gboolean widgets_volume(KvTask *task);
// Moves the four power labels just off the visible area.
void clear_power_label(void);
// Shows the volume banner focused on the current volume.
void show_volume_bar(KvTask *task);
// Reads app_conf/volume into the state's volume_value; prints it; TRUE.
gboolean get_volume_setting(void);
// volume.cgi --act set --volume <vol> in the background; 1.
int apply_volume_cgi(int vol);
// volume.cgi --act set_volume_up (up != 0) or set_volume_down; 1.
int volume_up_down_cgi(int up);

extern "C" {
gboolean on_image_button_expose2(GtkWidget *widget, GdkEventExpose *event, gpointer data);
gboolean on_image_button_expose4(GtkWidget *widget, GdkEventExpose *event, gpointer data);
}
