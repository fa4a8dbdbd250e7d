// Client windows: adoption and framing, the three client lists, show /
// hide / raise / lower, focus, release, and the ICCCM helpers.
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <new>

#include "common/debug.h"
#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_internal.h"
#include "kvwm/wmcore/wmcore_logic.h"

// Puts each application window into a frame of its own and keeps the X server, the Client records
// and the published window lists in step. make_new_client builds a record, links it into all three
// lists, works out its geometry, frames it and shows it; remove_client undoes this and deletes the
// record. In between, show, hide, raise and lower act on the frame and leave the window inside it
// where it is. The lists share the same Client pointers, and the stacking list runs from bottom to
// top, so its order has to change together with the server's.
struct list *clients_tab_order = nullptr;
struct list *clients_mapping_order = nullptr;
struct list *clients_stacking_order = nullptr;
// The client select_client chose last, or null. It points at a record the lists hold, so
// remove_client clears it before deleting that record.
Client *current = nullptr;

// get_property reads at most this many 32-bit units.
static const long PROPERTY_MAX_UNITS = 1024;
// _WMCORE_UNMAXIMISED_HORZ / _VERT hold exactly (position, size).
static const unsigned long UNMAXIMISED_ITEMS = 2;

static int screen_width(const Client *c)
{
    return DisplayWidth(dpy, c->screen->screen);
}

static int screen_height(const Client *c)
{
    return DisplayHeight(dpy, c->screen->screen);
}

// Matches the application's window as well as its frame, so an id of either kind leads to the same
// record. None is turned away first, so it cannot match a field that holds None.
Client *find_client(Window w)
{
    if (w == None)
        return nullptr;
    for (struct list *l = clients_tab_order; l; l = l->next) {
        Client *c = static_cast<Client *>(l->data);
        if (c->window == w || c->parent == w)
            return c;
    }
    return nullptr;
}

// The caller owns the returned buffer and must XFree it. On null, *nitems_return is left as it
// was. A property longer than the limit is cut without notice, since bytes_after is not looked at.
unsigned char *get_property(Window w, Atom property, Atom req_type, unsigned long *nitems_return)
{
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long nitems = 0, bytes_after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0L, PROPERTY_MAX_UNITS, False, req_type, &actual_type,
                           &actual_format, &nitems, &bytes_after, &data) != Success)
        return nullptr;
    // Every caller reads the items as longs: a property of another format
    // (or type) reads as missing.
    if (!data || !wmlogic::property_usable(actual_type, actual_format, nitems, req_type, 32, 0)) {
        // Success does not prove that the property exists: Xlib also reports it for a missing
        // property or another type, and may allocate a buffer even for no items. So the buffer is
        // freed on this path too.
        if (data)
            XFree(data);
        return nullptr;
    }
    if (nitems_return)
        *nitems_return = nitems;
    return data;
}

void set_wm_state(Client *c, int state)
{
    // Xlib takes format 32 data as an array of long, even where long has 64 bits; an int array
    // would be read wrongly there. The second item is the icon window, of which there is none.
    long data[2] = {state, None};
    XChangeProperty(dpy, c->window, xa_wm_state, xa_wm_state, 32, PropModeReplace,
                    (unsigned char *)data, 2);
}

// Without hints, or without memory for them, normal_hints_from gets null and supplies the values,
// so the fields are set in either case and the returned flags are 0. The gravity is stored twice:
// as hinted and as in use.
long get_wm_normal_hints(Client *c)
{
    XSizeHints *h = XAllocSizeHints();
    long supplied = 0;
    bool have = h && XGetWMNormalHints(dpy, c->window, h, &supplied);
    wmlogic::NormalHints n = wmlogic::normal_hints_from(have ? h : nullptr);
    long flags = have ? h->flags : 0;
    if (h)
        XFree(h);
    c->min_width = n.min_width;
    c->min_height = n.min_height;
    c->max_width = n.max_width;
    c->max_height = n.max_height;
    c->base_width = n.base_width;
    c->base_height = n.base_height;
    c->width_inc = n.width_inc;
    c->height_inc = n.height_inc;
    c->win_gravity_hint = n.win_gravity;
    c->win_gravity = n.win_gravity;
    return flags;
}

