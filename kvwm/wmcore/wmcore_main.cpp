// Entry of kvwm's window-manager core, run on the thread "KvwmMain":
// options ($HOME/.wmcorerc, then the command line), signals, display and
// screens, the event loop (events.cpp), and the teardown that gives every
// window back to the root.
#include <X11/Xproto.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/self_pipe.h"
#include "common/debug.h"
#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_hooks.h"
#include "kvwm/wmcore/wmcore_internal.h"
#include "kvwm/wmcore/wmcore_logic.h"

Display *dpy = nullptr;
ScreenInfo *screens = nullptr;
int num_screens = 0;
// Atomic because handle_signal writes it asynchronously; wmcore_main resets it to 0 before the
// handlers go in.
std::atomic<int> wm_exit{0};
int have_shape = 0, shape_event = 0;
int have_randr = 0, randr_event_base = 0;
Cursor move_curs = None, resize_curs = None;
// While non-zero, handle_xerror drops errors on the core's connection, so none of them marks a
// client for removal or ends the process.
int ignore_xerror = 0;
// Window whose first X error is swallowed by handle_xerror, which then resets this to None; a
// later error on the same window takes the normal path.
Window initialising = None;

static const char WMCORE_RC[] = ".wmcorerc";
static const char WMCORE_VERSION[] = "1.1.0";
static const int XRANDR_MIN_MAJOR = 1;
static const int XRANDR_MIN_MINOR = 2;

// Element 0 is the read end, element 1 the end handle_signal writes to; -1 means not opened yet.
static int s_wake_pipe[2] = {-1, -1};

int wmcore_wake_fd()
{
    return s_wake_pipe[0];
}

void wmcore_drain_wake_fd()
{
    char buf[64];
    // Stops at the first read that returns no data, so the read end must be non-blocking or an
    // empty pipe would hang the caller. With 100 bytes pending the reads give 64, then 36, then
    // the one that ends the loop.
    while (s_wake_pipe[0] >= 0 && read(s_wake_pipe[0], buf, sizeof buf) > 0)
        ;
}

void wmcore_die(int status)
{
    fflush(stdout);
    fflush(stderr);
    // _exit ends the whole process, not just this thread, and skips atexit handlers and static
    // destructors. It does not flush stdio either, hence the two flushes before it.
    _exit(status);
}

void *xmalloc(size_t size)
{
    void *p = malloc(size);
    if (!p) {
        fprintf(stderr, "out of memory, looking for %zu bytes\n", size);
        wmcore_die(1);
    }
    return p;
}

void handle_signal(int signo)
{
    (void)signo;
    // The flag is set before the byte is written, so whoever wakes on the pipe already finds
    // wm_exit set.
    wm_exit = 1;
    kv_self_pipe_notify(s_wake_pipe[1], 'x');
}

int handle_xerror(Display *d, XErrorEvent *e)
{
    // Other connections of kvwm (its own and the task switch's) are no
    // concern of the core.
    if (d != dpy)
        return 0;
    if (ignore_xerror)
        return 0;
    if (initialising != None && e->resourceid == initialising) {
        initialising = None;
        return 0;
    }
    // A window can stop being viewable between the decision to focus it and the request's arrival;
    // the server then answers BadMatch, which says nothing bad about the client.
    if (e->error_code == BadMatch && e->request_code == X_SetInputFocus)
        return 0;
    // X lets just one client select SubstructureRedirectMask on a root window; a second one gets
    // BadAccess for its XSelectInput, which travels as X_ChangeWindowAttributes.
    if (e->error_code == BadAccess && e->request_code == X_ChangeWindowAttributes) {
        fprintf(stderr, "root window unavailable (maybe another wm is running?)\n");
        wmcore_die(1);
    }
    Client *c = find_client(e->resourceid);
    if (c) {
        // The client is only marked here: an Xlib error handler must not send requests on the
        // display, so the actual removal has to wait until after it returns.
        c->remove = 1;
        need_client_tidy = 1;
    }
    return 0;
}

// Removes the queued enter events and puts back just the newest one for c's parent window. With
// enters for A, P, B, P queued and P the parent, one P remains, at the head of the queue.
void discard_enter_events(Client *c)
{
    XEvent ev, keep;
    bool have_keep = false;
    // Brings in the enter events caused by requests already sent; without the round trip they
    // would arrive after the purge.
    XSync(dpy, False);
    while (XCheckMaskEvent(dpy, EnterWindowMask, &ev)) {
        if (ev.xcrossing.window == c->parent) {
            keep = ev;
            have_keep = true;
        }
    }
    if (have_keep)
        XPutBackEvent(dpy, &keep);
}

ScreenInfo *find_screen(Window root)
{
    for (int i = 0; i < num_screens; ++i)
        if (screens[i].root == root)
            return &screens[i];
    return nullptr;
}

