// Test window for the core's system tests: a top-level window with the
// size hints, Motif hints, window type and border asked for, which logs the
// ConfigureNotify events it receives.  Tests only; never installed.
//   wmcore_testwin --name N [--size WxH] [--pos X,Y] [--min WxH] [--max WxH]
//                  [--border N] [--motif-noborder] [--type desktop|dock]
//                  [--log FILE] [--prop NAME:TYPE:FORMAT:V1,V2,...]...
//       --min and --max set those size hints as given, negative values too;
//       --prop sets a property of any format (8, 16 or 32) before the map;
//       the values are numbers, or atom names for TYPE ATOM.
//   wmcore_testwin --send TYPE WINDOW [l0 [l1 [l2 [l3 [l4]]]]]
//       sends one EWMH client message to the root (values that are not
//       numbers are atom names) and exits.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

// Runs in one of two modes. With --send first, it sends a single client message to the root window
// and exits. Otherwise it parses the options, creates a window, writes every requested property
// and only then maps it, so that a window manager finds them in place at the map. It then prints
// the window id and logs ConfigureNotify events until a signal or the window's destruction sets
// g_stop, the one flag shared by the signal handler and the event loop.
static volatile sig_atomic_t g_stop = 0;
static void on_signal(int)
{
    g_stop = 1;
}

// The doubled percent signs survive snprintf as single ones, so 'x' gives the format "%d", x,
// "%d%c". "200x100" fills two fields and passes; "200x100z" also fills tail, makes three and
// fails; "200" fills one and fails. On failure *a may already have been overwritten.
static bool parse_pair(const char *s, char sep, int *a, int *b)
{
    char tail = 0;
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%%d%c%%d%%c", sep);
    return sscanf(s, fmt, a, b, &tail) == 2;
}

static long message_value(Display *d, const char *v)
{
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal: "0x10" is 16. The text counts as a
    // number only if all of it was consumed, and end != v keeps an empty string from passing as 0.
    long n = strtol(v, &end, 0);
    if (end && *end == '\0' && end != v)
        return n;
    return (long)XInternAtom(d, v, False);
}

