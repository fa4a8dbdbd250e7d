// Test client: plays the pointer with Alt held through XTEST on a connection
// that is impervious to server grabs (XTestGrabControl), so that it gets
// through the grab the window manager holds while it draws an outline.
// Tests only; never installed.
//   wmcore_xtest sweep WINDOW TO_X TO_Y     Alt + button 2 on the window,
//       waits for the pointer to be warped to the window's bottom-right
//       corner, moves it to (TO_X, TO_Y) and releases.
//   wmcore_xtest outline-move WINDOW DX DY  Alt + button 1 in the window,
//       waits for the outline (the frame's outer corner inverted), moves by
//       (DX, DY), waits for the outline there, prints "during X Y" (the
//       frame's place while the button is still down) and releases.
// Every wait has a deadline: on time-out the buttons are released and the
// status is 1.
//
// The X server serves a grab-impervious client during a server grab, but a
// client that has a request queued at the very moment the grab starts is
// set aside until the grab ends.  So the input is sent on a connection that
// is idle whenever the window manager grabs (it only sends while the window
// manager waits for the pointer), and the screen is watched through a few
// more connections, each asked from a thread of its own: a question left
// unanswered parks that connection, and the next one is asked.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

static const int WAIT_MS = 10000;
static const long POLL_NS = 20L * 1000 * 1000;
// How long one watching connection is given to answer before the next one
// is asked (its answer, if it comes later, is not used).
static const int ANSWER_MS = 300;
static const int WATCHERS = 6;
static const int SENDERS = 4;

static Display *dpy;  // the input connection
static Window root;
static unsigned int alt_keycode;
static unsigned int held_button;

static long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static bool wait_for(const std::function<bool()> &cond)
{
    long end = now_ms() + WAIT_MS;
    while (!cond()) {
        if (now_ms() > end)
            return false;
        struct timespec ts = {0, POLL_NS};
        nanosleep(&ts, nullptr);
    }
    return true;
}

// Last resort on failure: the releases on the first connection, not
// waiting for the server.
static void release_all()
{
    if (held_button)
        XTestFakeButtonEvent(dpy, held_button, False, CurrentTime);
    XTestFakeKeyEvent(dpy, alt_keycode, False, CurrentTime);
    XFlush(dpy);
    held_button = 0;
}

// Ends at once: a parked watcher's thread may still wait in Xlib.
[[noreturn]] static void finish(int status)
{
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

[[noreturn]] static void fail(const char *what)
{
    fprintf(stderr, "wmcore_xtest: %s\n", what);
    release_all();
    finish(1);
}

static void press(unsigned int button, int x, int y)
{
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XTestFakeKeyEvent(dpy, alt_keycode, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    held_button = button;
    XSync(dpy, False);
}

static Display *open_impervious()
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    XTestGrabControl(d, True);
    XSync(d, False);
    return d;
}

// One question to the server on a watching connection: the answer, two
// numbers.
struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    long v[2] = {0, 0};
};

struct Watcher {
    Display *d = nullptr;
    bool parked = false;
};
static Watcher watchers[WATCHERS];
static Watcher senders[SENDERS];

