/* kv_bench_xwatch <name> <width> <file>: appends the wall-clock time in
 * nanoseconds to <file> each time a window named <name> that is <width>
 * pixels wide becomes viewable (directly on the root or inside a window
 * manager's frame).  Runs until killed. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char *g_name;
static int g_width;

static int ignore_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

static int is_target(Display *dpy, Window w)
{
    char *name = NULL;
    int ok = 0;
    if (XFetchName(dpy, w, &name) && name) {
        ok = strcmp(name, g_name) == 0;
        XFree(name);
    }
    if (!ok)
        return 0;
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.width == g_width && a.map_state == IsViewable;
}

/* The window itself or one of its children (a frame's client). */
static int holds_target(Display *dpy, Window w, int depth)
{
    if (is_target(dpy, w))
        return 1;
    if (depth == 0)
        return 0;
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    int found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; i++)
            found = holds_target(dpy, kids[i], depth - 1);
        if (kids)
            XFree(kids);
    }
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    g_name = argv[1];
    g_width = atoi(argv[2]);
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy)
        return 1;
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    /* Frames that exist already. */
    Window r, p, *kids = NULL;
    unsigned n = 0;
    if (XQueryTree(dpy, root, &r, &p, &kids, &n)) {
        for (unsigned i = 0; i < n; i++)
            XSelectInput(dpy, kids[i], SubstructureNotifyMask);
        if (kids)
            XFree(kids);
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
            XSelectInput(dpy, ev.xcreatewindow.window, SubstructureNotifyMask);
        } else if (ev.type == MapNotify) {
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            if (holds_target(dpy, ev.xmap.window, 2)) {
                FILE *f = fopen(argv[3], "a");
                if (f) {
                    fprintf(f, "%lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
                    fclose(f);
                }
            }
        }
    }
}