static int send_message(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "wmcore_testwin: --send TYPE WINDOW [values]\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    // Zeroed, so values left off the command line are sent as 0.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (Window)strtoul(argv[3], nullptr, 0);
    ev.xclient.message_type = XInternAtom(d, argv[2], False);
    ev.xclient.format = 32;
    // A format 32 message carries five longs: argv[4] goes to l[0], argv[8] to l[4], and later
    // arguments are ignored.
    for (int i = 4; i < argc && i - 4 < 5; ++i)
        ev.xclient.data.l[i - 4] = message_value(d, argv[i]);
    // Sent to the root with both substructure masks, which is how EWMH requests reach the window
    // manager; the window concerned is named inside the event.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

// The values stay text until the window exists, because atom names can be resolved only on an open
// display.
struct RawProp {
    std::string name, type, values;
    int format;
};

// Splits at the first three colons; later ones stay in the values. "FOO:ATOM:32:A,B" has them at
// 3, 8 and 11, giving "FOO", "ATOM", 32 and "A,B". A missing colon passes npos down to c. A format
// that is not a number becomes 0 and fails the last check, while empty values are accepted.
static bool parse_prop(const char *s, RawProp *p)
{
    std::string t = s;
    size_t a = t.find(':');
    size_t b = a == std::string::npos ? a : t.find(':', a + 1);
    size_t c = b == std::string::npos ? b : t.find(':', b + 1);
    if (c == std::string::npos)
        return false;
    p->name = t.substr(0, a);
    p->type = t.substr(a + 1, b - a - 1);
    p->format = atoi(t.substr(b + 1, c - b - 1).c_str());
    p->values = t.substr(c + 1);
    return !p->name.empty() && !p->type.empty() &&
           (p->format == 8 || p->format == 16 || p->format == 32);
}

// Writes the property with items of its own format's width, as Xlib wants
// them (char, short, long).
static void set_raw_prop(Display *d, Window win, const RawProp &p)
{
    std::vector<long> items;
    size_t pos = 0;
    // Empty values skip the loop and write a property with no items. "1,2" gives "1" at pos 0,
    // then "2" at pos 2, where no comma is left and the loop ends.
    while (pos <= p.values.size() && !p.values.empty()) {
        size_t comma = p.values.find(',', pos);
        std::string v = p.values.substr(pos, comma == std::string::npos ? comma : comma - pos);
        items.push_back(message_value(d, v.c_str()));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    // Declared outside the branches because data points into them until XChangeProperty has run.
    // Format 32 needs no copy: Xlib takes longs for it even where a long has 64 bits.
    std::vector<char> c8;
    std::vector<short> c16;
    const unsigned char *data = (const unsigned char *)items.data();
    if (p.format == 8) {
        for (long v : items)
            c8.push_back((char)v);
        data = (const unsigned char *)c8.data();
    } else if (p.format == 16) {
        for (long v : items)
            c16.push_back((short)v);
        data = (const unsigned char *)c16.data();
    }
    XChangeProperty(d, win, XInternAtom(d, p.name.c_str(), False),
                    XInternAtom(d, p.type.c_str(), False), p.format, PropModeReplace, data,
                    (int)items.size());
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && strcmp(argv[1], "--send") == 0)
        return send_message(argc, argv);
    std::string name = "testwin", type, log_path;
    int w = 200, h = 100, x = 0, y = 0, minw = 0, minh = 0, maxw = 0, maxh = 0, border = 0;
    // Zero and negative sizes are legal input, so separate flags record whether --min and --max
    // were given.
    bool motif_noborder = false, have_min = false, have_max = false;
    std::vector<RawProp> props;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The one option without a value, so it is handled before the check that a value follows.
        if (a == "--motif-noborder") {
            motif_noborder = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "wmcore_testwin: %s needs a value\n", a.c_str());
            return 2;
        }
        const char *v = argv[++i];
        // An unknown option and a value that does not parse both clear this and end the program
        // with status 2, before a display is opened.
        bool ok = true;
        if (a == "--name")
            name = v;
        else if (a == "--size")
            ok = parse_pair(v, 'x', &w, &h);
        else if (a == "--pos")
            ok = parse_pair(v, ',', &x, &y);
        else if (a == "--min")
            ok = have_min = parse_pair(v, 'x', &minw, &minh);
        else if (a == "--max")
            ok = have_max = parse_pair(v, 'x', &maxw, &maxh);
        else if (a == "--border")
            border = atoi(v);
        else if (a == "--type")
            type = v;
        else if (a == "--log")
            log_path = v;
        else if (a == "--prop") {
            RawProp p;
            ok = parse_prop(v, &p);
            if (ok)
                props.push_back(p);
        } else
            ok = false;
        if (!ok) {
            fprintf(stderr, "wmcore_testwin: bad option %s %s\n", a.c_str(), v);
            return 2;
        }
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "wmcore_testwin: no display\n");
        return 1;
    }
    FILE *log = log_path.empty() ? nullptr : fopen(log_path.c_str(), "a");
    if (log)
        setvbuf(log, nullptr, _IOLBF, 0);
    int s = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, s), x, y, (unsigned)w, (unsigned)h,
                                     (unsigned)border, BlackPixel(d, s), WhitePixel(d, s));
    XStoreName(d, win, name.c_str());
    // A long, not a pid_t, because format 32 data is read as longs.
    long pid = getpid();
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char *)&pid, 1);
    XSizeHints *hints = XAllocSizeHints();
    hints->flags = 0;
    if (have_min) {
        hints->flags |= PMinSize;
        hints->min_width = minw;
        hints->min_height = minh;
    }
    if (have_max) {
        hints->flags |= PMaxSize;
        hints->max_width = maxw;
        hints->max_height = maxh;
    }
    // With neither limit given, WM_NORMAL_HINTS is not written at all. No position flag is ever
    // set, so --pos shows only in the geometry the window is created with.
    if (hints->flags)
        XSetWMNormalHints(d, win, hints);
    XFree(hints);
    if (motif_noborder) {
        Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
        long mwm[5] = {2, 0, 0, 0, 0};
        XChangeProperty(d, win, motif, motif, 32, PropModeReplace, (unsigned char *)mwm, 5);
    }
    if (!type.empty()) {
        // Only the exact text "dock" selects DOCK; any other non-empty type gives DESKTOP.
        std::string tname =
            "_NET_WM_WINDOW_TYPE_" + std::string(type == "dock" ? "DOCK" : "DESKTOP");
        Atom t = XInternAtom(d, tname.c_str(), False);
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, (unsigned char *)&t, 1);
    }
    // Comes after the built-in properties, so a --prop of the same name replaces what was set
    // above.
    for (const RawProp &p : props)
        set_raw_prop(d, win, p);
    // Selected before the map, so that configure events caused by the map itself are not missed.
    XSelectInput(d, win, StructureNotifyMask);
    XMapWindow(d, win);
    XFlush(d);
    printf("window %lu\n", win);

    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
    while (!g_stop) {
        // Xlib may already have read events into its own queue, where poll cannot see them, so the
        // queue is emptied before each wait.
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            // synthetic=1 marks an event sent by a client with XSendEvent, as window managers do
            // to report root coordinates; 0 marks one from the server, relative to the parent
            // window.
            if (ev.type == ConfigureNotify && log)
                fprintf(log, "configure synthetic=%d %d %d %d %d\n",
                        ev.xconfigure.send_event ? 1 : 0, ev.xconfigure.x, ev.xconfigure.y,
                        ev.xconfigure.width, ev.xconfigure.height);
            if (ev.type == DestroyNotify && ev.xdestroywindow.window == win)
                g_stop = 1;
        }
        // The timeout limits the delay to about 200 ms when a signal lands between the g_stop test
        // and this call.
        poll(&pfd, 1, 200);
    }
    if (log)
        fclose(log);
    XCloseDisplay(d);
    return 0;
}
