// The table of callbacks through which the window-manager core reaches the
// task manager.  The core includes nothing of the task manager: kvwm fills
// one WmHooks and registers it (wmcore_set_hooks) before it runs
// wmcore_main, on the thread that runs the core.
//
// Every hook is called on the X thread, with no lock of the core held (the
// core has none).  A hook that reads the task manager's tables takes the
// task manager's own lock itself.  A null hook is skipped (set_input_focus:
// the core focuses the window itself).
#ifndef KVWM_WMCORE_WMCORE_HOOKS_H
#define KVWM_WMCORE_WMCORE_HOOKS_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

// The task manager's object, opaque to the core: it is only handed back to
// the hooks as their first argument.
struct KvWM;

struct WmHooks {
    KvWM *obj;  // first argument of the hooks below that take one

    // Once, after the display is set up and before the event loop.
    void (*init_after_wm)(KvWM *obj, Display *display, Window root);
    // KeyPress and KeyRelease (the keys the core grabs end here).
    void (*on_key)(KvWM *obj, XEvent ev);
    // EnterNotify; non-zero lets the core apply its focus rule.
    int (*on_enter)(KvWM *obj, XEvent ev);
    void (*on_create_window)(KvWM *obj, XEvent ev);
    void (*on_destroy_window)(KvWM *obj, XEvent ev);
    void (*on_unmap_window)(KvWM *obj, Window w);
    void (*on_map_window)(KvWM *obj, Window w);
    void (*on_property_notify_window)(KvWM *obj, XPropertyEvent *ev);
    // A ClientMessage of type Kvwm_Atom arrived.
    void (*check_task_switch)(void);
    // A descriptor the loop waits on beside the connection (-1 or a null
    // hook: none); it becomes readable when other threads left work for
    // this one.  serve_wakeups runs that work: the loop calls it after
    // every turn, so it must return at once when there is none.
    int wake_fd;
    void (*serve_wakeups)(KvWM *obj);
    // Focus requests of the core; the task manager may decline some windows.
    void (*set_input_focus)(Display *display, Window w, int revert_to, Time t);
    // The names of every window on the task manager's record (for the
    // focus rule), copied out under the task manager's lock.
    void (*window_names)(KvWM *obj, std::vector<std::string> *names);
};

// Registers the table (copied); null clears it.  Before wmcore_main.
void wmcore_set_hooks(const WmHooks *hooks);
// The registered table (all null when none).
const WmHooks &wmcore_hooks();

#endif