void get_window_type(Client *c)
{
    c->is_dock = (ewmh_get_net_wm_window_type(c->window) & EWMH_WINDOW_TYPE_DOCK) ? 1 : 0;
}

// Changes only the record; the caller must send the new position to the server. Calls come in
// pairs, a negative width to take one border out and a positive one to put another in.
void gravitate_border(Client *c, int bw)
{
    wmlogic::gravitate_position(c->win_gravity, bw, &c->x, &c->y, c->width, c->height,
                                screen_width(c), screen_height(c));
}

// Reports the record as it stands: whoever moved the client fitted it for
// the server first; during adoption it still holds the server's own values.
void send_config(Client *c)
{
    // The window sits at 0,0 in its frame, so a real ConfigureNotify would give it frame
    // coordinates. This synthetic one carries the position from the record instead, with border 0,
    // as reparent strips the window's own border.
    XConfigureEvent ce{};
    ce.type = ConfigureNotify;
    ce.event = c->window;
    ce.window = c->window;
    ce.x = c->x;
    ce.y = c->y;
    ce.width = c->width;
    ce.height = c->height;
    ce.border_width = 0;
    ce.above = None;
    ce.override_redirect = False;
    XSendEvent(dpy, c->window, False, StructureNotifyMask, (XEvent *)&ce);
}

static void send_xmessage(Window w, Atom type, long value, Time t)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = value;
    ev.xclient.data.l[1] = (long)t;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected.
    XSendEvent(dpy, w, False, NoEventMask, &ev);
}

// A nonzero kill skips the protocol lookup. WM_DELETE_WINDOW only asks the application to close
// this window, while XKillClient ends its whole connection and with it its other windows. Neither
// path touches the record.
void send_wm_delete(Client *c, int kill)
{
    bool supports_delete = false;
    if (!kill) {
        Atom *protocols = nullptr;
        int n = 0;
        if (XGetWMProtocols(dpy, c->window, &protocols, &n)) {
            for (int i = 0; i < n; ++i)
                if (protocols[i] == xa_wm_delete)
                    supports_delete = true;
            XFree(protocols);
        }
    }
    if (supports_delete)
        send_xmessage(c->window, xa_wm_protocols, (long)xa_wm_delete, CurrentTime);
    else
        XKillClient(dpy, c->window);
}

void set_shape(Client *c)
{
    if (!have_shape)
        return;
    int bounding = 0, clip = 0;
    int xb, yb, xc, yc;
    unsigned int wb, hb, wc, hc;
    if (!XShapeQueryExtents(dpy, c->window, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc,
                            &hc))
        return;
    // The offsets are 0,0 because the window lies at the frame's origin. Without this copy the
    // rectangular frame would show around a shaped window.
    if (bounding)
        XShapeCombineShape(dpy, c->parent, ShapeBounding, 0, 0, c->window, ShapeBounding, ShapeSet);
}

// A saved (position, size) from before a maximise; left alone when the
// property is missing or not exactly two items.
static void read_unmaximised(Client *c, Atom property, int *pos, int *size)
{
    unsigned long n = 0;
    unsigned long *prop = (unsigned long *)get_property(c->window, property, XA_CARDINAL, &n);
    if (!prop)
        return;
    if (n == UNMAXIMISED_ITEMS) {
        *pos = (int)wmlogic::property_int32(prop[0]);
        *size = wmlogic::client_size_limit(wmlogic::property_card32(prop[1]));
    }
    XFree(prop);
}

