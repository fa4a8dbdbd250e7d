// The screensaver window window_screensaver.  The 500 ms tick shows it after
// the configured idle time and hides it at the next input; this module
// builds it and fills it.  By type it shows random pictures of a folder
// (converted to the screen size by `magick` on detached worker threads that
// publish their result by renaming it onto /tmp/screensaver.png), a clock
// drawn by the launcher straight into the window at the screen's size and
// redrawn at each turn of the second, or a black picture.  Two timers drive it: every
// 15 s the next picture is chosen, every second the current one is shown
// (pictures every 5 s).  The first picture of a period is chosen by the
// second timer as soon as choosing is due, 10 s before the window shows.
//
// The decisions (which folder, which picture, when to act, the command of a
// conversion, the clock's geometry) are plain functions below.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "kvtask/state/kvtask.h"
#include "kvtask/state/launcher_state.h"

#define SCREENSAVER_PICTURE     "/tmp/screensaver.png"
#define SCREENSAVER_WORK_PREFIX "/tmp/screensaver.png."  // + "<n>.png", n = 1-3
#define SCREENSAVER_BLACK_FILE  "screensaver_black.png"  // in the picture folder
#define SCREENSAVER_BG_FILE     "black.png"

enum {
    SCREENSAVER_CHOOSE_MS = 15000,      // a new picture is chosen this often
    SCREENSAVER_SHOW_MS = 1000,         // the current picture is shown this often
    SCREENSAVER_EARLY_TICKS = 20,       // choosing starts this many ticks before the screensaver
    SCREENSAVER_SHOW_EVERY_TICKS = 10,  // pictures are reloaded this often (5 s)
    SCREENSAVER_WORK_FILES = 3,         // conversions that can run at once
    SCREENSAVER_PATH_BYTES = 2048,      // longer picture paths are not converted
    SCREENSAVER_TIME_FONT_PX = 65,
    SCREENSAVER_MARK_FONT_PX = 42,
    SCREENSAVER_DATE_FONT_PX = 32,
    SCREENSAVER_CLOCK_LINE_W = 2,
    SCREENSAVER_CLOCK_TEXT_BYTES = 128,
    SCREENSAVER_CLOCK_LATE_MS = 5,  // the clock is redrawn this long after each second turns
};

// ------------------------------------------------------------ plain decisions
// A directory entry that is a picture: not "." or "..", and its text after
// the last '.' is jpg, jpeg, bmp or tiff in any case.
bool screensaver_is_picture(const char *name);
// The pictures of a folder in directory order; *opened tells whether the
// folder could be read.
std::vector<std::string> screensaver_pictures(const std::string &folder, bool *opened = nullptr);
// The folder to choose from: type 1 the wallpaper folder, type 3 its own
// folder unless that holds no picture (or cannot be read), then the
// wallpaper folder; "" when the folder used holds no picture.
// count(folder) gives the number of pictures (0 when it cannot be read).
std::string screensaver_folder(int type, const std::string &screen_path,
                               const std::string &wallpaper,
                               const std::function<int(const std::string &)> &count);
// A choice is due: type 1 or 3, and the idle count above screen_time - 20.
bool screensaver_choose_due(int type, int idle, int screen_time);
// The picture number to show next: 0 with one picture; else random numbers
// (rnd() modulo count) until one differs from last.  -1 with none.
int screensaver_pick(int count, int last, const std::function<int()> &rnd);

// What the show timer does on one run.
enum ScreensaverStep {
    SCREENSAVER_STEP_NOTHING,
    SCREENSAVER_STEP_LOAD,   // load /tmp/screensaver.png
    SCREENSAVER_STEP_CLOCK,  // draw the clock, then load
    SCREENSAVER_STEP_BLACK,  // prepare the black picture, then load
};
// One run of the show timer.  Pictures (types 1 and 3) are loaded on the
// first run once the screensaver is due, then whenever at least 10 ticks
// passed since the last load (the timer runs every 2 ticks, so the count
// need not hit any particular value), and at once when a conversion has
// finished since the last load: `published` counts finished conversions.
ScreensaverStep screensaver_show_step(int type, int idle, int screen_time, unsigned published,
                                      ScreensaverState *st);
// Whether the show timer makes the first choice of a period itself, so that
// the first picture is converted before the window shows instead of at the
// next run of the 15 s timer.  A period starts when choosing becomes due
// (after input, or after another app was in front, the count starts again).
bool screensaver_first_choice_due(int type, int idle, int screen_time, ScreensaverState *st);

// The conversion command: the picture scaled to fit w x h, centred on
// black, extended to w x h exactly, written to out.
std::vector<std::string> screensaver_convert_argv(const std::string &picture, int w, int h,
                                                  const std::string &out);
// Working file n (1-3).  A worker takes the first of 1-2 it can create
// anew, else 3, so that two workers never share a file.
std::string screensaver_work_file(int n);
// Geometry of the clock picture on a PW x PH canvas.
struct ScreensaverClockLayout {
    double time_x, time_y;
    double mark_x, mark_y;
    double line_x0, line_x1, line_y;
    double date_x, date_y;
};
ScreensaverClockLayout screensaver_clock_layout(int pw, int ph, const std::string &mark);
// Where the clock's PW x PH canvas lands on the screen: scaled by the
// launcher's picture ratio (screen size to the 1920 x 1080 design, the
// screen at least 640 x 480) and centred, as a picture rescaled for the
// screen would be.
struct ScreensaverClockPlace {
    int x, y, w, h;  // on the screen
    double sx, sy;   // design pixels to screen pixels
};
ScreensaverClockPlace screensaver_clock_place(int screen_w, int screen_h, int pw, int ph);
// The rows of the canvas (design pixels) that the time and its mark cover:
// what changes from one second to the next.
void screensaver_clock_band(const ScreensaverClockLayout &c, double *top, double *bottom);
// Milliseconds from now_us (wall clock, microseconds) to just after the next
// turn of the second, when the clock's text changes.
int screensaver_clock_next_ms(gint64 now_us);

// ------------------------------------------------------------ the window
void layout_init_screensaver_panel(KvTask *task);
gboolean resize_screensaver(gpointer data);
gboolean reload_screensaver(gpointer data);  // data: the image screensaver_pic
gboolean save_screensaver(const char *picture);
// The clock's turn: while the clock is on screen, redraws what changed
// now and at every turn of the second after it (one timer); TRUE.
gboolean detect_screensaver_timer(void);
// Draws the clock (time with seconds, mark, line, date) on a PW x PH canvas
// in design pixels.
void draw_screensaver_timer(cairo_t *cr, int pw, int ph, const char *time, const char *mark,
                            const char *date);
// Paints black, then the clock placed at p (screen pixels).
void screensaver_paint_clock(cairo_t *cr, const ScreensaverClockPlace &p, int pw, int ph,
                             const char *time, const char *mark, const char *date);
int total_file(const char *path);
// folder + file, with a '/' between when the folder does not end in one;
// the caller frees it.
char *path_cat(const char *folder, const char *file);
