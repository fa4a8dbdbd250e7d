// kvwm's window-manager core: a small reparenting window manager that runs
// on kvwm's X thread ("KvwmMain").  Start reading at wmcore_main
// (wmcore_main.cpp), then the event loop (events.cpp).
//
// Everything here runs on the X thread only, except handle_signal.  The task
// manager (kvwm/) uses: wmcore_main, dpy, clients_stacking_order (walked from
// the bottom), Client::window / Client::is_hide, client_hide_window,
// client_raise_window, kvwm_get_win_name and Kvwm_Atom.
//
// The core reaches the task manager only through the table of callbacks
// that kvwm registers (wmcore_hooks.h); it includes nothing of kvwm.
#ifndef KVWM_WMCORE_WMCORE_H
#define KVWM_WMCORE_WMCORE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

#include "kvwm/wmcore/list.h"

// ---------------------------------------------------------------- screens

struct ScreenInfo {
    int screen;           // X screen index
    Window root;          // its root window
    Window supporting;    // the 1x1 EWMH supporting window
    GC invert_gc;         // outline drawing (GXinvert, IncludeInferiors)
    XColor fg;            // border colour of the focused client
    XColor bg;            // border colour of the other clients
    std::string display;  // "DISPLAY=<name>" with this screen's number
    int docks_visible;    // 1
};

extern Display *dpy;
extern ScreenInfo *screens;
extern int num_screens;

// ---------------------------------------------------------------- clients

struct Client {
    Window window;  // the application's window
    Window parent;  // its frame, a child of the root
    ScreenInfo *screen;
    Colormap cmap;
    int ignore_unmap;            // UnmapNotify events the core caused itself
    int x, y;                    // outer top-left corner, border excluded
    int width, height;           // window size (and frame inside)
    int border;                  // frame border width
    int oldx, oldy, oldw, oldh;  // before a maximise; oldw/oldh != 0: maximised
    int min_width, min_height, max_width, max_height;  // 0 = none
    int width_inc, height_inc;                         // resize steps, at least 1
    int base_width, base_height;
    int win_gravity_hint;  // from the size hints, NorthWestGravity when none
    int win_gravity;       // gravity of the last configure request
    int old_border;        // the window's own border width at adoption
    int is_dock;
    int remove;   // gone or failed: the event loop releases it
    int is_hide;  // -1 adopting, 1 after client_hide, 0 after client_show
};

// Focus order (head = most recent), adoption order, stacking order (bottom first).
extern struct list *clients_tab_order;
extern struct list *clients_mapping_order;
extern struct list *clients_stacking_order;
extern Client *current;

Client *find_client(Window w);  // window or frame id
void make_new_client(Window w, ScreenInfo *s);
void client_show(Client *c);
void client_hide(Client *c);
void client_raise(Client *c);
void client_lower(Client *c);
// Hide / show-and-raise the client of a window or frame id; 0, or -1 when
// the id is no client.  Used by the task switch.
int client_hide_window(Window w);
int client_raise_window(Window w);
void select_client(Client *c);  // null: no client focused
void remove_client(Client *c);
void send_wm_delete(Client *c, int kill);
void send_config(Client *c);
void gravitate_border(Client *c, int bw);
void set_wm_state(Client *c, int state);
void set_shape(Client *c);
// At most 1024 32-bit units; the data (free with XFree) only when the type matches.
unsigned char *get_property(Window w, Atom property, Atom req_type, unsigned long *nitems_return);
long get_wm_normal_hints(Client *c);
void get_window_type(Client *c);
void client_stack_show();

// ---------------------------------------------------------------- options

enum {
    XCONFIG_FLAG = 0,
    XCONFIG_INT = 1,
    XCONFIG_STRING = 2,
    XCONFIG_STRING_LIST = 3,
    XCONFIG_CALL_NOARG = 4,
    XCONFIG_CALL_ARG = 5,
    XCONFIG_END = 6,
};

// Largest pixel value an option may give (sizes, distances, positions):
// X carries window coordinates in 16 signed bits.
constexpr int WMCORE_MAX_PIXELS = 32767;
// Range of a window position (16 signed bits).
constexpr int WMCORE_MIN_POSITION = -32768;
constexpr int WMCORE_MAX_POSITION = 32767;
// Largest window size (16 unsigned bits; 0 is no size).
constexpr int WMCORE_MAX_SIZE = 65535;

struct xconfig_option {
    int type;
    const char *name;
    void *dest;  // variable to set, or function to call
    // XCONFIG_INT: the values accepted; any other value is refused.
    long min_value = INT_MIN;
    long max_value = INT_MAX;
};

extern struct xconfig_option wmcore_options[];

extern const char *opt_font;
extern const char *opt_display;
extern const char *opt_fg;
extern const char *opt_bg;
extern int opt_bw;
extern char **opt_term;
extern int opt_snap;
extern const char *opt_grabmask1;
extern const char *opt_grabmask2;
extern const char *opt_altmask;
extern int no_solid_drag;

extern unsigned int grabmask1;    // default ControlMask|Mod1Mask
extern unsigned int grabmask2;    // default Mod1Mask
extern unsigned int altmask;      // default ShiftMask
extern unsigned int numlockmask;  // modifier bit of Num_Lock, 0 when none

