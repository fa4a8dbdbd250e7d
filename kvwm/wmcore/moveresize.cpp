// Pointer operations on clients (move with button 1, resize with button 2,
// maximise requests) and the key combinations the core grabs on every root.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <vector>

#include "common/debug.h"
#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_internal.h"
#include "kvwm/wmcore/wmcore_logic.h"

// Used both for the grab and for XMaskEvent, so drag and sweep wait for these pointer events alone
// while other events stay queued for later.
static const unsigned int POINTER_GRAB_MASK =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// Keys grabbed with grabmask1.
static const KeySym s_keys_mask1[] = {
    XK_Return, XK_Escape, XK_y,      XK_u,         XK_b, XK_n,     XK_h, XK_l,
    XK_j,      XK_k,      XK_Insert, XK_KP_Insert, XK_i, XK_equal, XK_x, XK_d,
};
// Keys grabbed with grabmask1 | altmask.
static const KeySym s_keys_mask1_alt[] = {XK_Escape, XK_h, XK_l, XK_j, XK_k};

void grab_keysym(Window w, unsigned int mask, KeySym keysym)
{
    KeyCode code = XKeysymToKeycode(dpy, keysym);
    // Keycode 0 would be AnyKey: a key the keyboard lacks is not grabbed.
    if (code == 0)
        return;
    // A key grab matches the modifier state exactly, so each lock state needs its own grab. With
    // mask 0xc, LockMask 0x2 and a Num Lock bit of 0x10, the four grabs are 0xc, 0xe, 0x1c and
    // 0x1e.
    XGrabKey(dpy, code, mask, w, True, GrabModeAsync, GrabModeAsync);
    XGrabKey(dpy, code, mask | LockMask, w, True, GrabModeAsync, GrabModeAsync);
    if (numlockmask) {
        XGrabKey(dpy, code, mask | numlockmask, w, True, GrabModeAsync, GrabModeAsync);
        XGrabKey(dpy, code, mask | numlockmask | LockMask, w, True, GrabModeAsync, GrabModeAsync);
    }
}

void grab_keys_for_screen(ScreenInfo *s)
{
    // Dropping the old grabs first lets this run again after the masks or the keyboard mapping
    // change, without leaving stale keys grabbed.
    XUngrabKey(dpy, AnyKey, AnyModifier, s->root);
    for (KeySym k : s_keys_mask1)
        grab_keysym(s->root, grabmask1, k);
    for (KeySym k : s_keys_mask1_alt)
        grab_keysym(s->root, grabmask1 | altmask, k);
    grab_keysym(s->root, grabmask2, XK_Tab);
}

void draw_outline(Client *c)
{
    // Drawing inverts the pixels, so a second call with the same geometry erases the outline. The
    // client's position and size must therefore not change between the two calls.
    const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->border);
    // XDrawRectangle covers one pixel more than the size it is given: a width of 100 with border 1
    // has outer width 102, and passing 101 paints exactly 102 columns.
    XDrawRectangle(dpy, c->screen->root, c->screen->invert_gc, g.x, g.y,
                   (unsigned)(g.outer_width - 1), (unsigned)(g.outer_height - 1));
}

void moveresize(Client *c)
{
    client_raise(c);
    // The fit also writes the clamped values back into the client, so it has to come before
    // send_config. The frame is placed at the position less the border, and the window fills the
    // frame from 0,0.
    const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->border);
    XMoveResizeWindow(dpy, c->parent, g.x, g.y, (unsigned)g.width, (unsigned)g.height);
    XMoveResizeWindow(dpy, c->window, 0, 0, (unsigned)g.width, (unsigned)g.height);
    send_config(c);
}

void snap_client(Client *c)
{
    std::vector<wmlogic::SnapRect> others;
    for (struct list *l = clients_tab_order; l; l = l->next) {
        Client *o = static_cast<Client *>(l->data);
        // The client itself must be left out: its own edges are at distance 0, which would beat
        // every other candidate and stop it from snapping to its neighbours.
        if (o == c || o->screen != c->screen)
            continue;
        if (o->is_dock && !c->screen->docks_visible)
            continue;
        others.push_back({o->x, o->y, o->width, o->height, o->border});
    }
    wmlogic::SnapRect r{c->x, c->y, c->width, c->height, c->border};
    wmlogic::snap_rect(opt_snap, &r, others, DisplayWidth(dpy, c->screen->screen),
                       DisplayHeight(dpy, c->screen->screen));
    c->x = r.x;
    c->y = r.y;
}

static bool grab_pointer(Client *c, Cursor cursor)
{
    // The grab fails when, for instance, another client holds the pointer; the callers then return
    // before they have changed anything. Grabbing on the root with owner_events False reports
    // events relative to the root.
    return XGrabPointer(dpy, c->screen->root, False, POINTER_GRAB_MASK, GrabModeAsync,
                        GrabModeAsync, None, cursor, CurrentTime) == GrabSuccess;
}

