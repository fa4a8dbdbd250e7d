// ghostptr: plays the appliance's virtual mouse in sandboxes and the demo.
//   ghostptr [--device PATH]
// The launcher writes one line "<dx> <dy> 0 0" to the device for each
// pointer move; this program moves the X pointer of $DISPLAY by (dx, dy) as
// relative motion of an input device (XTest), so the window manager sees
// the pointer leave and enter windows as it does with a real mouse.  Like
// a mouse, the pointer stops at the screen's edges.
//
// The device (default /sys/devices/platform/ghostptr/ptrstep) must be a
// FIFO, made before any writer comes.  It is held open for reading and
// writing for this program's whole life, so a writer's open never waits
// for a reader and this program never sees end of file between writers.
// Prints "ghostptr: ready" once it holds the device and the display, then
// "ghostptr: step <dx> <dy>" for every step and "ghostptr: bad line [..]"
// for a line that is not four integers (stdout, line-buffered).  Ends when
// the X server goes away.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kDefaultDevice = "/sys/devices/platform/ghostptr/ptrstep";
// A step line is a few dozen bytes; a longer line is dropped whole.
constexpr size_t kMaxLine = 128;
constexpr size_t kReadChunk = 512;

int on_display_gone(Display *)
{
    printf("ghostptr: display gone\n");
    _exit(0);
}

// "<dx> <dy> <a> <b>": four decimal integers separated by blanks.
bool parse_step(const std::string &line, int *dx, int *dy)
{
    int a = 0, b = 0, used = -1;
    if (sscanf(line.c_str(), "%d %d %d %d %n", dx, dy, &a, &b, &used) != 4 || used < 0)
        return false;
    return (size_t)used == line.size();
}

void serve_line(Display *dpy, const std::string &line)
{
    int dx = 0, dy = 0;
    if (!parse_step(line, &dx, &dy)) {
        printf("ghostptr: bad line [%s]\n", line.c_str());
        return;
    }
    printf("ghostptr: step %d %d\n", dx, dy);
    XTestFakeRelativeMotionEvent(dpy, dx, dy, CurrentTime);
    XFlush(dpy);
}

// Splits what was read into lines; a line longer than kMaxLine is dropped
// up to its end.
class LineReader {
public:
    template <typename F>
    void feed(const char *data, size_t n, F serve)
    {
        for (size_t i = 0; i < n; ++i) {
            char c = data[i];
            if (c == '\n') {
                if (dropping_)
                    printf("ghostptr: bad line [%s...]\n", line_.c_str());
                else
                    serve(line_);
                line_.clear();
                dropping_ = false;
            } else if (line_.size() < kMaxLine) {
                line_ += c;
            } else {
                dropping_ = true;
            }
        }
    }

private:
    std::string line_;
    bool dropping_ = false;
};

}  // namespace

int main(int argc, char **argv)
{
    const char *device = kDefaultDevice;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
            device = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--device PATH]\n", argv[0]);
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);

    struct stat st;
    if (stat(device, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        fprintf(stderr, "ghostptr: %s is not a FIFO\n", device);
        return 1;
    }
    int fd = open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "ghostptr: %s: %s\n", device, strerror(errno));
        return 1;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "ghostptr: cannot open display\n");
        return 1;
    }
    int ev_base, err_base, major, minor;
    if (!XTestQueryExtension(dpy, &ev_base, &err_base, &major, &minor)) {
        fprintf(stderr, "ghostptr: the display has no XTest extension\n");
        return 1;
    }
    XSetIOErrorHandler(on_display_gone);
    printf("ghostptr: ready\n");

    LineReader lines;
    struct pollfd p[2] = {{fd, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    for (;;) {
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            perror("ghostptr: poll");
            return 1;
        }
        // Nothing is selected on the display: what comes (events sent to
        // every client, errors, the end of the connection, which the
        // handler above serves) is read and dropped.
        if (p[1].revents) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
        }
        if (p[0].revents & POLLIN) {
            char buf[kReadChunk];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                perror("ghostptr: read");
                return 1;
            }
            if (n > 0)
                lines.feed(buf, (size_t)n, [dpy](const std::string &l) { serve_line(dpy, l); });
        }
    }
}
