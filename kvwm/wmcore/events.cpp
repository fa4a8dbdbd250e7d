// The X event loop of kvwm's X thread: waits on the core's connection (and
// on the wake-up pipe of the signal handler and the task manager's wake-up
// descriptor), logs every event, dispatches
// it through a table indexed by event type, and releases the clients that
// went away.  Also the focus rule, the EWMH client requests and the
// resolution watch that ends kvwm after a screen-size change.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <errno.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/debug.h"
#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_hooks.h"
#include "kvwm/wmcore/wmcore_internal.h"
#include "kvwm/wmcore/wmcore_logic.h"

// Turns X events into changes to the client lists, the frames and the focus. event_main_loop fills
// the handler table, takes a first reading of the resolution and then repeats one turn: wait, log,
// dispatch, tidy, serve wake-ups. A handler that sees a client's window go away only sets remove
// and need_client_tidy; tidy_clients calls remove_client after the handler has returned, so the
// handler can go on using its Client. Setting wm_exit ends the loop at the next turn. Hooks are
// optional, so each is tested before it is called.
int need_client_tidy = 0;
// Set from the name of the client unmapped last and read later by the focus rule; an unmap of a
// window that is no client leaves it unchanged.
int unmap_app_notify = 0;
// While this is None, client messages all go to handle_client_message; once it is set, messages of
// this type go to the task switch hook instead.
Atom Kvwm_Atom = None;

// _NET_WM_MOVERESIZE_WINDOW / _NET_RESTACK_WINDOW source "pager".
static const long EWMH_SOURCE_PAGER = 2;
// maximise_client directions.
static const int MAXIMISE_HORZ = 1;
// The directions are bits, so they can be joined: fullscreen gives 1 | 2 = 3.
static const int MAXIMISE_VERT = 2;

// Shared by callers that pass a null buffer, so the next such call overwrites the earlier name.
static char a_name_buffer[KVWM_WIN_NAME_SIZE];

// Returns buf, or the shared buffer when buf is null, and leaves a terminated string there in
// every case, empty when nothing could be read. A caller's buffer must hold KVWM_WIN_NAME_SIZE
// bytes, because the copy is bounded by that size and not by an argument.
char *kvwm_get_win_name(Window w, char *buf)
{
    char *out = buf ? buf : a_name_buffer;
    out[0] = '\0';
    // Names are read once the task manager is there, on the core's connection.
    if (!wmcore_hooks().obj || !dpy || w == None)
        return out;
    Atom type = None;
    int format = 0;
    unsigned long nitems = 0, after = 0;
    unsigned char *data = nullptr;
    // The length is asked for in 32-bit units, hence the division by 4. A property of another
    // type, such as UTF8_STRING, fails the tests below and gives an empty name.
    if (XGetWindowProperty(dpy, w, XA_WM_NAME, 0L, KVWM_WIN_NAME_SIZE / 4, False, XA_STRING, &type,
                           &format, &nitems, &after, &data) == Success &&
        type == XA_STRING && format == 8 && data) {
        // One byte is kept for the terminator, since the reply can be as long as the whole buffer.
        size_t len = nitems;
        if (len > (size_t)KVWM_WIN_NAME_SIZE - 1)
            len = (size_t)KVWM_WIN_NAME_SIZE - 1;
        memcpy(out, data, len);
        out[len] = '\0';
    }
    // Outside the test above, because Xlib can return a block even when the type or format is not
    // the wanted one.
    if (data)
        XFree(data);
    return out;
}

// ------------------------------------------------------------ waiting

