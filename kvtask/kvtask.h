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

#include "common/kv_paths.h"
#include "kvtask/window_system.h"

// ---------------------------------------------------------------- paths
#define KV_LUMBRA_ROOT KV_PATH_LUMBRA
#define KV_SERVER_DIR KV_PATH_LUMBRA_SERVER
#define KV_APP_CONF KV_PATH_APP_CONF
#define KV_WEBMAN_DIR KV_PATH_LUMBRA_WEBMAN
#define KV_REGISTER_FILE KV_APP_CONF "/register"
#define KV_REGISTER_TMP KV_APP_CONF "/reg_tmp"

// ---------------------------------------------------------------- D-Bus names
#define KVTASK_BUS_NAME "com.korvane.kvtask"
#define KVTASK_OBJECT_PATH "/KvTask"
#define KVTASK_INTERFACE "com.korvane.kvtask"
#define KVWM_BUS_NAME "com.korvane.kvwm"
#define KVWM_OBJECT_PATH "/KvWM"
#define KVWM_INTERFACE "com.korvane.kvwm"

// ---------------------------------------------------------------- tile limits
enum {
    KV_TILES_PER_PAGE = 12,  // tiles on one page of the home screen
    KV_MAX_TILES = 72,       // orders 0-71
    KV_MAX_PAGES = 6,
    KV_FILTER_COUNT = 3,     // All, Video, Social
};

// Widths of the nine per-tile text columns filled from kvwm's list replies.
enum {
    KV_COL_SHORT = 128,   // order, name, ctrl, sort
    KV_COL_LONG = 2048,   // icon, envi, exec, desc, exit
    KV_NAME_BUF = 256,    // one name of the kvtask_names reply
};

// Minimum layout size.
enum { KV_MIN_SCREEN_W = 640, KV_MIN_SCREEN_H = 480 };

// ---------------------------------------------------------------- enums
enum _TASK_STATUS {
    STATUS_INIT = 0,
    STATUS_RUN_INIT = 255,
    STATUS_STOPPED = 256,
    STATUS_STOP_UNEXPECTED = 257,
};

enum _REQ_UPDATE {
    REQ_EMPTY = 0,
    REQ_SUBTITLE = 1,
    REQ_AUDIO_TRACK = 2,
};

enum _SERVICE_REGISTER_TYPE {
    TASK_TOP = 0,
    TASK_LIST = 1,
    REG_TYPE_MAX = 2,
};

enum _SCREENSAVER_TYPE {
    SCREENSAVER_NONE = 0,
    SCREENSAVER_WALLPAPER = 1,
    SCREENSAVER_TIME = 2,
    SCREENSAVER_SLIDESHOW = 3,
    SCREENSAVER_BLACK = 4,
    SCREENSAVER_MAX = 5,
};

// ---------------------------------------------------------------- records
typedef struct {
    int x;
    int y;
} Coordinate;

typedef struct {
    gboolean supports_alpha;  // TRUE
    GHashTable *widgets;      // widget name -> KvWidget*; created empty by kvtask_new
                              // (keys not owned: use the record's own name->str)
    KvWidget *focused;        // widget with the remote's focus, NULL when none
} KvUi;

typedef struct {
    int screen_type;        // _SCREENSAVER_TYPE; 0 switches it off
    int screen_time;        // idle ticks (500 ms) before it shows
    char screen_path[2048]; // picture folder, ends in '/'
} KvScreenSaver;

// A choice box and the index to select in it (one-shot selection timers).
typedef struct {
    KvWidget *w;
    int val;
} ComboSelect;

struct KvTask;
struct KvTaskClass;

enum { KV_LAST_FIELD = 2048 };