// Allocates a border colour; a name the server cannot give falls back to
// the screen's white (focused) or black (other) pixel, with one warning.
static void alloc_colour(int screen, const char *name, bool focused, XColor *out, bool *warned)
{
    XColor exact;
    if (name && XAllocNamedColor(dpy, DefaultColormap(dpy, screen), name, out, &exact))
        return;
    if (!*warned) {
        fprintf(stderr, "wmcore: can't allocate colour '%s', using %s\n", name ? name : "",
                focused ? "white" : "black");
        *warned = true;
    }
    // Clears the RGB fields, so in the fallback only the pixel value is meaningful.
    memset(out, 0, sizeof *out);
    out->pixel = focused ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen);
}

static void find_numlock()
{
    numlockmask = 0;
    KeyCode numlock = XKeysymToKeycode(dpy, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(dpy);
    if (!map)
        return;
    // The map has 8 rows of max_keypermod keycodes, and row i belongs to modifier bit 1 << i: a
    // match in row 4 gives 16, which is Mod2Mask. Unused slots hold 0, so a missing Num_Lock key
    // (keycode 0) must not be searched for or it would match them.
    for (int i = 0; i < 8 && numlock; ++i) {
        for (int j = 0; j < map->max_keypermod; ++j) {
            if (map->modifiermap[i * map->max_keypermod + j] == numlock)
                numlockmask = 1u << i;
        }
    }
    XFreeModifiermap(map);
}

static void adopt_existing_windows(ScreenInfo *s)
{
    Window root_ret, parent_ret, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, s->root, &root_ret, &parent_ret, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes attr;
        // A window may be destroyed after XQueryTree listed it; the failed call just skips it.
        if (!XGetWindowAttributes(dpy, children[i], &attr))
            continue;
        // Override-redirect windows ask to be left alone by window managers, and windows not
        // viewable now are not taken over here.
        if (!attr.override_redirect && attr.map_state == IsViewable)
            make_new_client(children[i], s);
    }
    if (children)
        XFree(children);
}

void setup_display()
{
    KV_TRACE();
    // A null name makes Xlib use $DISPLAY, so an empty option must become null.
    const char *name = (opt_display && *opt_display) ? opt_display : nullptr;
    dpy = XOpenDisplay(name);
    if (!dpy) {
        fprintf(stderr, "can't open display %s\n", XDisplayName(name));
        wmcore_die(1);
    }
    // The handler is process-wide and compares against dpy, so it is installed once dpy is set.
    XSetErrorHandler(handle_xerror);
    ewmh_init();
    move_curs = XCreateFontCursor(dpy, XC_fleur);
    resize_curs = XCreateFontCursor(dpy, XC_plus);
    find_numlock();

    int err_base = 0;
    have_shape = XShapeQueryExtension(dpy, &shape_event, &err_base);

    int major = 0, minor = 0;
    // Version 1.1 is refused, 1.2 and 2.0 pass; a refusal ends the process with status 1 and no
    // message.
    if (!XRRQueryVersion(dpy, &major, &minor) || major < XRANDR_MIN_MAJOR ||
        (major == XRANDR_MIN_MAJOR && minor < XRANDR_MIN_MINOR))
        wmcore_die(1);
    have_randr = XRRQueryExtension(dpy, &randr_event_base, &err_base);

    num_screens = ScreenCount(dpy);
    if (num_screens < 0) {
        fprintf(stderr, "Can't count screens\n");
        wmcore_die(1);
    }
    // The trailing () zeroes plain members, and at least one element is allocated even for a count
    // of 0.
    screens = new ScreenInfo[num_screens > 0 ? num_screens : 1]();

    // Shared by all screens, so an unusable colour name is reported once per option instead of
    // once per screen.
    bool fg_warned = false, bg_warned = false;
    for (int i = 0; i < num_screens; ++i) {
        ScreenInfo *s = &screens[i];
        s->display = wmlogic::screen_display_string(DisplayString(dpy), num_screens, i);
        s->screen = i;
        s->root = RootWindow(dpy, i);
        if (have_randr)
            XRRSelectInput(dpy, s->root, RRScreenChangeNotifyMask | RROutputChangeNotifyMask);

        alloc_colour(i, opt_fg, true, &s->fg, &fg_warned);
        alloc_colour(i, opt_bg, false, &s->bg, &bg_warned);

        XGCValues gv{};
        // Inverting twice restores the pixels, so an outline is erased by drawing it again;
        // IncludeInferiors lets it cross child windows of the root.
        gv.function = GXinvert;
        gv.subwindow_mode = IncludeInferiors;
        gv.line_width = 1;
        s->invert_gc = XCreateGC(dpy, s->root, GCFunction | GCSubwindowMode | GCLineWidth, &gv);

        XSelectInput(dpy, s->root,
                     SubstructureRedirectMask | SubstructureNotifyMask | EnterWindowMask |
                         ColormapChangeMask);
        // Another window manager makes this fail: learn it now, before any
        // of its windows is touched.
        XSync(dpy, False);

        grab_keys_for_screen(s);
        s->docks_visible = 1;

        adopt_existing_windows(s);

        if (j_debug) {
            char rname[KVWM_WIN_NAME_SIZE];
            printf("[WMCORE_MAIN] screens[%d] of screen=%d, display=%s, win_root=%ld '%s'\n", i,
                   s->screen, s->display.c_str(), (long)s->root, kvwm_get_win_name(s->root, rname));
        }
        ewmh_init_screen(s);
    }
    ewmh_set_net_active_window(nullptr);
}