// Next event, or false when the wait was interrupted (a signal, or the
// signal handler's wake-up byte).
static bool interruptible_next_event(XEvent *ev)
{
    int xfd = ConnectionNumber(dpy);
    int wfd = wmcore_wake_fd();
    const WmHooks &h = wmcore_hooks();
    // Without serve_wakeups nobody would clear this descriptor and each wait would end at once, so
    // it is then kept out of the set.
    int hfd = h.serve_wakeups ? h.wake_fd : -1;
    // XPending also finds events Xlib has already read from the socket. select alone could block
    // on those, as the socket would not become readable for them again.
    while (!XPending(dpy)) {
        if (wm_exit)
            return false;
        fd_set rfds;
        // select overwrites the set with the ready descriptors, so it is built again on each pass.
        FD_ZERO(&rfds);
        FD_SET(xfd, &rfds);
        int nfds = xfd;
        if (wfd >= 0)
            FD_SET(wfd, &rfds);
        if (hfd >= 0)
            FD_SET(hfd, &rfds);
        // select wants the highest descriptor plus one, and a missing one, -1, never wins: 5, 7
        // and -1 give 7, so 8 is passed.
        nfds = wfd > nfds ? wfd : nfds;
        nfds = hfd > nfds ? hfd : nfds;
        int r = select(nfds + 1, &rfds, nullptr, nullptr, nullptr);
        KV_DEBUG("[EVENTS] interruptibleXNextEvent of the select = %d\n", r);
        if (r < 0) {
            // A signal gives the turn back to event_main_loop, which tests wm_exit before it waits
            // again.
            if (errno == EINTR)
                return false;
            fprintf(stderr, "interruptibleXNextEvent(): select()\n");
            continue;
        }
        // The pipe is emptied before returning; a byte left in it would end the next wait at once.
        if (wfd >= 0 && FD_ISSET(wfd, &rfds)) {
            wmcore_drain_wake_fd();
            return false;
        }
        // Work left by another thread: served by the loop after this turn.
        if (hfd >= 0 && FD_ISSET(hfd, &rfds))
            return false;
    }
    // Does not block, since XPending has just reported an event.
    XNextEvent(dpy, ev);
    KV_DEBUG("[EVENTS] interruptibleXNextEvent of the XNextEvent type = %d\n", ev->type);
    return true;
}

// Whether the second identifier field of an event of this type is a window.
static bool second_field_is_window(int type)
{
    // Types left out hold something else in that place: PropertyNotify and ClientMessage have an
    // atom there, and asking for the name of such a number would be an X error.
    switch (type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case CreateNotify:
    case DestroyNotify:
    case UnmapNotify:
    case MapNotify:
    case MapRequest:
    case ReparentNotify:
    case ConfigureNotify:
    case ConfigureRequest:
    case GravityNotify:
    case CirculateNotify:
    case CirculateRequest:
    case SelectionRequest: return true;
    default: return false;
    }
}

// Runs before the handler, so the log shows the names as they were before the event took effect.
// Each name costs a round trip to the server.
static void log_event(const XEvent *ev)
{
    // Every event structure begins with type, serial, send_event, display and
    // then its identifier fields.
    struct AnyTwo {
        int type;
        unsigned long serial;
        Bool send_event;
        Display *display;
        unsigned long w1;
        unsigned long w2;
    } two;
    static_assert(sizeof(AnyTwo) <= sizeof(XEvent), "event layout");
    // Copied, not read through a cast pointer, which would break the aliasing rules; the assert
    // keeps the copy within the event.
    memcpy(&two, ev, sizeof two);
    // GenericEvent has extension numbers where w1 is read, and the window field of MappingNotify
    // carries no meaning, so no names are asked for.
    bool named = ev->type != GenericEvent && ev->type != MappingNotify && ev->type != KeymapNotify;
    char n1[KVWM_WIN_NAME_SIZE] = "";
    char n2[KVWM_WIN_NAME_SIZE] = "";
    if (named)
        kvwm_get_win_name(two.w1, n1);
    if (named && second_field_is_window(ev->type))
        kvwm_get_win_name(two.w2, n2);
    printf("[EVENTS] ====== event=%s win1=%lu '%s' win2=%lu '%s'\n",
           wmlogic::event_type_name(ev->type).c_str(), two.w1, n1, two.w2, n2);
}

// ------------------------------------------------------------ handlers

static void handle_key_event(XEvent *ev)
{
    // KeyPress and KeyRelease both lead here, so the hook has to tell them apart by the event's
    // type.
    KV_TRACE();
    const WmHooks &h = wmcore_hooks();
    if (h.on_key)
        h.on_key(h.obj, *ev);
}