// Size, position and limits of a window being adopted.
static void init_geometry(Client *c)
{
    unsigned long n = 0;
    // The border has to be settled before the gravity steps at the end, which use it. The hints
    // can only turn the default set by make_new_client into 0.
    unsigned long *mwm = (unsigned long *)get_property(c->window, mwm_hints, mwm_hints, &n);
    if (mwm) {
        if (wmlogic::motif_hides_border(mwm, n))
            c->border = 0;
        XFree(mwm);
    }

    get_window_type(c);

    XWindowAttributes attr{};
    if (!XGetWindowAttributes(dpy, c->window, &attr)) {
        // Gone meanwhile: the error handler marked the client for removal.
        attr.width = attr.height = 1;
    }
    c->old_border = attr.border_width;
    c->cmap = attr.colormap;
    // Cleared before the two reads, because each read writes its pair only when its property is
    // usable; otherwise the size stays 0.
    c->oldw = c->oldh = 0;

    read_unmaximised(c, wmcore_unmaximised_horz, &c->oldx, &c->oldw);
    read_unmaximised(c, wmcore_unmaximised_vert, &c->oldy, &c->oldh);

    get_wm_normal_hints(c);

    c->x = attr.x;
    c->y = attr.y;
    if (attr.width < c->min_width || attr.height < c->min_height) {
        // Both minimums are taken; one of 0 (none) gives 1.
        c->width = wmlogic::client_size(c->min_width);
        c->height = wmlogic::client_size(c->min_height);
        // Tells the client its new size while the position is still the server's own. The window
        // itself is resized later, in reparent.
        send_config(c);
    } else {
        c->width = attr.width;
        c->height = attr.height;
    }
    // Reparenting a mapped window makes the server unmap it first. That unmap is counted here as
    // one to ignore, since it does not come from the application.
    if (attr.map_state == IsViewable)
        c->ignore_unmap++;

    // The server reports the outer corner of the border; adding the border width gives the corner
    // of the contents. A window at x 100 with a border of 2 gets 102 here, before the gravity
    // steps swap the old border for the frame's.
    c->x += c->old_border;
    c->y += c->old_border;
    gravitate_border(c, -c->old_border);
    gravitate_border(c, c->border);
}

// Creates the frame and puts the window into it.
static void reparent(Client *c)
{
    ScreenInfo *s = c->screen;
    XSetWindowAttributes sa{};
    sa.border_pixel = s->bg.pixel;
    // Keeps the server from redirecting the map and configure requests for the frame itself.
    sa.override_redirect = True;
    // Once framed, the window is no longer a child of the root, so its own map and configure
    // requests reach the manager only through the redirect mask on the frame.
    sa.event_mask =
        SubstructureRedirectMask | SubstructureNotifyMask | ButtonPressMask | EnterWindowMask;
    const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->border);
    c->parent = XCreateWindow(dpy, s->root, g.x, g.y, (unsigned)g.width, (unsigned)g.height,
                              (unsigned)c->border, DefaultDepth(dpy, s->screen), InputOutput,
                              DefaultVisual(dpy, s->screen),
                              CWOverrideRedirect | CWBorderPixel | CWEventMask, &sa);
    // If the manager's connection ends, the server moves windows in the save set back out of the
    // frames; otherwise they would be destroyed along with them.
    XAddToSaveSet(dpy, c->window);
    XSetWindowBorderWidth(dpy, c->window, 0);
    // The window fills its frame, also when its minimum size enlarged it.
    XResizeWindow(dpy, c->window, (unsigned)g.width, (unsigned)g.height);
    XReparentWindow(dpy, c->window, c->parent, 0, 0);
    // This does not show the window yet: its frame is still unmapped, and both appear when
    // client_show maps the frame.
    XMapWindow(dpy, c->window);
}

static void grab_frame_buttons(Client *c)
{
    const unsigned int bases[] = {grabmask2, grabmask2 | altmask};
    for (unsigned int base : bases) {
        // A grab matches its modifiers exactly, so Caps Lock or Num Lock would defeat it. Each of
        // the two bases is therefore grabbed in four variants, eight grabs for a frame.
        const unsigned int mods[] = {base, base | LockMask, base | numlockmask,
                                     base | numlockmask | LockMask};
        for (unsigned int m : mods)
            XGrabButton(dpy, AnyButton, m, c->parent, False, ButtonPressMask | ButtonReleaseMask,
                        GrabModeAsync, GrabModeSync, None, None);
    }
}

static void apply_app_rules(Client *c)
{
    XClassHint hint{};
    if (!XGetClassHint(dpy, c->window, &hint)) {
        hint.res_name = nullptr;
        hint.res_class = nullptr;
    }
    // The walk does not stop at a match: matching rules apply in list order, each followed by a
    // moveresize, so a later rule works on the result of an earlier one.
    for (struct list *l = applications; l; l = l->next) {
        const Application *a = static_cast<const Application *>(l->data);
        if (!wmlogic::app_rule_matches(a, hint.res_name, hint.res_class))
            continue;
        wmlogic::app_rule_place(a, c, screen_width(c), screen_height(c));
        moveresize(c);
    }
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
}