static void run_on(Watcher *pool, int n, const std::function<void(Display *, long *)> &question,
                   long *out)
{
    for (int i = 0; i < n; ++i) {
        Watcher &w = pool[i];
        if (w.parked)
            continue;
        auto a = std::make_shared<Answer>();
        Display *d = w.d;
        std::thread([a, d, question] {
            long v[2] = {0, 0};
            question(d, v);
            std::lock_guard<std::mutex> lk(a->mu);
            a->v[0] = v[0];
            a->v[1] = v[1];
            a->done = true;
            a->cv.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lk(a->mu);
        if (a->cv.wait_for(lk, std::chrono::milliseconds(ANSWER_MS), [&] { return a->done; })) {
            out[0] = a->v[0];
            out[1] = a->v[1];
            return;
        }
        w.parked = true;  // set aside by the server until the grab ends
        fprintf(stderr, "wmcore_xtest: a connection is held up; using the next\n");
    }
    fail("every connection is held up");
}

static void ask(const std::function<void(Display *, long *)> &question, long *out)
{
    run_on(watchers, WATCHERS, question, out);
}

// Input sent (and the server waited for) on a sender connection.
static void send_input(const std::function<void(Display *)> &input)
{
    long unused[2];
    run_on(
        senders, SENDERS,
        [input](Display *d, long *) {
            input(d);
            XSync(d, False);
        },
        unused);
}

static void move_to(int x, int y)
{
    send_input([x, y](Display *d) { XTestFakeMotionEvent(d, -1, x, y, CurrentTime); });
}

static void release_held()
{
    unsigned int button = held_button;
    send_input([button](Display *d) {
        if (button)
            XTestFakeButtonEvent(d, button, False, CurrentTime);
        XTestFakeKeyEvent(d, alt_keycode, False, CurrentTime);
    });
    held_button = 0;
}

static void pointer(int *x, int *y)
{
    long v[2];
    ask(
        [](Display *d, long *o) {
            Window r, child;
            int rx = 0, ry = 0, wx, wy;
            unsigned int mask;
            XQueryPointer(d, DefaultRootWindow(d), &r, &child, &rx, &ry, &wx, &wy, &mask);
            o[0] = rx;
            o[1] = ry;
        },
        v);
    *x = (int)v[0];
    *y = (int)v[1];
}

static unsigned long pixel_at(int x, int y)
{
    long v[2];
    ask(
        [x, y](Display *d, long *o) {
            XImage *img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
            o[1] = img != nullptr;
            if (img) {
                o[0] = (long)XGetPixel(img, 0, 0);
                XDestroyImage(img);
            }
        },
        v);
    if (!v[1])
        fail("cannot read the screen");
    return (unsigned long)v[0];
}

static void frame_corner(Window frame, int *x, int *y)
{
    long v[2];
    ask(
        [frame](Display *d, long *o) {
            Window r;
            int fx = 0, fy = 0;
            unsigned int fw, fh, bw, depth;
            XGetGeometry(d, frame, &r, &fx, &fy, &fw, &fh, &bw, &depth);
            o[0] = fx;
            o[1] = fy;
        },
        v);
    *x = (int)v[0];
    *y = (int)v[1];
}

// Root position and size of a window; its frame (parent) and the frame's
// outer corner.
struct Place {
    int x, y;
    unsigned int w, h;
    Window frame;
    int fx, fy;
};

static Place place_of(Window w)
{
    Place p{};
    Window r, parent, *kids = nullptr;
    unsigned int nkids = 0, bw, depth;
    int x, y;
    if (!XGetGeometry(dpy, w, &r, &x, &y, &p.w, &p.h, &bw, &depth))
        fail("no such window");
    Window child;
    XTranslateCoordinates(dpy, w, root, 0, 0, &p.x, &p.y, &child);
    XQueryTree(dpy, w, &r, &parent, &kids, &nkids);
    if (kids)
        XFree(kids);
    p.frame = parent;
    unsigned int fw, fh;
    XGetGeometry(dpy, parent, &r, &p.fx, &p.fy, &fw, &fh, &bw, &depth);
    return p;
}

static int sweep(Window w, int to_x, int to_y)
{
    Place p = place_of(w);
    int cx = p.x + (int)p.w / 2, cy = p.y + (int)p.h / 2;
    press(Button2, cx, cy);
    // The window manager holds the server while it waits: the warp to the
    // bottom-right corner shows that it is there.
    // (The server keeps the pointer on the screen.)
    int corner_x = p.x + (int)p.w, corner_y = p.y + (int)p.h;
    int last_x = DisplayWidth(dpy, DefaultScreen(dpy)) - 1;
    int last_y = DisplayHeight(dpy, DefaultScreen(dpy)) - 1;
    if (corner_x > last_x)
        corner_x = last_x;
    if (corner_y > last_y)
        corner_y = last_y;
    if (!wait_for([&] {
            int x, y;
            pointer(&x, &y);
            return x == corner_x && y == corner_y;
        }))
        fail("the pointer was not warped to the corner");
    // One batch: the motion and the release reach the window manager
    // together, in order.
    send_input([to_x, to_y](Display *d) {
        XTestFakeMotionEvent(d, -1, to_x, to_y, CurrentTime);
        XTestFakeButtonEvent(d, Button2, False, CurrentTime);
        XTestFakeKeyEvent(d, alt_keycode, False, CurrentTime);
    });
    held_button = 0;
    printf("done\n");
    return 0;
}

static int outline_move(Window w, int dx, int dy)
{
    Place p = place_of(w);
    int cx = p.x + (int)p.w / 2, cy = p.y + (int)p.h / 2;
    XTestFakeMotionEvent(dpy, -1, cx, cy, CurrentTime);
    XSync(dpy, False);
    unsigned long before = pixel_at(p.fx, p.fy);
    unsigned long before_new = pixel_at(p.fx + dx, p.fy + dy);
    press(Button1, cx, cy);
    if (!wait_for([&] { return pixel_at(p.fx, p.fy) != before; }))
        fail("no outline drawn");
    move_to(cx + dx, cy + dy);
    if (!wait_for([&] { return pixel_at(p.fx + dx, p.fy + dy) != before_new; }))
        fail("no outline drawn at the new place");
    int fx, fy;
    frame_corner(p.frame, &fx, &fy);
    printf("during %d %d\n", fx, fy);
    release_held();
    printf("done\n");
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 5) {
        fprintf(stderr, "usage: wmcore_xtest sweep|outline-move WINDOW X Y\n");
        return 2;
    }
    XInitThreads();
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "wmcore_xtest: no display\n");
        return 2;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fprintf(stderr, "wmcore_xtest: no XTEST\n");
        return 2;
    }
    XTestGrabControl(dpy, True);
    for (Watcher &w : senders) {
        w.d = open_impervious();
        if (!w.d) {
            fprintf(stderr, "wmcore_xtest: no display\n");
            return 2;
        }
    }
    for (Watcher &w : watchers) {
        w.d = open_impervious();
        if (!w.d) {
            fprintf(stderr, "wmcore_xtest: no display\n");
            return 2;
        }
    }
    root = DefaultRootWindow(dpy);
    alt_keycode = XKeysymToKeycode(dpy, XK_Alt_L);
    Window w = (Window)strtoul(argv[2], nullptr, 0);
    if (w == None) {
        fprintf(stderr, "wmcore_xtest: no window given\n");
        return 2;
    }
    int a = atoi(argv[3]), b = atoi(argv[4]);
    if (strcmp(argv[1], "sweep") == 0)
        finish(sweep(w, a, b));
    if (strcmp(argv[1], "outline-move") == 0)
        finish(outline_move(w, a, b));
    fprintf(stderr, "wmcore_xtest: unknown command %s\n", argv[1]);
    return 2;
}