// Runs for ButtonPress only. ButtonRelease and MotionNotify have no table entry, so dispatch drops
// them when they reach the loop.
static void handle_button_event(XEvent *ev)
{
    KV_TRACE();
    Client *c = find_client(ev->xbutton.window);
    if (!c)
        return;
    switch (ev->xbutton.button) {
    case Button1: drag(c); break;
    case Button2: sweep(c); break;
    case Button3: client_lower(c); break;
    default: break;
    }
}

// The focus rule: the names held by the task manager are fed one by one into an EnterScan, and
// enter_should_focus weighs the scan together with the entered client's name and the last unmap.
// Without the window_names hook the scan stays at its defaults.
static void handle_enter_event(XEvent *ev)
{
    KV_TRACE();
    // The names are copied out under the task manager's lock; the scan
    // runs on the copy.
    std::vector<std::string> names;
    const WmHooks &h = wmcore_hooks();
    if (h.window_names)
        h.window_names(h.obj, &names);
    wmlogic::EnterScan scan;
    for (const std::string &n : names)
        wmlogic::enter_scan_name(&scan, n.c_str());
    Client *c = find_client(ev->xcrossing.window);
    if (!c)
        return;
    char name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(c->window, name);
    if (wmlogic::enter_should_focus(unmap_app_notify, name, scan))
        select_client(c);
    else
        printf("\nDon't back to kvtask~\n\n");
    // Runs for both outcomes, so the client moves to the head of the tab order even when it was
    // refused the focus.
    ewmh_select_client(c);
}

// The task manager sees the event first and can stop it: the focus rule runs only if the on_enter
// hook is set and returns true.
static void handle_enter(XEvent *ev)
{
    KV_TRACE();
    if (j_debug) {
        char name[KVWM_WIN_NAME_SIZE];
        printf("[EVENTS] >>>> Enter win=%d '%s'\n", (int)ev->xcrossing.window,
               kvwm_get_win_name(ev->xcrossing.window, name));
    }
    const WmHooks &h = wmcore_hooks();
    if (h.on_enter && h.on_enter(h.obj, *ev))
        handle_enter_event(ev);
}

// No client is made at creation; that waits for the MapRequest.
static void handle_create_event(XEvent *ev)
{
    KV_TRACE();
    const WmHooks &h = wmcore_hooks();
    if (h.on_create_window)
        h.on_create_window(h.obj, *ev);
}

// The client is only marked, so it is still in the lists while the hook runs; tidy_clients removes
// it later in the same turn. The hook also hears of windows that are no client.
static void handle_destroy_event(XEvent *ev)
{
    KV_TRACE();
    Client *c = find_client(ev->xdestroywindow.window);
    if (c) {
        c->remove = 1;
        need_client_tidy = 1;
    }
    const WmHooks &h = wmcore_hooks();
    if (h.on_destroy_window)
        h.on_destroy_window(h.obj, *ev);
}

static void handle_unmap_event(XEvent *ev)
{
    KV_TRACE();
    Client *c = find_client(ev->xunmap.window);
    if (c) {
        char name[KVWM_WIN_NAME_SIZE];
        kvwm_get_win_name(c->window, name);
        // Set before ignore_unmap is looked at, so an ignored unmap changes it too.
        unmap_app_notify = wmlogic::unmap_app_notify_for(name);
        // Counts unmaps that must not end the client: with a count of 1 the first UnmapNotify
        // lowers it to 0 and keeps the client, and the second marks it for removal.
        if (c->ignore_unmap > 0) {
            c->ignore_unmap--;
        } else {
            c->remove = 1;
            need_client_tidy = 1;
        }
    }
    const WmHooks &h = wmcore_hooks();
    if (h.on_unmap_window)
        h.on_unmap_window(h.obj, ev->xunmap.window);
}

// Only passes the window on. Override-redirect windows cause no MapRequest, so this is the one of
// the two events they can produce.
static void handle_map_notify(XEvent *ev)
{
    KV_TRACE();
    const WmHooks &h = wmcore_hooks();
    if (h.on_map_window)
        h.on_map_window(h.obj, ev->xmap.window);
}

// The server leaves a redirected window unmapped, so showing it is up to the core: a known client
// is shown and raised, another window becomes a new client.
static void handle_map_request(XEvent *ev)
{
    KV_TRACE();
    Window w = ev->xmaprequest.window;
    Client *c = find_client(w);
    if (c) {
        client_show(c);
        client_raise(c);
        return;
    }
    XWindowAttributes attr;
    // Fails when the window is already gone; then no client is made.
    if (!XGetWindowAttributes(dpy, w, &attr))
        return;
    make_new_client(w, find_screen(attr.root));
}

