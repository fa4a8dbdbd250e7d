// EWMH and ICCCM properties of the core: atoms, the root properties, the
// supporting window, the client lists and the per-client properties.
#include <X11/Xatom.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/debug.h"
#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_logic.h"

// Publishes the window manager's state as X properties, on the root windows for pagers and on the
// client windows for their owners. ewmh_init must run first, because the other functions use the
// atoms it interns; ewmh_init_screen then makes the supporting window and writes the fixed root
// properties, which ewmh_deinit_screen takes away again. The client lists and the active window
// are snapshots, written in full from the core's lists at each call, so a caller has to repeat the
// call after a change.
Atom xa_wm_state, xa_wm_protocols, xa_wm_delete, xa_wm_cmapwins;
Atom mwm_hints, wmcore_unmaximised_horz, wmcore_unmaximised_vert;
Atom xa_net_supported, xa_net_client_list, xa_net_client_list_stacking;
Atom xa_net_desktop_geometry, xa_net_desktop_viewport, xa_net_active_window;
Atom xa_net_workarea, xa_net_supporting_wm_check, xa_net_close_window;
Atom xa_net_moveresize_window, xa_net_restack_window, xa_net_request_frame_extents;
Atom xa_net_wm_name, xa_net_wm_window_type, xa_net_wm_window_type_desktop;
Atom xa_net_wm_window_type_dock, xa_net_wm_state, xa_net_wm_state_maximized_vert;
Atom xa_net_wm_state_maximized_horz, xa_net_wm_state_fullscreen, xa_net_wm_state_hidden;
Atom xa_net_wm_allowed_actions, xa_net_wm_action_move, xa_net_wm_action_resize;
Atom xa_net_wm_action_maximize_horz, xa_net_wm_action_maximize_vert;
Atom xa_net_wm_action_fullscreen, xa_net_wm_action_change_desktop;
Atom xa_net_wm_action_close, xa_net_wm_pid, xa_net_frame_extents;

// Name written on the supporting window, as type STRING: kvwm records that
// window under its own command line only because this is not UTF8_STRING.
static const char SUPPORTING_WM_NAME[] = "wmcore";
// The client-list buffer grows in steps of this many entries.
static const size_t WINDOW_LIST_STEP = 128;
// Longest window type list read.
static const long WINDOW_TYPE_MAX_ITEMS = 1024;

// Kept between calls and only ever grown, so most updates need no allocation. Entries past the
// current count are left over from earlier calls.
static std::vector<unsigned long> s_window_list;

