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

#include "kvtask/logic/input_logic.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/window_system.h"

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
