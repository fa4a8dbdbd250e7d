/* Painted-screen probe of tools/bench.sh: a damage watcher with a pixel
 * check.  Regions are sampled on a few rows each; a screen is "painted"
 * when every sampled pixel equals the one recorded earlier.
 *
 *   kv_bench_paint learn <ref> <rects>
 *       records the sampled pixels as the screen shows them now.
 *   kv_bench_paint wait <ref> <rects> <name> <seconds> [trigger]
 *       prints "ready" once it watches the screen; then fires the trigger,
 *       waits until the samples equal <ref> (it sleeps until the X
 *       server reports damage, or, once the watched window is up, until
 *       10 ms pass without any event), and prints one line
 *       "<t0> <mapped> <painted>", wall-clock microseconds of the trigger
 *       (0 without one), of the last map of a 1920-wide window named
 *       <name> ("-": none is watched; 0: none seen), and of the damage
 *       after which the samples matched.  With a <name>, only a screen
 *       seen after that window was mapped anew counts.  Exit 1 when the
 *       deadline passes first.
 *   triggers:
 *       spawn <program> [args...]   starts the program (t0 just before)
 *       key <window> <keysym>       sends a key press and release to the
 *                                   window, as xdotool key --window does
 *       signal                      the caller's own action, announced by
 *                                   SIGUSR1 just before it (t0 stays 0);
 *                                   only maps after the signal count
 *   With spawn, the line ends with the started program's pid.
 *   <rects>: "x,y,w,h;x,y,w,h;..." in root-window pixels.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

#define MAX_RECTS     64
#define ROWS_PER_RECT 5 /* sampled rows, evenly inside each region */
#define TARGET_WIDTH  1920
#define RECHECK_MS    10 /* quiet time after which the screen is looked at */

typedef struct {
    int x, y, w, h;
} Rect;

static Rect g_rects[MAX_RECTS];
static int g_nrects;
static const char *g_name; /* NULL: no window watched */

static volatile sig_atomic_t g_armed = 1;

static void on_arm(int sig)
{
    (void)sig;
    g_armed = 1;
}

static long long now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

static int ignore_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

static void plan_rows(void);

static int parse_rects(const char *s)
{
    g_nrects = 0;
    while (*s && g_nrects < MAX_RECTS) {
        Rect *r = &g_rects[g_nrects];
        int used = 0;
        if (sscanf(s, "%d,%d,%d,%d%n", &r->x, &r->y, &r->w, &r->h, &used) != 4 || r->w < 1 ||
            r->h < 1)
            return 0;
        g_nrects++;
        s += used;
        if (*s == ';')
            s++;
        else if (*s)
            return 0;
    }
    if (g_nrects == 0)
        return 0;
    plan_rows();
    return 1;
}

/* The sampled rows: one GetImage each, spanning every region it crosses. */
typedef struct {
    int y, x0, x1;
} Row;
static Row g_rows[MAX_RECTS * ROWS_PER_RECT];
static int g_nrows;
static int g_row_of[MAX_RECTS][ROWS_PER_RECT];

static void plan_rows(void)
{
    g_nrows = 0;
    for (int i = 0; i < g_nrects; i++)
        for (int k = 0; k < ROWS_PER_RECT; k++) {
            const Rect *r = &g_rects[i];
            int y = r->y + r->h * (k + 1) / (ROWS_PER_RECT + 1), j = 0;
            while (j < g_nrows && g_rows[j].y != y)
                j++;
            if (j == g_nrows) {
                g_rows[j].y = y;
                g_rows[j].x0 = r->x;
                g_rows[j].x1 = r->x + r->w;
                g_nrows++;
            }
            if (r->x < g_rows[j].x0)
                g_rows[j].x0 = r->x;
            if (r->x + r->w > g_rows[j].x1)
                g_rows[j].x1 = r->x + r->w;
            g_row_of[i][k] = j;
        }
}