void drag(Client *c)
{
    KV_TRACE();
    int x1 = c->x, y1 = c->y;
    if (!grab_pointer(c, move_curs))
        return;
    client_raise(c);
    Window r, child;
    int px = 0, py = 0, wx, wy;
    unsigned int state;
    XQueryPointer(dpy, c->screen->root, &r, &child, &px, &py, &wx, &wy, &state);
    if (no_solid_drag) {
        XGrabServer(dpy);
        draw_outline(c);
    }
    for (;;) {
        XEvent ev;
        XMaskEvent(dpy, POINTER_GRAB_MASK, &ev);
        if (ev.type == MotionNotify) {
            if (ev.xmotion.root != c->screen->root)
                continue;
            if (no_solid_drag) {
                // Erases the outline while the client still has the geometry it was drawn with,
                // then releases the server so that other clients' requests can run between two
                // steps.
                draw_outline(c);
                XUngrabServer(dpy);
            }
            // The position is always worked out from the start of the drag, so earlier snaps do
            // not add up. A client at 100 grabbed with the pointer at 130 goes to 120 when the
            // pointer reaches 150.
            c->x = x1 + ev.xmotion.x_root - px;
            c->y = y1 + ev.xmotion.y_root - py;
            // Holding altmask during the motion turns snapping off for that step.
            if (opt_snap && !(ev.xmotion.state & altmask))
                snap_client(c);
            if (no_solid_drag) {
                XSync(dpy, False);
                XGrabServer(dpy);
                draw_outline(c);
            } else {
                const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->border);
                XMoveWindow(dpy, c->parent, g.x, g.y);
                send_config(c);
            }
        } else if (ev.type == ButtonRelease) {
            if (no_solid_drag) {
                draw_outline(c);
                XUngrabServer(dpy);
            }
            XUngrabPointer(dpy, CurrentTime);
            // In outline mode only the outline has followed the pointer so far; the real window
            // moves here, once the server is released.
            if (no_solid_drag)
                moveresize(c);
            break;
        }
    }
}

static void recalculate_sweep(Client *c, int x1, int y1, int x2, int y2, bool force)
{
    // A maximised axis keeps its size during a sweep unless altmask forces it. Clearing oldw or
    // oldh ends the maximised state of that axis, so later motions resize it even without the
    // modifier.
    if (force || !c->oldw) {
        c->oldw = 0;
        wmlogic::sweep_axis(x1, x2, c->width_inc, c->base_width, c->min_width, c->max_width, &c->x,
                            &c->width);
    }
    if (force || !c->oldh) {
        c->oldh = 0;
        wmlogic::sweep_axis(y1, y2, c->height_inc, c->base_height, c->min_height, c->max_height,
                            &c->y, &c->height);
    }
}

void sweep(Client *c)
{
    KV_TRACE();
    int x1 = c->x, y1 = c->y;
    if (!grab_pointer(c, resize_curs))
        return;
    client_raise(c);
    XGrabServer(dpy);
    draw_outline(c);
    const wmlogic::ServerGeometry g = wmlogic::fit_to_server(c, c->border);
    // Puts the pointer on the bottom right corner, because the size is measured from the fixed top
    // left corner to the pointer. Without the warp the first motion would make the size jump.
    XWarpPointer(dpy, None, c->window, 0, 0, 0, 0, g.far_x, g.far_y);
    for (;;) {
        XEvent ev;
        XMaskEvent(dpy, POINTER_GRAB_MASK, &ev);
        if (ev.type == MotionNotify) {
            if (ev.xmotion.root != c->screen->root)
                continue;
            draw_outline(c);
            XUngrabServer(dpy);
            recalculate_sweep(c, x1, y1, ev.xmotion.x_root, ev.xmotion.y_root,
                              (ev.xmotion.state & altmask) != 0);
            XSync(dpy, False);
            XGrabServer(dpy);
            draw_outline(c);
        } else if (ev.type == ButtonRelease) {
            draw_outline(c);
            XUngrabServer(dpy);
            XUngrabPointer(dpy, CurrentTime);
            // The window keeps its old size until the button is released; the loop changes just
            // the client's fields and the outline.
            moveresize(c);
            ewmh_set_net_wm_state(c);
            break;
        }
    }
}

static void set_unmaximised(Client *c, Atom prop, int pos, int size)
{
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the element
    // type must not become int.
    long data[2] = {pos, size};
    XChangeProperty(dpy, c->window, prop, XA_CARDINAL, 32, PropModeReplace, (unsigned char *)data,
                    2);
}

void maximise_client(Client *c, int action, int hv)
{
    KV_TRACE();
    // Action is 0 to remove, 1 to add and 2 to toggle, as in _NET_WM_STATE; bit 0 of hv selects
    // the horizontal axis and bit 1 the vertical one, so 3 means both. On a 1920 wide screen,
    // toggling a client at x 50 with width 800 gives 0 and 1920, and toggling again restores 50
    // and 800. Adding to an axis already maximised does nothing, which protects the saved values.
    const int remove_or_toggle = action == 0 || action == 2;
    const int add_or_toggle = action == 1 || action == 2;
    if (hv & 1) {
        if (c->oldw) {
            if (remove_or_toggle) {
                c->x = c->oldx;
                c->width = c->oldw;
                c->oldw = 0;
                XDeleteProperty(dpy, c->window, wmcore_unmaximised_horz);
            }
        } else if (add_or_toggle) {
            c->oldx = c->x;
            c->oldw = c->width;
            // Position excludes the border, so moveresize puts the frame at minus the border width
            // and the window itself covers the screen edge to edge.
            c->x = 0;
            c->width = DisplayWidth(dpy, c->screen->screen);
            set_unmaximised(c, wmcore_unmaximised_horz, c->oldx, c->oldw);
        }
    }
    if (hv & 2) {
        if (c->oldh) {
            if (remove_or_toggle) {
                c->y = c->oldy;
                c->height = c->oldh;
                c->oldh = 0;
                XDeleteProperty(dpy, c->window, wmcore_unmaximised_vert);
            }
        } else if (add_or_toggle) {
            c->oldy = c->y;
            c->oldh = c->height;
            c->y = 0;
            c->height = DisplayHeight(dpy, c->screen->screen);
            set_unmaximised(c, wmcore_unmaximised_vert, c->oldy, c->oldh);
        }
    }
    ewmh_set_net_wm_state(c);
    moveresize(c);
    discard_enter_events(c);
}