void make_new_client(Window w, ScreenInfo *s)
{
    KV_TRACE();
    if (!s)
        return;
    // The grab keeps other clients from destroying the window between the check below and the
    // moment its record is in the lists. Each return before that point must release it.
    XGrabServer(dpy);
    initialising = w;
    char *name = nullptr;
    XFetchName(dpy, w, &name);
    // The name is not needed; fetching it is a request that fails if the window is gone. XSync
    // brings any such error in before initialising is tested, and None there means the window
    // vanished.
    XSync(dpy, False);
    if (name)
        XFree(name);
    if (initialising == None) {
        XUngrabServer(dpy);
        return;
    }
    initialising = None;

    int type = ewmh_get_net_wm_window_type(w);
    // A desktop window is mapped without a frame or a record, so find_client will not find it.
    if (type & EWMH_WINDOW_TYPE_DESKTOP) {
        XMapWindow(dpy, w);
        XUngrabServer(dpy);
        return;
    }

    Client *c = new (std::nothrow) Client();
    if (!c) {
        fprintf(stderr, "out of memory in new_client; limping onward\n");
        XUngrabServer(dpy);
        return;
    }
    // The record is linked before its geometry is read, so a window that dies during adoption can
    // be found and marked. New clients go first in the tab order and last, that is on top, in the
    // stacking order.
    clients_tab_order = list_prepend(clients_tab_order, c);
    clients_mapping_order = list_append(clients_mapping_order, c);
    clients_stacking_order = list_append(clients_stacking_order, c);
    c->screen = s;
    c->window = w;
    c->ignore_unmap = 0;
    c->remove = 0;
    // Neither shown nor hidden yet: client_raise_window takes a nonzero value as a need to show,
    // while the task switch counts only values above 0 as hidden. client_show sets 0 below.
    c->is_hide = -1;
    XUngrabServer(dpy);

    c->border = opt_bw;
    c->is_dock = (type & EWMH_WINDOW_TYPE_DOCK) ? 1 : 0;
    init_geometry(c);

    XSelectInput(dpy, c->window, ColormapChangeMask | PropertyChangeMask | EnterWindowMask);
    reparent(c);
    grab_frame_buttons(c);
    if (have_shape) {
        XShapeSelectInput(dpy, c->window, ShapeNotifyMask);
        set_shape(c);
    }
    apply_app_rules(c);

    ewmh_init_client(c);
    ewmh_set_net_client_list(s);
    ewmh_set_net_client_list_stacking(s);
    client_show(c);
    client_raise(c);
}

void client_show(Client *c)
{
    c->is_hide = 0;
    XMapWindow(dpy, c->parent);
    set_wm_state(c, NormalState);
}

void client_hide(Client *c)
{
    c->ignore_unmap++;
    c->is_hide = 1;
    XUnmapWindow(dpy, c->parent);
    set_wm_state(c, IconicState);
}

void client_raise(Client *c)
{
    XRaiseWindow(dpy, c->parent);
    // The tail is the top of the stack. The task switch picks its focus window from the end of
    // this list, so a raise on the server alone would mislead it.
    clients_stacking_order = list_to_tail(clients_stacking_order, c);
    ewmh_set_net_client_list_stacking(c->screen);
}

static void print_list(const char *heading, struct list *l)
{
    fprintf(stderr, "%s", heading);
    printf("stack: head\n\t");
    for (; l; l = l->next) {
        Client *c = static_cast<Client *>(l->data);
        printf(" -> %lu '%s'\n\t", (unsigned long)c->window, kvwm_get_win_name(c->window, nullptr));
    }
    printf("\n");
}

void client_stack_show()
{
    print_list("====== clients_stacking_order : ", clients_stacking_order);
    print_list("====== clients_tab_order : ", clients_tab_order);
    print_list("====== clients_mapping_order : ", clients_mapping_order);
}