// App placement rule, kept newest first in `applications`.
struct Application {
    char *res_name;     // null = any
    char *res_class;    // null = any
    int geometry_mask;  // XParseGeometry bits
    int x, y;
    unsigned int width, height;  // in resize steps
    int is_dock;
};
extern struct list *applications;

struct xconfig_option *find_option(struct xconfig_option *options, const char *opt);
// 0 when the value was stored or applied; -1 when it was refused (a number
// out of the option's range, a geometry out of range): nothing changed.
int set_option(struct xconfig_option *option, const char *arg);
// A refused value counts as a bad option line: in a file the reading stops
// there (result 1) and the options before it stay; on the command line the
// result is 1 with the index on that option.
int xconfig_parse_file(struct xconfig_option *options, const char *filename);
int xconfig_parse_stream(struct xconfig_option *options, FILE *f);
int xconfig_parse_cli(struct xconfig_option *options, int argc, char **argv, int *argn);
unsigned int parse_modifiers(const char *s);
// Targets of the call options; a non-zero result refuses the value.
int set_app(const char *arg);
// Refuses (-1, rule unchanged) a number above WMCORE_MAX_PIXELS and a
// width or height of 0.
int set_app_geometry(const char *arg);
void set_app_dock();

// ---------------------------------------------------------------- start-up

extern std::atomic<int> wm_exit;  // the loop ends when set
extern int need_client_tidy;      // some client carries `remove`
extern int unmap_app_notify;
extern int have_shape, shape_event;
extern int have_randr, randr_event_base;
extern Cursor move_curs, resize_curs;
extern int ignore_xerror;
extern Window initialising;
// Message type of the task-switch ClientMessage.  Defined here (the loop
// dispatches on it); interned and stored by kvwm_init_after_wm.
extern Atom Kvwm_Atom;

int wmcore_main(int argc, char **argv);  // 0 after an orderly end
void setup_display();
void handle_signal(int signo);
int handle_xerror(Display *d, XErrorEvent *e);
void discard_enter_events(Client *c);
void *xmalloc(size_t size);

// ---------------------------------------------------------------- event loop

// Buffer size of kvwm_get_win_name.
constexpr int KVWM_WIN_NAME_SIZE = 2048;

void event_main_loop();
int resolution_changed();
void do_window_changes(long value_mask, XWindowChanges *wc, Client *c, int gravity);
// WM_NAME (type STRING) of the window, empty when missing; `buf` holds
// KVWM_WIN_NAME_SIZE bytes, or is null for a static buffer of its own.
char *kvwm_get_win_name(Window w, char *buf);

// ---------------------------------------------------------------- EWMH

extern Atom xa_wm_state, xa_wm_protocols, xa_wm_delete, xa_wm_cmapwins;
extern Atom mwm_hints, wmcore_unmaximised_horz, wmcore_unmaximised_vert;
extern Atom xa_net_supported, xa_net_client_list, xa_net_client_list_stacking;
extern Atom xa_net_desktop_geometry, xa_net_desktop_viewport, xa_net_active_window;
extern Atom xa_net_workarea, xa_net_supporting_wm_check, xa_net_close_window;
extern Atom xa_net_moveresize_window, xa_net_restack_window, xa_net_request_frame_extents;
extern Atom xa_net_wm_name, xa_net_wm_window_type, xa_net_wm_window_type_desktop;
extern Atom xa_net_wm_window_type_dock, xa_net_wm_state, xa_net_wm_state_maximized_vert;
extern Atom xa_net_wm_state_maximized_horz, xa_net_wm_state_fullscreen, xa_net_wm_state_hidden;
extern Atom xa_net_wm_allowed_actions, xa_net_wm_action_move, xa_net_wm_action_resize;
extern Atom xa_net_wm_action_maximize_horz, xa_net_wm_action_maximize_vert;
extern Atom xa_net_wm_action_fullscreen, xa_net_wm_action_change_desktop;
extern Atom xa_net_wm_action_close, xa_net_wm_pid, xa_net_frame_extents;

// _NET_WM_WINDOW_TYPE bits
constexpr int EWMH_WINDOW_TYPE_DESKTOP = 1 << 0;
constexpr int EWMH_WINDOW_TYPE_DOCK = 1 << 1;

void ewmh_init();
void ewmh_init_screen(ScreenInfo *s);
void ewmh_deinit_screen(ScreenInfo *s);
void ewmh_init_client(Client *c);
void ewmh_deinit_client(Client *c);
void ewmh_withdraw_client(Client *c);
void ewmh_select_client(Client *c);
void ewmh_set_net_client_list(ScreenInfo *s);
void ewmh_set_net_client_list_stacking(ScreenInfo *s);
void ewmh_set_net_active_window(Client *c);
int ewmh_get_net_wm_window_type(Window w);
void ewmh_set_net_wm_state(Client *c);
void ewmh_set_net_frame_extents(Window w);
void ewmh_print_stacking();

// ------------------------------------------- move, resize and key grabs

void grab_keys_for_screen(ScreenInfo *s);
void grab_keysym(Window w, unsigned int mask, KeySym keysym);
void draw_outline(Client *c);
void moveresize(Client *c);
void drag(Client *c);
void sweep(Client *c);
void maximise_client(Client *c, int action, int hv);
ScreenInfo *find_screen(Window root);

#endif