static void print_usage()
{
    printf("usage: wmcore [-display display] [-term termprog] [-fn fontname]\n"
           "              [-fg foreground] [-bg background] [-bw borderwidth]\n"
           "              [-mask1 modifiers] [-mask2 modifiers] [-altmask modifiers]\n"
           "              [-snap num] [-app name/class] [-g geometry] [-dock]\n"
           " [-nosoliddrag] [-V]\n");
}

static void install_signal_handlers()
{
    // Opened before the handlers are installed, so a signal never finds the write end missing
    // through ordering; a pipe left from an earlier run is reused.
    if (s_wake_pipe[0] < 0)
        kv_self_pipe_open(s_wake_pipe, true, "wmcore: pipe");
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handle_signal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART, a blocking call interrupted by one of these signals can fail with EINTR
    // instead of resuming.
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

static void teardown()
{
    // Takes the list head each time, so remove_client must unlink the client or this never ends.
    // Clients go first, while the display and screens still exist.
    while (clients_stacking_order)
        remove_client(static_cast<Client *>(clients_stacking_order->data));
    // Leaves keyboard focus following the pointer, so the remaining windows can be typed into
    // without a window manager.
    wmcore_set_input_focus(PointerRoot, RevertToPointerRoot, CurrentTime);
    for (int i = 0; i < num_screens; ++i) {
        ewmh_deinit_screen(&screens[i]);
        XFreeGC(dpy, screens[i].invert_gc);
        XInstallColormap(dpy, DefaultColormap(dpy, i));
    }
    delete[] screens;
    screens = nullptr;
    num_screens = 0;
    XCloseDisplay(dpy);
    dpy = nullptr;
}

int wmcore_main(int argc, char **argv)
{
    KV_TRACE();
    const char *home = getenv("HOME");
    if (home) {
        std::string rc = std::string(home) + "/" + WMCORE_RC;
        // The result is ignored: a missing file or a bad line does not stop the start, and options
        // set before the bad line stay in force. The command line is parsed afterwards and
        // overrides them.
        xconfig_parse_file(wmcore_options, rc.c_str());
    }

    // In: the first argument to parse. Out: where parsing stopped. For "wmcore -bw 2 -fn" it goes
    // from 1 to 3 with result 2, so the message names -fn.
    int argn = 1;
    int r = xconfig_parse_cli(wmcore_options, argc, argv, &argn);
    if (r == 2) {
        fprintf(stderr, "%s: missing argument to `%s'\n", argv[0], argv[argn]);
        wmcore_die(1);
    }
    // Result 1 covers unknown options and rejected values. Help and version are not in the option
    // table, so they arrive here as unknown ones; a value out of range, such as -bw -1, ends in
    // the usage text and status 1.
    if (r == 1) {
        const char *a = argv[argn];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            print_usage();
            wmcore_die(0);
        }
        if (strcmp(a, "-V") == 0 || strcmp(a, "--version") == 0) {
            printf("wmcore version %s\n", WMCORE_VERSION);
            wmcore_die(0);
        }
        print_usage();
        wmcore_die(1);
    }

    // Null means the option was not given and the built-in mask stays.
    if (opt_grabmask1)
        grabmask1 = parse_modifiers(opt_grabmask1);
    if (opt_grabmask2)
        grabmask2 = parse_modifiers(opt_grabmask2);
    if (opt_altmask)
        altmask = parse_modifiers(opt_altmask);

    // Reset before the handlers exist, so a signal during display setup is not wiped out.
    wm_exit = 0;
    install_signal_handlers();

    setup_display();
    const WmHooks &hooks = wmcore_hooks();
    if (hooks.init_after_wm)
        hooks.init_after_wm(hooks.obj, dpy, RootWindow(dpy, DefaultScreen(dpy)));
    event_main_loop();

    teardown();
    return 0;
}