// Common path of ConfigureRequest and the EWMH move and restack requests. window_change_geometry
// applies wc, mask and gravity and returns the mask to use; fit_to_server then derives the final
// geometry from c. That result is written back, so wc differs on return. A sibling in wc must
// already be a frame, because c->parent is what gets restacked.
void do_window_changes(long value_mask, XWindowChanges *wc, Client *c, int gravity)
{
    KV_TRACE();
    value_mask = wmlogic::window_change_geometry(value_mask, wc, c, gravity,
                                                 DisplayWidth(dpy, c->screen->screen),
                                                 DisplayHeight(dpy, c->screen->screen));
    const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->border);
    wc->x = g.x;
    wc->y = g.y;
    wc->border_width = c->border;
    // The frame takes the window's size as it was clamped to the size hints.
    wc->width = g.width;
    wc->height = g.height;
    XConfigureWindow(dpy, c->parent, (unsigned int)value_mask, wc);
    // The window fills its frame from 0,0 and follows its size, whatever bits the mask has.
    XMoveResizeWindow(dpy, c->window, 0, 0, (unsigned)g.width, (unsigned)g.height);
    // A pure move leaves the window where it was inside its frame, so the server reports nothing
    // to it, and send_config has to. A mask of 3 (CWX | CWY) gets here, 15 (with both sizes) does
    // not.
    if ((value_mask & (CWX | CWY)) && !(value_mask & (CWWidth | CWHeight)))
        send_config(c);
}

// A client's request goes through do_window_changes; a window that is no client is configured as
// it asked, except for the border width.
static void handle_configure_request(XEvent *ev)
{
    KV_TRACE();
    const XConfigureRequestEvent *e = &ev->xconfigurerequest;
    XWindowChanges wc{};
    wc.x = e->x;
    wc.y = e->y;
    wc.width = e->width;
    wc.height = e->height;
    // For a client do_window_changes replaces this with c->border; other windows get 0 if they
    // asked for a border width.
    wc.border_width = 0;
    wc.sibling = e->above;
    wc.stack_mode = e->detail;
    Client *c = find_client(e->window);
    if (c) {
        // Frames are the siblings under the root, so a client named here is swapped for its frame;
        // the server rejects a sibling with another parent.
        if ((e->value_mask & CWSibling) && (e->value_mask & CWStackMode)) {
            Client *sibling = find_client(wc.sibling);
            if (sibling)
                wc.sibling = sibling->parent;
        }
        do_window_changes((long)e->value_mask, &wc, c, 0);
        // Moving a frame under a still pointer produces enter events, which would otherwise run
        // through the focus rule.
        if (c == current)
            discard_enter_events(c);
    } else {
        XConfigureWindow(dpy, e->window, (unsigned int)e->value_mask, &wc);
    }
}

static void handle_property_change(XEvent *ev)
{
    KV_TRACE();
    Client *c = find_client(ev->xproperty.window);
    if (c) {
        // The size hints are read again here because later geometry changes are clamped to them.
        if (ev->xproperty.atom == XA_WM_NORMAL_HINTS) {
            get_wm_normal_hints(c);
        } else if (ev->xproperty.atom == xa_net_wm_window_type) {
            // Read before the test below, which needs the new type's is_dock.
            get_window_type(c);
            if (!c->is_dock)
                client_show(c);
        }
    }
    const WmHooks &h = wmcore_hooks();
    if (h.on_property_notify_window)
        h.on_property_notify_window(h.obj, &ev->xproperty);
}

static void handle_colormap_change(XEvent *ev)
{
    KV_TRACE();
    Client *c = find_client(ev->xcolormap.window);
    // c_new is false when a colormap was merely installed or uninstalled; acting on that would
    // make the install below answer its own event.
    if (c && ev->xcolormap.c_new) {
        c->cmap = ev->xcolormap.colormap;
        XInstallColormap(dpy, c->cmap);
    }
}

