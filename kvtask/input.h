// Remote-control input of the launcher: the event handlers of its eight
// windows and of the widgets' event boxes, the pointer-motion filter that
// resets the idle counters, focus moves along the KvWidget graph, and the
// click callbacks of the page arrows, page dots, filter tabs and settings
// rows.  Paging and filtering go through kvwm and relay out the home screen.
//
// Tile activations (launch.h) and paging share one lock (the state's
// mutex) and one repeat guard (its last_cmd).
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include "kvtask/kvtask.h"
#include "kvtask/window_system.h"

// GDK key values the handlers act on.
enum {
    KV_KEY_RETURN = 0xff0d,
    KV_KEY_ESCAPE = 0xff1b,
    KV_KEY_LEFT = 0xff51,
    KV_KEY_UP = 0xff52,
    KV_KEY_RIGHT = 0xff53,
    KV_KEY_DOWN = 0xff54,
    KV_KEY_VOLUME_DOWN = 0x62,  // b
    KV_KEY_MUTE = 0x6d,         // m
    KV_KEY_VOLUME_UP = 0x6e,    // n
    KV_KEY_QUIT = 0x71,         // q
};

enum {
    INPUT_PAGING_GUARD_MS = 500,   // a paging action holds the guard this long
    INPUT_PAGE_AMOUNT = 12,        // one arrow press rotates one whole page
    INPUT_MOTION_JITTER = 4,       // pointer moves of up to this many pixels do not count
    INPUT_RESTORE_POSITION = 6,    // tile focused when a key comes with no focus
    INPUT_VOLUME_CLOSED_IDLE = 2,  // volume idle count after an arrow closed the bar
};

// Paging actions of do_click_action.
enum { INPUT_ACTION_ARROW = 0, INPUT_ACTION_PAGE = 1, INPUT_ACTION_FILTER = 2 };

// ------------------------------------------------------------ plain logic
// With st.mutex held: FALSE when the guard st.last_cmd already holds `name`
// (the same widget was just activated); else stores it and returns TRUE.
gboolean input_guard_claim(KvLauncherState &st, const char *name);
// One-shot timer (data: the KvLauncherState): empties the guard; returns FALSE.
gboolean reset_cmd(gpointer data);

// Does a pointer move by (dx, dy) on a W x H screen count as a movement?
// Jitter of up to 4 pixels and jumps of a third of the screen do not.
bool input_motion_counts(int dx, int dy, int screen_w, int screen_h);
// Selection after Return on a choice box of `count` items: one step right
// (or left), wrapping at both ends; -1 when the box is empty.
int input_combo_step(int index, int count, bool right);
// The number after a prefix ("page_3" -> 3); -1 when the name does not
// begin with the prefix or no digits follow.
int input_number_after(const char *name, const char *prefix);

// Pointer handling of one widget's event box: the data of on_eventbox.
struct KvEventBinding {
    KvTask *task;
    KvWidget *widget;
};

// ------------------------------------------------------------ set-up
// Connects the windows' "event" signals and every widget's event box.
void kvtask_event_init(KvTask *task);

// ------------------------------------------------------------ window handlers
// GTK "event" handlers; data is the KvTask.  All return FALSE.
extern "C" {
gboolean on_event(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_poweroff_event(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_settings_event(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_volume_event(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_screensaver_event(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_event_loading(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_event_black_loading(GtkWidget *widget, GdkEvent *event, gpointer data);
gboolean on_event_black(GtkWidget *widget, GdkEvent *event, gpointer data);
// Pointer on a widget's event box; data is its binding {task, widget}.
gboolean on_eventbox(GtkWidget *widget, GdkEvent *event, gpointer data);
}

// ------------------------------------------------------------ click callbacks
void on_click_backward_forward(KvWidget *self, int key, gpointer data);
void on_click_page(KvWidget *self, int key, gpointer data);
void on_click_filter(KvWidget *self, int key, gpointer data);
void on_click_setting_cycle(KvWidget *self, int key, gpointer data);
void on_click_togglebutton(KvWidget *self, int key, gpointer data);

// Paging (action 0), page choice (1) or filter (2) on Return.
void do_click_action(KvWidget *self, int key, int action);