// Needs an open dpy. False as the last argument of XInternAtom creates an atom that does not exist
// yet, so the variables do not end up as None for that reason. A new atom needs a variable, a line
// in this table and, if pagers should know of it, an entry in supported.
void ewmh_init()
{
    KV_TRACE();
    static const struct {
        Atom *atom;
        const char *name;
    } atoms[] = {
        {&xa_wm_state, "WM_STATE"},
        {&xa_wm_protocols, "WM_PROTOCOLS"},
        {&xa_wm_delete, "WM_DELETE_WINDOW"},
        {&xa_wm_cmapwins, "WM_COLORMAP_WINDOWS"},
        {&mwm_hints, "_MOTIF_WM_HINTS"},
        {&wmcore_unmaximised_horz, "_WMCORE_UNMAXIMISED_HORZ"},
        {&wmcore_unmaximised_vert, "_WMCORE_UNMAXIMISED_VERT"},
        {&xa_net_supported, "_NET_SUPPORTED"},
        {&xa_net_client_list, "_NET_CLIENT_LIST"},
        {&xa_net_client_list_stacking, "_NET_CLIENT_LIST_STACKING"},
        {&xa_net_desktop_geometry, "_NET_DESKTOP_GEOMETRY"},
        {&xa_net_desktop_viewport, "_NET_DESKTOP_VIEWPORT"},
        {&xa_net_active_window, "_NET_ACTIVE_WINDOW"},
        {&xa_net_workarea, "_NET_WORKAREA"},
        {&xa_net_supporting_wm_check, "_NET_SUPPORTING_WM_CHECK"},
        {&xa_net_close_window, "_NET_CLOSE_WINDOW"},
        {&xa_net_moveresize_window, "_NET_MOVERESIZE_WINDOW"},
        {&xa_net_restack_window, "_NET_RESTACK_WINDOW"},
        {&xa_net_request_frame_extents, "_NET_REQUEST_FRAME_EXTENTS"},
        {&xa_net_wm_name, "_NET_WM_NAME"},
        {&xa_net_wm_window_type, "_NET_WM_WINDOW_TYPE"},
        {&xa_net_wm_window_type_desktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&xa_net_wm_window_type_dock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&xa_net_wm_state, "_NET_WM_STATE"},
        {&xa_net_wm_state_maximized_vert, "_NET_WM_STATE_MAXIMIZED_VERT"},
        {&xa_net_wm_state_maximized_horz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
        {&xa_net_wm_state_fullscreen, "_NET_WM_STATE_FULLSCREEN"},
        {&xa_net_wm_state_hidden, "_NET_WM_STATE_HIDDEN"},
        {&xa_net_wm_allowed_actions, "_NET_WM_ALLOWED_ACTIONS"},
        {&xa_net_wm_action_move, "_NET_WM_ACTION_MOVE"},
        {&xa_net_wm_action_resize, "_NET_WM_ACTION_RESIZE"},
        {&xa_net_wm_action_maximize_horz, "_NET_WM_ACTION_MAXIMIZE_HORZ"},
        {&xa_net_wm_action_maximize_vert, "_NET_WM_ACTION_MAXIMIZE_VERT"},
        {&xa_net_wm_action_fullscreen, "_NET_WM_ACTION_FULLSCREEN"},
        {&xa_net_wm_action_change_desktop, "_NET_WM_ACTION_CHANGE_DESKTOP"},
        {&xa_net_wm_action_close, "_NET_WM_ACTION_CLOSE"},
        {&xa_net_wm_pid, "_NET_WM_PID"},
        {&xa_net_frame_extents, "_NET_FRAME_EXTENTS"},
    };
    for (const auto &a : atoms)
        *a.atom = XInternAtom(dpy, a.name, False);
}

// For format 32 Xlib reads an array of C long, even where long has 64 bits, so the data must not
// be an int array. n counts items, not bytes; 0 leaves an empty property.
static void set_longs(Window w, Atom prop, Atom type, const unsigned long *data, int n)
{
    XChangeProperty(dpy, w, prop, type, 32, PropModeReplace, (const unsigned char *)data, n);
}

void ewmh_init_screen(ScreenInfo *s)
{
    KV_TRACE();
    unsigned long pid = (unsigned long)getpid();
    // Made first because its id goes into the check property below. It is not mapped here and
    // serves to carry properties.
    s->supporting = XCreateSimpleWindow(dpy, s->root, 0, 0, 1, 1, 0, 0, 0);

    // Pagers look here to learn what they may ask for, so a request newly handled in
    // handle_client_message has to be added as well.
    const unsigned long supported[] = {
        xa_net_client_list,
        xa_net_client_list_stacking,
        xa_net_desktop_geometry,
        xa_net_desktop_viewport,
        xa_net_active_window,
        xa_net_workarea,
        xa_net_supporting_wm_check,
        xa_net_close_window,
        xa_net_moveresize_window,
        xa_net_restack_window,
        xa_net_request_frame_extents,
        xa_net_wm_window_type,
        xa_net_wm_window_type_desktop,
        xa_net_wm_window_type_dock,
        xa_net_wm_state,
        xa_net_wm_state_maximized_vert,
        xa_net_wm_state_maximized_horz,
        xa_net_wm_state_fullscreen,
        xa_net_wm_state_hidden,
        xa_net_wm_allowed_actions,
        xa_net_wm_action_move,
        xa_net_wm_action_resize,
        xa_net_wm_action_maximize_horz,
        xa_net_wm_action_maximize_vert,
        xa_net_wm_action_fullscreen,
        xa_net_wm_action_change_desktop,
        xa_net_wm_action_close,
        xa_net_frame_extents,
    };
    const unsigned long w = (unsigned long)DisplayWidth(dpy, s->screen);
    const unsigned long h = (unsigned long)DisplayHeight(dpy, s->screen);
    const unsigned long geometry[] = {w, h};
    const unsigned long viewport[] = {0, 0};
    // The whole screen is the work area, with nothing taken off for docks: 1920x1080 gives 0, 0,
    // 1920, 1080.
    const unsigned long workarea[] = {0, 0, w, h};
    const unsigned long check[] = {s->supporting};

    set_longs(s->root, xa_net_supported, XA_ATOM, supported,
              (int)(sizeof supported / sizeof supported[0]));
    set_longs(s->root, xa_net_desktop_geometry, XA_CARDINAL, geometry, 2);
    set_longs(s->root, xa_net_desktop_viewport, XA_CARDINAL, viewport, 2);
    set_longs(s->root, xa_net_workarea, XA_CARDINAL, workarea, 4);
    set_longs(s->root, xa_net_supporting_wm_check, XA_WINDOW, check, 1);

    // EWMH wants the window to name itself too, so that clients can tell a running window manager
    // from an id left behind on the root.
    set_longs(s->supporting, xa_net_supporting_wm_check, XA_WINDOW, check, 1);
    // Format 8 counts bytes, and the terminator is left out: sizeof gives 7, so 6 bytes are
    // written.
    XChangeProperty(dpy, s->supporting, xa_net_wm_name, XA_STRING, 8, PropModeReplace,
                    (const unsigned char *)SUPPORTING_WM_NAME,
                    (int)(sizeof SUPPORTING_WM_NAME - 1));
    set_longs(s->supporting, xa_net_wm_pid, XA_CARDINAL, &pid, 1);
}

// Also deletes the client lists and the active window, which other functions wrote, so that no
// stale values stay on the root after kvwm has gone.
void ewmh_deinit_screen(ScreenInfo *s)
{
    KV_TRACE();
    const Atom props[] = {
        xa_net_supported,        xa_net_client_list,         xa_net_client_list_stacking,
        xa_net_desktop_geometry, xa_net_desktop_viewport,    xa_net_active_window,
        xa_net_workarea,         xa_net_supporting_wm_check,
    };
    for (Atom a : props)
        XDeleteProperty(dpy, s->root, a);
    if (s->supporting)
        XDestroyWindow(dpy, s->supporting);
    // Lets a second call skip the destroy.
    s->supporting = None;
}

// The size limits in c must be filled in before this call, as they decide whether resizing is
// announced.
void ewmh_init_client(Client *c)
{
    KV_TRACE();
    // Room for the six fixed actions and the optional resize; a further action needs a larger
    // array.
    unsigned long actions[7];
    int n = 0;
    actions[n++] = xa_net_wm_action_move;
    actions[n++] = xa_net_wm_action_maximize_horz;
    actions[n++] = xa_net_wm_action_maximize_vert;
    actions[n++] = xa_net_wm_action_fullscreen;
    actions[n++] = xa_net_wm_action_change_desktop;
    actions[n++] = xa_net_wm_action_close;
    if (wmlogic::client_is_resizable(c->min_width, c->max_width, c->min_height, c->max_height))
        actions[n++] = xa_net_wm_action_resize;
    set_longs(c->window, xa_net_wm_allowed_actions, XA_ATOM, actions, n);
}

// Takes back what ewmh_init_client wrote; the state property is left to ewmh_withdraw_client.
void ewmh_deinit_client(Client *c)
{
    XDeleteProperty(dpy, c->window, xa_net_wm_allowed_actions);
}

// EWMH asks for this on withdrawal, so that the window does not carry its old state into a later
// mapping.
void ewmh_withdraw_client(Client *c)
{
    XDeleteProperty(dpy, c->window, xa_net_wm_state);
}

// Writes no property, only the tab order. The head of the list can change, so the result has to be
// stored back.
void ewmh_select_client(Client *c)
{
    clients_tab_order = list_to_head(clients_tab_order, c);
}

// Counts the clients of all screens, which for a single screen is an upper bound.
static int count_clients()
{
    int n = 0;
    for (struct list *l = clients_mapping_order; l; l = l->next)
        ++n;
    return n;
}

// Collects the windows on screen s in the order of the given list and writes them as prop. The
// buffer is sized from clients_mapping_order whichever list is passed, so order must not hold more
// clients than that one.
static void write_client_list(ScreenInfo *s, struct list *order, Atom prop)
{
    size_t total = (size_t)count_clients();
    // Rounds up to a multiple of 128: 1 and 128 give 128, 129 gives 256. No clients give 0, which
    // the next test raises to 128.
    size_t want = ((total + WINDOW_LIST_STEP - 1) / WINDOW_LIST_STEP) * WINDOW_LIST_STEP;
    if (want < WINDOW_LIST_STEP)
        want = WINDOW_LIST_STEP;
    if (s_window_list.size() < want)
        s_window_list.resize(want);
    int n = 0;
    for (struct list *l = order; l; l = l->next) {
        Client *c = static_cast<Client *>(l->data);
        // Skipped before n moves on, so the property has no gaps.
        if (c->screen != s)
            continue;
        s_window_list[(size_t)n++] = c->window;
        if (j_debug)
            printf("[EWMH] window[%d]=%ld '%s'\n", n, (long)c->window,
                   kvwm_get_win_name(c->window, nullptr));
    }
    // Also written when n is 0, so an emptied list replaces the old one.
    set_longs(s->root, prop, XA_WINDOW, s_window_list.data(), n);
}

void ewmh_set_net_client_list(ScreenInfo *s)
{
    KV_TRACE();
    write_client_list(s, clients_mapping_order, xa_net_client_list);
}

void ewmh_set_net_client_list_stacking(ScreenInfo *s)
{
    KV_TRACE();
    write_client_list(s, clients_stacking_order, xa_net_client_list_stacking);
}

// Each root is written: c's window on its own screen and None on the others, so no screen keeps an
// earlier active window. A null c gives None everywhere.
void ewmh_set_net_active_window(Client *c)
{
    KV_TRACE();
    for (int i = 0; i < num_screens; ++i) {
        unsigned long w = (c && c->screen == &screens[i]) ? c->window : None;
        if (j_debug)
            printf("^^^^^^[EWMH] window=%lu '%s'\n", w, kvwm_get_win_name(w, nullptr));
        set_longs(screens[i].root, xa_net_active_window, XA_WINDOW, &w, 1);
    }
}

// Returns a mask, since a window may list several types: one that lists both desktop and dock gets
// both bits. 0 stands for a missing property as well as for a list with neither type.
int ewmh_get_net_wm_window_type(Window w)
{
    unsigned long n = 0;
    unsigned long *types = (unsigned long *)get_property(w, xa_net_wm_window_type, XA_ATOM, &n);
    int mask = 0;
    if (!types)
        return 0;
    // The list comes from the client, so the walk stops after 1024 entries however long it is.
    for (unsigned long i = 0; i < n && i < (unsigned long)WINDOW_TYPE_MAX_ITEMS; ++i) {
        if (types[i] == xa_net_wm_window_type_desktop) {
            mask |= EWMH_WINDOW_TYPE_DESKTOP;
            KV_DEBUG("^^^^^^[EWMH] window_type=desktop\n");
        } else if (types[i] == xa_net_wm_window_type_dock) {
            mask |= EWMH_WINDOW_TYPE_DOCK;
            KV_DEBUG("^^^^^^[EWMH] window_type=dock\n");
        }
    }
    // The block from get_property belongs to this function and is freed once the mask is built.
    XFree(types);
    return mask;
}

// The state is derived from oldw and oldh, so call this after they have changed. A non-zero oldh
// alone gives vert, both give vert, horz and fullscreen, and neither writes an empty list that
// clears the earlier state.
void ewmh_set_net_wm_state(Client *c)
{
    unsigned long state[3];
    int n = 0;
    if (c->oldh)
        state[n++] = xa_net_wm_state_maximized_vert;
    if (c->oldw)
        state[n++] = xa_net_wm_state_maximized_horz;
    if (c->oldh && c->oldw)
        state[n++] = xa_net_wm_state_fullscreen;
    set_longs(c->window, xa_net_wm_state, XA_ATOM, state, n);
}

// The four sides are equal because the border is all the frame adds: an opt_bw of 1 gives 1, 1, 1,
// 1. Takes a window and not a Client, since it also answers for windows that are not managed yet.
void ewmh_set_net_frame_extents(Window w)
{
    const unsigned long b = (unsigned long)opt_bw;
    const unsigned long extents[] = {b, b, b, b};
    set_longs(w, xa_net_frame_extents, XA_CARDINAL, extents, 4);
}

// The event loop calls this before dispatch, so the log shows the stacking that the event is about
// to change.
void ewmh_print_stacking()
{
    // Two buffers, because both names are arguments of one printf; with null for both they would
    // share one buffer and print the same name.
    char name[KVWM_WIN_NAME_SIZE];
    char pname[KVWM_WIN_NAME_SIZE];
    for (struct list *l = clients_stacking_order; l; l = l->next) {
        Client *c = static_cast<Client *>(l->data);
        printf("[EWMH] oooooo win=%ld '%s' parent_win=%ld '%s'\n", (long)c->window,
               kvwm_get_win_name(c->window, name), (long)c->parent,
               kvwm_get_win_name(c->parent, pname));
    }
}
