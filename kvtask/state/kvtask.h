// The launcher's single object, KvTask: screen size used for all layout,
// tile counts read from kvwm, what is known of the last started app, the
// loaded interface description with its widget table and focus, and the run
// status.  It also carries the D-Bus service com.korvane.kvtask at /KvTask
// (dbus_service.cpp) and the subscriber registry app_conf/register.
// Start reading at kvtask_new() in kvtask.cpp.
#pragma once

#include <glib.h>
#include <glib-object.h>
#include <gtk/gtk.h>
#include <glade/glade.h>
#include <sys/types.h>

#include "kvtask/base/launcher_defs.h"
#include "kvtask/state/launcher_state.h"
#include "kvtask/base/screen_actions.h"
#include "kvtask/base/window_system.h"

// ---------------------------------------------------------------- records
typedef struct {
    gboolean supports_alpha;  // TRUE
    GHashTable *widgets;      // widget name -> KvWidget*; created empty by kvtask_new
                              // (keys not owned: use the record's own name->str)
    KvWidget *focused;        // widget with the remote's focus, NULL when none
} KvUi;

struct KvTask;
struct KvTaskClass;

enum { KV_LAST_FIELD = 2048 };

struct KvTask {
    GObject parent;
    pid_t pid;           // child whose end kills its process group; -1 when none
    int _status;         // TASK_STATUS
    int req_update;      // REQ_UPDATE
    int exit_status;     // status the launcher had when it was stopped
    int osd_hide_count;  // -1
    Coordinate mouse_invisible_position;
    GladeXML *xml;  // loaded interface description; NULL until loaded
    gboolean visible;
    KvUi ui;
    GdkCursor *cursor_original;
    GdkCursor *cursor;
    int config_x;
    int config_y;
    int config_w;  // layout size: the screen's, at least 640 x 480
    int config_h;
    int kvtask_invisible_num;  // hidden tiles in kvwm
    int kvtask_num;            // visible tiles in kvwm
    int kvtask_first_order;    // lowest order among the visible tiles
    char kvtask_last_name[KV_LAST_FIELD];
    char kvtask_last_exec[KV_LAST_FIELD];
    char kvtask_last_ctrl[KV_LAST_FIELD];
    char kvtask_last_exit[KV_LAST_FIELD];
    GMutex mutex;             // held while task_top answers
    KvLauncherState state;    // what the controllers and screens share
    KvScreenActions actions;  // the controllers' callbacks the screens use
};

struct KvTaskClass {
    GObjectClass parent;
};

#define KVTASK_TYPE    (kvtask_get_type())
#define KVTASK(obj)    (G_TYPE_CHECK_INSTANCE_CAST((obj), KVTASK_TYPE, KvTask))
#define KVTASK_IS(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KVTASK_TYPE))

GType kvtask_get_type(void);

// ---------------------------------------------------------------- globals
// The one KvTask (set by the start-up): GTK, GLib and signal callbacks
// reach the launcher's state through it.
extern KvTask *g_task;

// ---------------------------------------------------------------- KvTask
// Creates the object, claims com.korvane.kvtask and registers /KvTask.
KvTask *kvtask_new(void);
void kvtask_set_status(KvTask *task, int status);
int kvtask_get_status(KvTask *task);
// Moves the remote's focus to the widget of that name (NULL: no widget),
// queuing redraws of the old and the new widget; FALSE for an unknown name.
gboolean kvtask_focus_change_by_name(KvTask *task, const char *name);
// Makes w the focused widget (NULL: none) without queuing redraws.  When
// the focus moves to another widget, that widget's on_focus runs once.
void kvtask_focus_set(KvTask *task, KvWidget *w);
// Runs the focused widget's on_focus again: for a window shown anew with
// the focus already on one of its items.
void kvtask_focus_arrived(KvTask *task);