/* Sampled pixels in a fixed order: region by region, row by row. */
static size_t sample_count(void)
{
    size_t n = 0;
    for (int i = 0; i < g_nrects; i++)
        n += (size_t)g_rects[i].w * ROWS_PER_RECT;
    return n;
}

static int sample(Display *dpy, uint32_t *out)
{
    Window root = DefaultRootWindow(dpy);
    XImage *img[MAX_RECTS * ROWS_PER_RECT];
    int ok = 1;
    for (int j = 0; j < g_nrows; j++) {
        img[j] = XGetImage(dpy, root, g_rows[j].x0, g_rows[j].y,
                           (unsigned)(g_rows[j].x1 - g_rows[j].x0), 1, AllPlanes, ZPixmap);
        ok = ok && img[j];
    }
    size_t at = 0;
    for (int i = 0; i < g_nrects && ok; i++)
        for (int k = 0; k < ROWS_PER_RECT; k++) {
            const Row *row = &g_rows[g_row_of[i][k]];
            XImage *im = img[g_row_of[i][k]];
            for (int x = 0; x < g_rects[i].w; x++)
                out[at++] = (uint32_t)XGetPixel(im, g_rects[i].x - row->x0 + x, 0) & 0xffffffu;
        }
    for (int j = 0; j < g_nrows; j++)
        if (img[j])
            XDestroyImage(img[j]);
    return ok;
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
    return XGetWindowAttributes(dpy, w, &a) && a.width == TARGET_WIDTH && a.map_state == IsViewable;
}

/* The window itself or a window inside it (a frame's client). */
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

static void send_key(Display *dpy, Window w, const char *keysym)
{
    KeySym sym = XStringToKeysym(keysym);
    XKeyEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.display = dpy;
    ev.window = w;
    ev.root = DefaultRootWindow(dpy);
    ev.subwindow = None;
    ev.time = CurrentTime;
    ev.same_screen = True;
    ev.keycode = XKeysymToKeycode(dpy, sym);
    ev.type = KeyPress;
    XSendEvent(dpy, w, True, KeyPressMask, (XEvent *)&ev);
    ev.type = KeyRelease;
    XSendEvent(dpy, w, True, KeyReleaseMask, (XEvent *)&ev);
    XFlush(dpy);
}

static int learn(Display *dpy, const char *ref)
{
    size_t n = sample_count();
    uint32_t *px = calloc(n, sizeof *px);
    if (!px || !sample(dpy, px))
        return 1;
    FILE *f = fopen(ref, "wb");
    if (!f || fwrite(px, sizeof *px, n, f) != n || fclose(f) != 0)
        return 1;
    return 0;
}