// Gives 0 for other atoms and for None, so an empty second slot of a state message adds nothing.
static int state_directions(Atom a)
{
    if (a == xa_net_wm_state_maximized_horz)
        return MAXIMISE_HORZ;
    if (a == xa_net_wm_state_maximized_vert)
        return MAXIMISE_VERT;
    if (a == xa_net_wm_state_fullscreen)
        return MAXIMISE_HORZ | MAXIMISE_VERT;
    return 0;
}

// Activate, close, move and restack requests count only with source 2, while state requests are
// taken from any source. For a window that is no client only the frame extents are answered, as
// clients ask for them before mapping.
static void handle_client_message(XEvent *ev)
{
    KV_TRACE();
    const XClientMessageEvent *e = &ev->xclient;
    Client *c = find_client(e->window);
    if (!c) {
        if (e->message_type == xa_net_request_frame_extents)
            ewmh_set_net_frame_extents(e->window);
        return;
    }
    const long *l = e->data.l;
    if (e->message_type == xa_net_active_window) {
        if (l[0] == EWMH_SOURCE_PAGER)
            select_client(c);
    } else if (e->message_type == xa_net_close_window) {
        // Here l[0] is a timestamp, so the source is in l[1].
        if (l[1] == EWMH_SOURCE_PAGER)
            send_wm_delete(c, 0);
    } else if (e->message_type == xa_net_moveresize_window) {
        // l[0] packs gravity in bits 0-7, the mask in bits 8-11 and the source from bit 12. 0x2301
        // gives source 2, mask 3 (x and y) and gravity 1. The mask bits equal CWX to CWHeight and
        // need no translation.
        if (((l[0] >> 12) & 3) == EWMH_SOURCE_PAGER) {
            XWindowChanges wc{};
            int gravity = (int)(l[0] & 0xff);
            long mask = (l[0] >> 8) & 0xf;
            wc.x = (int)l[1];
            wc.y = (int)l[2];
            wc.width = (int)l[3];
            wc.height = (int)l[4];
            do_window_changes(mask, &wc, c, gravity);
        }
    } else if (e->message_type == xa_net_restack_window) {
        if (l[0] == EWMH_SOURCE_PAGER) {
            XWindowChanges wc{};
            long mask = CWStackMode;
            wc.stack_mode = (int)l[2];
            // The frame is restacked, so the sibling must be a frame too.
            if ((Window)l[1] != None) {
                // A window that is no client is passed on unchanged. With None this step is
                // skipped and CWSibling stays out of the mask.
                Client *sibling = find_client((Window)l[1]);
                wc.sibling = sibling ? sibling->parent : (Window)l[1];
                mask |= CWSibling;
            }
            do_window_changes(mask, &wc, c, c->win_gravity);
        }
    } else if (e->message_type == xa_net_wm_state) {
        int action = (int)l[0];
        // One message can name two states; horz and vert join to 3, so maximise_client is called
        // once for both. The action is 0 to remove, 1 to add, 2 to toggle.
        int hv = state_directions((Atom)l[1]) | state_directions((Atom)l[2]);
        if (hv)
            maximise_client(c, action, hv);
    }
}

static void handle_client_message_event(XEvent *ev)
{
    KV_TRACE();
    // The None test keeps a message of type None from matching before Kvwm_Atom is set.
    if (Kvwm_Atom != None && ev->xclient.message_type == Kvwm_Atom) {
        const WmHooks &h = wmcore_hooks();
        if (h.check_task_switch)
            h.check_task_switch();
        return;
    }
    handle_client_message(ev);
}

static void handle_mappingnotify_event(XEvent *ev)
{
    KV_TRACE();
    // Comes before the grabs: they are made by keycode, and Xlib's cached mapping would still give
    // the old ones.
    XRefreshKeyboardMapping(&ev->xmapping);
    if (ev->xmapping.request == MappingKeyboard) {
        for (int i = 0; i < num_screens; ++i)
            grab_keys_for_screen(&screens[i]);
    }
}

static void handle_shape_event(XEvent *ev)
{
    KV_TRACE();
    XShapeEvent *e = reinterpret_cast<XShapeEvent *>(ev);
    Client *c = find_client(e->window);
    if (c)
        set_shape(c);
}