struct KvTask {
    GObject parent;
    pid_t pid;                 // child whose end kills its process group; -1 when none
    int _status;               // _TASK_STATUS
    int req_update;            // _REQ_UPDATE
    int exit_status;           // status the launcher had when it was stopped
    int osd_hide_count;        // -1
    Coordinate mouse_invisible_position;
    GladeXML *xml;             // loaded interface description; NULL until loaded
    gboolean visible;
    KvUi ui;
    GdkCursor *cursor_original;
    GdkCursor *cursor;
    int config_x;
    int config_y;
    int config_w;              // layout size: the screen's, at least 640 x 480
    int config_h;
    int kvtask_invisible_num;  // hidden tiles in kvwm
    int kvtask_num;            // visible tiles in kvwm
    int kvtask_first_order;    // lowest order among the visible tiles
    char kvtask_last_name[KV_LAST_FIELD];
    char kvtask_last_exec[KV_LAST_FIELD];
    char kvtask_last_ctrl[KV_LAST_FIELD];
    char kvtask_last_exit[KV_LAST_FIELD];
    GMutex mutex;              // held while task_top answers
};

struct KvTaskClass {
    GObjectClass parent;
};

#define KVTASK_TYPE (kvtask_get_type())
#define KVTASK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), KVTASK_TYPE, KvTask))
#define KVTASK_IS(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KVTASK_TYPE))

GType kvtask_get_type(void);

// ---------------------------------------------------------------- globals
// Defined in kvtask.cpp; main sets the first two.
extern KvTask *g_task;               // the one KvTask
extern KvScreenSaver *g_screensaver; // the one screensaver record
extern int g_CHANGE_WINDOW;          // last value of lumbra_get_change_window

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
// Prints the answer of a -t query ("task_number", "task_invisible_number",
// "task_list", "task_invisible_list").
void kvtask_command(KvTask *task, const char *cmd);

// ---------------------------------------------------------------- subscribers
// Adds entry to app_conf/register (act "add"), rewriting the file
// atomically; FALSE when it cannot be rewritten or the entry is refused
// (see kv_register_check in subscribers.h).
gboolean register_file(char *act, char *entry);
// TASK_TOP notification to every type-0 subscriber.
gboolean info_task_top(char *name, int pid);
// TASK_LIST notification (12 names) to every type-1 subscriber.
gboolean info_task_list(char **names);

// ---------------------------------------------------------------- kvwm client
// One synchronous call to com.korvane.kvwm each (kvwm_client.cpp).
int get_kvtask_invisible_num(void);
int get_kvtask_num(void);
int get_kvtask_first_order(void);
// names: 12 zeroed buffers of KV_NAME_BUF bytes.  Also refreshes
// g_task->kvtask_num and g_task->kvtask_first_order.
void get_kvtask_names(char **names);
// Column arrays: one entry per task (g_task->kvtask_invisible_num or
// g_task->kvtask_num entries), KV_COL_SHORT bytes for order, name, ctrl,
// sort and KV_COL_LONG bytes for icon, envi, exec, desc, exit.
void get_kvtask_invisible_list(char **kvtask_order, char **kvtask_name, char **kvtask_icon,
                               char **kvtask_envi, char **kvtask_exec, char **kvtask_desc,
                               char **kvtask_ctrl, char **kvtask_exit, char **kvtask_sort);
void get_kvtask_list(char **kvtask_order, char **kvtask_name, char **kvtask_icon,
                     char **kvtask_envi, char **kvtask_exec, char **kvtask_desc,
                     char **kvtask_ctrl, char **kvtask_exit, char **kvtask_sort);
void switch_kvwm_task(const char *sequence, int amount);
void switch_kvwm_page(int page);
void filter_kvwm_kvtask(int sort);
void chang_kvwm_cropping(const char *cropping);
// GLib timer callback: data is the tile name; always FALSE.
gboolean execute_app(gpointer data);

// ---------------------------------------------------------------- interface description
// Writes kvtask.glade (glade_gen.cpp); returns 0.
int generate_glade(char *glade_name, int app_num, char **app_name, char **app_icon);

// ---------------------------------------------------------------- provided by other modules
// Foreground watcher: name (128 bytes) and pid of the app in front;
// "kvlumbra" for the launcher, "unknow" and -99 when none.
gboolean get_top_window(char *name, int *pid);
// Fetches the 12 names of the current page and sends the TASK_LIST notification.
void kvlumbra_detect_list(void);
// Shows the loading window for time + 1 seconds; 0 takes it down.
gboolean kvlumbra_show_loading(int time);