void client_lower(Client *c)
{
    for (struct list *l = clients_stacking_order; l; l = l->next) {
        Client *lowest = static_cast<Client *>(l->data);
        // The list mixes the clients of all screens, so the first one on the same screen is the
        // lowest that counts.
        if (lowest->screen != c->screen)
            continue;
        if (lowest == c)
            return;
        XWindowChanges wc{};
        // The sibling must be the other client's frame, because both frames are children of the
        // root and the application windows are not.
        wc.sibling = lowest->parent;
        wc.stack_mode = Below;
        XConfigureWindow(dpy, c->parent, CWSibling | CWStackMode, &wc);
        if (j_debug)
            printf("[CLIENT] ################ remove client w=%ld '%s'\n", (long)c->window,
                   kvwm_get_win_name(c->window, nullptr));
        clients_stacking_order = list_delete(clients_stacking_order, c);
        // The node l belongs to another client than c, so it outlives the deletion above. Lowering
        // C in A, B, C removes C and inserts it before A, which gives C, A, B.
        clients_stacking_order = list_insert_before(clients_stacking_order, l, c);
        ewmh_set_net_client_list_stacking(c->screen);
        client_stack_show();
        return;
    }
}

int client_hide_window(Window w)
{
    Client *c = find_client(w);
    if (!c)
        return -1;
    client_hide(c);
    return 0;
}

int client_raise_window(Window w)
{
    Client *c = find_client(w);
    if (!c)
        return -1;
    if (c->is_hide)
        client_show(c);
    client_raise(c);
    return 0;
}

// A null client takes the highlight off the old one and leaves none current. Selecting the current
// client again repaints its border twice and ends highlighted.
void select_client(Client *c)
{
    KV_TRACE();
    if (current)
        XSetWindowBorder(dpy, current->parent, current->screen->bg.pixel);
    if (c) {
        XSetWindowBorder(dpy, c->parent, c->screen->fg.pixel);
        if (c->cmap)
            XInstallColormap(dpy, c->cmap);
        if (j_debug) {
            char name[KVWM_WIN_NAME_SIZE];
            char pname[KVWM_WIN_NAME_SIZE];
            printf("[CLIENT] XSetInputFocus win=%ld '%s', pwin=%ld '%s'\n", (long)c->window,
                   kvwm_get_win_name(c->window, name), (long)c->parent,
                   kvwm_get_win_name(c->parent, pname));
        }
        // kvwm's focus hook leaves the X focus alone for windows named mplayer or kvtask, so
        // current can name a client that does not hold it.
        wmcore_set_input_focus(c->window, RevertToPointerRoot, CurrentTime);
    }
    current = c;
    ewmh_set_net_active_window(c);
}

void remove_client(Client *c)
{
    KV_TRACE();
    XGrabServer(dpy);
    // The window may be gone already, and the requests below would then raise errors. The flag
    // stays up until the final XSync has brought in the last of them; clearing it earlier would
    // let late ones through.
    ignore_xerror = 1;

    if (c->remove) {
        set_wm_state(c, WithdrawnState);
        ewmh_withdraw_client(c);
    } else {
        ewmh_deinit_client(c);
    }

    // The reverse of the border swap in init_geometry: the frame's border comes out and the
    // window's original one goes back in.
    gravitate_border(c, -c->border);
    gravitate_border(c, c->old_border);
    const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->old_border);
    // The window has to leave the frame before the frame is destroyed, because destroying a window
    // destroys its children as well.
    XReparentWindow(dpy, c->window, c->screen->root, g.x, g.y);
    XSetWindowBorderWidth(dpy, c->window, (unsigned)c->old_border);
    XRemoveFromSaveSet(dpy, c->window);
    XDestroyWindow(dpy, c->parent);

    printf("[CLIENT] ##################################### remove client w=%ld '%s'\n",
           (long)c->window, kvwm_get_win_name(c->window, nullptr));

    clients_tab_order = list_delete(clients_tab_order, c);
    clients_mapping_order = list_delete(clients_mapping_order, c);
    clients_stacking_order = list_delete(clients_stacking_order, c);
    // The lists are published after the unlinking, so they no longer name this window, and before
    // the delete, because c->screen is still needed.
    if (c->remove) {
        ewmh_set_net_client_list(c->screen);
        ewmh_set_net_client_list_stacking(c->screen);
    }
    if (current == c)
        current = nullptr;
    delete c;

    XUngrabServer(dpy);
    XSync(dpy, False);
    ignore_xerror = 0;
}