static void handle_randr_notify(XEvent *ev)
{
    KV_TRACE();
    const XRRNotifyEvent *e = reinterpret_cast<const XRRNotifyEvent *>(ev);
    printf("[EVENTS] xrandr event\n");
    printf("[EVENTS] XRROutputChangeNotifyEvent: subtype = %d\n", e->subtype);
    // The subtype must be checked before the cast, since other subtypes lay out their fields
    // differently.
    if (e->subtype == RRNotify_OutputChange) {
        const XRROutputChangeNotifyEvent *o =
            reinterpret_cast<const XRROutputChangeNotifyEvent *>(ev);
        KV_DEBUG("[EVENTS] xrandr %ld, %ld, %ld\n", (long)o->output, (long)o->crtc, (long)o->mode);
        KV_DEBUG("[EVENTS] XRROutputChangeNotifyEvent, connect=%d\n", (int)o->connection);
    }
}

static void handle_randr_screen_change(XEvent *ev)
{
    KV_TRACE();
    const XRRScreenChangeNotifyEvent *e = reinterpret_cast<const XRRScreenChangeNotifyEvent *>(ev);
    printf("[EVENTS] xrandr event: RRScreenChangeNotify\n");
    if (e->size_index)
        printf("[EVENTS] XRRScreenChangeNotifyEvent: sizeindex = %d\n", (int)e->size_index);
    else
        printf("[EVENTS] XRRScreenChangeNotifyEvent: sizeindex = None\n");
    // Updates the screen size Xlib caches, which DisplayWidth and DisplayHeight return to
    // do_window_changes.
    XRRUpdateConfiguration(ev);
    // resolution_changed runs for each of these events; the file is consulted only after a change.
    if (resolution_changed() == 1 && wmlogic::topwindow_says_exit(wmlogic::TOPWINDOW_PATH))
        wm_exit = 1;
}

// ------------------------------------------------------------ resolution

static wmlogic::ResolutionState s_resolution;

// Compares the current size and rate with s_resolution and gives the result. Failures also return
// 0, so 0 does not prove that the size is the same.
int resolution_changed()
{
    int screen = DefaultScreen(dpy);
    Window root = RootWindow(dpy, screen);
    XRRScreenConfiguration *sc = XRRGetScreenInfo(dpy, root);
    XRRScreenResources *sr = XRRGetScreenResourcesCurrent(dpy, root);
    if (!sc || !sr) {
        printf("[EVENTS] resolution_changed fail: sc or sr NULL\n");
        if (sc)
            XRRFreeScreenConfigInfo(sc);
        if (sr)
            XRRFreeScreenResources(sr);
        return 0;
    }
    int nsize = 0;
    // sizes points into sc: it is not freed itself and must not be read once sc is freed.
    XRRScreenSize *sizes = XRRConfigSizes(sc, &nsize);
    printf("[EVENTS] Resolution detect screen=%d\n", screen);
    Rotation rotation;
    SizeID cur = XRRConfigCurrentConfiguration(sc, &rotation);
    short rate = XRRConfigCurrentRate(sc);
    printf("[EVENTS] Current size id=%d, rate id=%d\n", (int)cur, (int)rate);

    // cur indexes sizes, so with nsize 4 a cur of 4 stops here. Only this failure is passed to
    // s_resolution.
    if (nsize <= 0 || !sizes || cur >= nsize) {
        XRRFreeScreenConfigInfo(sc);
        XRRFreeScreenResources(sr);
        wmlogic::resolution_no_sizes(&s_resolution);
        printf("[EVENTS] resolution_changed fail: nsize=%d\n", nsize);
        return 0;
    }

    const char *watched = wmlogic::watched_output_name();
    bool found = false, connected = false;
    for (int i = 0; i < sr->noutput; ++i) {
        XRROutputInfo *oi = XRRGetOutputInfo(dpy, sr, sr->outputs[i]);
        if (!oi)
            continue;
        bool on = oi->connection == RR_Connected;
        printf("[EVENTS] output %d(%s) prefer %d in number of mode %d\n", i, oi->name,
               oi->npreferred, oi->nmode);
        printf("[EVENTS] output %d(%s) connect state is %s\n", i, oi->name,
               on ? "connect" : "disconnect");
        if (strcmp(oi->name, watched) == 0) {
            found = true;
            connected = on;
        }
        XRRFreeOutputInfo(oi);
    }
    // Without the watched output connected nothing is compared, and s_resolution keeps its values.
    if (!found || !connected) {
        printf("[EVENTS] resolution_changed fail: disconnect\n");
        XRRFreeScreenConfigInfo(sc);
        XRRFreeScreenResources(sr);
        return 0;
    }

    for (int i = 0; i < nsize; ++i) {
        int nrates = 0;
        short *rates = XRRConfigRates(sc, i, &nrates);
        for (int j = 0; j < nrates; ++j) {
            if (i == cur && rates[j] == rate)
                printf("[EVENTS]   %d %dx%d@%d (*)\n", i, sizes[i].width, sizes[i].height,
                       rates[j]);
            else
                printf("[EVENTS]   %d %dx%d@%d\n", i, sizes[i].width, sizes[i].height, rates[j]);
        }
    }
    printf("[EVENTS]   Current resolution: %dx%d@%d\n", sizes[cur].width, sizes[cur].height,
           (int)rate);
    int result = wmlogic::resolution_compare_and_record(&s_resolution, cur, sizes[cur].width,
                                                        sizes[cur].height, rate);
    XRRFreeScreenConfigInfo(sc);
    XRRFreeScreenResources(sr);
    return result;
}