static int wait_painted(Display *dpy, const char *ref, double seconds, char **trigger)
{
    size_t n = sample_count();
    uint32_t *want = calloc(n, sizeof *want), *have = calloc(n, sizeof *have);
    FILE *f = fopen(ref, "rb");
    if (!want || !have || !f || fread(want, sizeof *want, n, f) != n) {
        fprintf(stderr, "kv_bench_paint: cannot read %s\n", ref);
        return 2;
    }
    fclose(f);

    int ev_base, err_base;
    if (!XDamageQueryExtension(dpy, &ev_base, &err_base)) {
        fprintf(stderr, "kv_bench_paint: no DAMAGE extension\n");
        return 2;
    }
    Window root = DefaultRootWindow(dpy);
    /* Damage on the root window covers what is drawn in every window. */
    Damage damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
    if (g_name) {
        XSelectInput(dpy, root, SubstructureNotifyMask);
        Window r, p, *kids = NULL;
        unsigned nk = 0;
        if (XQueryTree(dpy, root, &r, &p, &kids, &nk)) {
            for (unsigned i = 0; i < nk; i++)
                XSelectInput(dpy, kids[i], SubstructureNotifyMask);
            if (kids)
                XFree(kids);
        }
    }
    int by_signal = trigger && trigger[0] && strcmp(trigger[0], "signal") == 0;
    if (by_signal) {
        g_armed = 0;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_arm;
        sigaction(SIGUSR1, &sa, NULL);
    }
    XSync(dpy, False);
    printf("ready\n");
    fflush(stdout);

    long long t0 = 0, mapped = 0;
    pid_t pid = 0;
    if (trigger && trigger[0] && !by_signal) {
        if (strcmp(trigger[0], "spawn") == 0 && trigger[1]) {
            t0 = now_us();
            if (posix_spawnp(&pid, trigger[1], NULL, NULL, trigger + 1, environ) != 0) {
                fprintf(stderr, "kv_bench_paint: cannot start %s\n", trigger[1]);
                return 2;
            }
        } else if (strcmp(trigger[0], "key") == 0 && trigger[1] && trigger[2]) {
            Window w = (Window)strtoul(trigger[1], NULL, 0);
            t0 = now_us();
            send_key(dpy, w, trigger[2]);
        } else {
            fprintf(stderr, "kv_bench_paint: unknown trigger %s\n", trigger[0]);
            return 2;
        }
    }

    long long deadline = now_us() + (long long)(seconds * 1e6);
    int fd = ConnectionNumber(dpy);
    int pending_look = 0;
    for (;;) {
        int damaged = 0;
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ev_base + XDamageNotify) {
                damaged = 1;
            } else if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
                XSelectInput(dpy, ev.xcreatewindow.window, SubstructureNotifyMask);
            } else if (ev.type == MapNotify && g_name) {
                long long t = now_us();
                if (g_armed && holds_target(dpy, ev.xmap.window, 2))
                    mapped = t;
            }
        }
        if ((damaged || pending_look) && (!g_name || mapped)) {
            pending_look = 0;
            /* Everything drawn up to here is on screen when the samples are
             * read; what is drawn later reports new damage. */
            long long t = now_us();
            XDamageSubtract(dpy, damage, None, None);
            if (!sample(dpy, have))
                return 2;
            if (g_armed && memcmp(have, want, n * sizeof *want) == 0) {
                if (pid)
                    printf("%lld %lld %lld %ld\n", t0, mapped, t, (long)pid);
                else
                    printf("%lld %lld %lld\n", t0, mapped, t);
                fflush(stdout);
                return 0;
            }
        } else if (damaged) {
            XDamageSubtract(dpy, damage, None, None);
        }
        long long left = deadline - now_us();
        if (left <= 0)
            break;
        struct pollfd pfd = {fd, POLLIN, 0};
        if (!XPending(dpy)) {
            /* An automatically composited window (one with an alpha visual,
             * like the launcher's home window) reaches the screen in the X
             * server's own copy, which the root's damage does not always
             * report: once the watched window is up, a quiet moment also
             * triggers a look at the screen. */
            int recheck = (!g_name || mapped) && g_armed;
            int wait_ms = (int)(left / 1000) + 1;
            if (recheck && wait_ms > RECHECK_MS)
                wait_ms = RECHECK_MS;
            if (poll(&pfd, 1, wait_ms) == 0 && recheck)
                pending_look = 1;
        }
    }
    /* How far the screen is from the reference, for the report. */
    size_t differ = 0;
    if (sample(dpy, have))
        for (size_t i = 0; i < n; i++)
            differ += have[i] != want[i];
    fprintf(stderr, "kv_bench_paint: not painted in %.0f s (%zu of %zu samples differ, %s)\n",
            seconds, differ, n, mapped || !g_name ? "mapped" : "never mapped");
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 4 || !parse_rects(argv[3])) {
        fprintf(stderr, "usage: see the top of kv_bench_paint.c\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy)
        return 2;
    XSetErrorHandler(ignore_errors);
    if (strcmp(argv[1], "learn") == 0 && argc == 4)
        return learn(dpy, argv[2]);
    if (strcmp(argv[1], "wait") == 0 && argc >= 6) {
        g_name = strcmp(argv[4], "-") == 0 ? NULL : argv[4];
        return wait_painted(dpy, argv[2], atof(argv[5]), argv + 6);
    }
    fprintf(stderr, "usage: see the top of kv_bench_paint.c\n");
    return 2;
}