// ------------------------------------------------------------ the loop

typedef void (*EventHandler)(XEvent *);

// Static storage starts out null, and dispatch drops types whose entry is null.
static EventHandler s_handlers[LASTEvent];

static void init_handlers()
{
    s_handlers[KeyPress] = handle_key_event;
    s_handlers[KeyRelease] = handle_key_event;
    s_handlers[ButtonPress] = handle_button_event;
    s_handlers[EnterNotify] = handle_enter;
    s_handlers[CreateNotify] = handle_create_event;
    s_handlers[DestroyNotify] = handle_destroy_event;
    s_handlers[UnmapNotify] = handle_unmap_event;
    s_handlers[MapNotify] = handle_map_notify;
    s_handlers[MapRequest] = handle_map_request;
    s_handlers[ConfigureRequest] = handle_configure_request;
    s_handlers[PropertyNotify] = handle_property_change;
    s_handlers[ColormapNotify] = handle_colormap_change;
    s_handlers[ClientMessage] = handle_client_message_event;
    s_handlers[MappingNotify] = handle_mappingnotify_event;
}

// Extension events have numbers the server assigns at run time, so they are compared with base
// plus offset, not looked up. The have_ flags come first because a base means nothing without its
// extension.
static void dispatch(XEvent *ev)
{
    if (ev->type >= 0 && ev->type < LASTEvent) {
        if (s_handlers[ev->type])
            s_handlers[ev->type](ev);
        return;
    }
    if (have_shape && ev->type == shape_event + ShapeNotify)
        handle_shape_event(ev);
    else if (have_randr && ev->type == randr_event_base + RRScreenChangeNotify)
        handle_randr_screen_change(ev);
    else if (have_randr && ev->type == randr_event_base + RRNotify)
        handle_randr_notify(ev);
}

static void tidy_clients()
{
    if (!need_client_tidy)
        return;
    // Cleared before the walk, so a request raised by remove_client is kept for the next turn.
    need_client_tidy = 0;
    struct list *next;
    for (struct list *l = clients_tab_order; l; l = next) {
        // Read before the removal, which can take this node out of the list.
        next = l->next;
        Client *c = static_cast<Client *>(l->data);
        if (c->remove)
            remove_client(c);
    }
}

void event_main_loop()
{
    init_handlers();
    // The result is ignored; the call gives later screen changes something to be compared with.
    resolution_changed();
    for (;;) {
        if (wm_exit)
            return;
        XEvent ev;
        if (interruptible_next_event(&ev)) {
            log_event(&ev);
            ewmh_print_stacking();
            dispatch(&ev);
        }
        // Runs even when the wait ended without an event, as does serve_wakeups below.
        tidy_clients();
        const WmHooks &h = wmcore_hooks();
        if (h.serve_wakeups)
            h.serve_wakeups(h.obj);
    }
}
