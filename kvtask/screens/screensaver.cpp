// The screensaver window (see screensaver.h).
#include "kvtask/screens/screensaver.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "common/atomic_file.h"
#include "common/debug.h"
#include "kvtask/screens/layout.h"
#include "kvtask/screens/layout_text.h"
#include "kvtask/base/picture_rescale.h"
#include "kvtask/logic/watcher_logic.h"

// The picture chosen last and what the timers remember of the current
// period are in the launcher's state (last_file, screensaver_state).
// Conversions that finished and published their picture (counted by the
// workers, read by the show timer).
static std::atomic<unsigned> g_published{0};

// ------------------------------------------------------------ plain decisions
bool screensaver_is_picture(const char *name)
{
    if (!name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || !strchr(name, '.'))
        return false;
    const char *ext = getExtension(name);
    for (const char *ok : {"jpg", "jpeg", "bmp", "tiff"})
        if (g_ascii_strcasecmp(ext, ok) == 0)
            return true;
    return false;
}

std::vector<std::string> screensaver_pictures(const std::string &folder, bool *opened)
{
    std::vector<std::string> out;
    GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (opened)
        *opened = dir != nullptr;
    if (!dir)
        return out;
    while (const char *name = g_dir_read_name(dir))
        if (screensaver_is_picture(name))
            out.push_back(name);
    g_dir_close(dir);
    return out;
}

std::string screensaver_folder(int type, const std::string &screen_path,
                               const std::string &wallpaper,
                               const std::function<int(const std::string &)> &count)
{
    std::string folder = type == SCREENSAVER_SLIDESHOW ? screen_path : wallpaper;
    if (count(folder) > 0)
        return folder;
    if (folder != wallpaper && count(wallpaper) > 0)
        return wallpaper;
    return "";
}

bool screensaver_choose_due(int type, int idle, int screen_time)
{
    return (type == SCREENSAVER_WALLPAPER || type == SCREENSAVER_SLIDESHOW) &&
           idle > screen_time - SCREENSAVER_EARLY_TICKS;
}

int screensaver_pick(int count, int last, const std::function<int()> &rnd)
{
    if (count <= 0)
        return -1;
    if (count == 1)
        return 0;
    int pick;
    do {
        pick = rnd() % count;
        if (pick < 0)
            pick = -pick;
    } while (pick == last);
    return pick;
}

ScreensaverStep screensaver_show_step(int type, int idle, int screen_time, unsigned published,
                                      ScreensaverState *st)
{
    if (idle < screen_time) {
        st->last_load = -1;
        return SCREENSAVER_STEP_NOTHING;
    }
    switch (type) {
    case SCREENSAVER_WALLPAPER:
    case SCREENSAVER_SLIDESHOW:
        st->do_once = false;
        // A count set back (or started again) below the last load starts anew.
        if (published == st->loaded && st->last_load >= 0 && idle >= st->last_load &&
            idle - st->last_load < SCREENSAVER_SHOW_EVERY_TICKS)
            return SCREENSAVER_STEP_NOTHING;
        st->last_load = idle;
        st->loaded = published;
        return SCREENSAVER_STEP_LOAD;
    case SCREENSAVER_TIME: st->do_once = false; return SCREENSAVER_STEP_CLOCK;
    case SCREENSAVER_BLACK:
        if (st->do_once)
            return SCREENSAVER_STEP_NOTHING;
        st->do_once = true;
        return SCREENSAVER_STEP_BLACK;
    default: st->do_once = false; return SCREENSAVER_STEP_NOTHING;
    }
}

bool screensaver_first_choice_due(int type, int idle, int screen_time, ScreensaverState *st)
{
    const bool due = screensaver_choose_due(type, idle, screen_time);
    if (!due || idle < st->last_idle)
        st->chosen = false;
    st->last_idle = idle;
    return due && !st->chosen;
}

std::vector<std::string> screensaver_convert_argv(const std::string &picture, int w, int h,
                                                  const std::string &out)
{
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return {"magick", "convert",  picture,  "-resize", size, "-background",
            "black",  "-gravity", "center", "-extent", size, out};
}

std::string screensaver_work_file(int n)
{
    return SCREENSAVER_WORK_PREFIX + std::to_string(n) + ".png";
}

ScreensaverClockLayout screensaver_clock_layout(int pw, int ph, const std::string &mark)
{
    ScreensaverClockLayout c;
    const int base = ph / 2 + ph / 30;
    c.time_x = mark.empty() ? pw / 6 : pw / 5;
    c.time_y = base;
    c.mark_x = pw / 10;
    c.mark_y = mark == "AM" ? ph / 4 : base;
    c.line_x0 = pw / 12;
    c.line_x1 = pw - pw / 12;
    c.line_y = 2 * ph / 3;
    c.date_x = pw - pw * 0.29;
    c.date_y = ph * 0.86;
    return c;
}

ScreensaverClockPlace screensaver_clock_place(int screen_w, int screen_h, int pw, int ph)
{
    ScreensaverClockPlace p;
    // The ratio of the launcher's picture rescaling: the design size to the
    // screen (itself at least 640 x 480).
    p.sx = (double)std::max(screen_w, (int)KV_MIN_SCREEN_W) / LAYOUT_DESIGN_W;
    p.sy = (double)std::max(screen_h, (int)KV_MIN_SCREEN_H) / LAYOUT_DESIGN_H;
    p.w = (int)(pw * p.sx + 0.5);
    p.h = (int)(ph * p.sy + 0.5);
    p.x = std::max(screen_w, (int)KV_MIN_SCREEN_W) / 2 - p.w / 2;
    p.y = std::max(screen_h, (int)KV_MIN_SCREEN_H) / 2 - p.h / 2;
    return p;
}

void screensaver_clock_band(const ScreensaverClockLayout &c, double *top, double *bottom)
{
    *top = std::min(c.time_y - SCREENSAVER_TIME_FONT_PX, c.mark_y - SCREENSAVER_MARK_FONT_PX);
    *bottom = std::max(c.time_y, c.mark_y) + SCREENSAVER_TIME_FONT_PX / 2;
}

int screensaver_clock_next_ms(gint64 now_us)
{
    const int into = (int)((now_us / 1000) % 1000);
    return 1000 - into + SCREENSAVER_CLOCK_LATE_MS;
}

int total_file(const char *path)
{
    return path ? (int)screensaver_pictures(path).size() : 0;
}

char *path_cat(const char *folder, const char *file)
{
    const char *f = folder ? folder : "";
    const bool slash = *f && f[strlen(f) - 1] != '/';
    return g_strconcat(f, slash ? "/" : "", file ? file : "", nullptr);
}

// ------------------------------------------------------------ conversion workers
// The record a worker owns: its slot and picture, and the screen size read
// on the main thread (a worker never touches GTK).
struct ScreensaverJob {
    int slot;
    std::string picture;
    int w, h;
    int idle;
};

static gpointer screensaver_thread(gpointer data)
{
    ScreensaverJob *job = (ScreensaverJob *)data;
    // Claim the working file so that two workers never share one; the
    // last one is shared only when all are busy.
    std::string work;
    for (int n = 1; n < SCREENSAVER_WORK_FILES && work.empty(); ++n) {
        int fd = open(screensaver_work_file(n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            close(fd);
            work = screensaver_work_file(n);
        }
    }
    if (work.empty())
        work = screensaver_work_file(SCREENSAVER_WORK_FILES);
    int status = kv_picture_run(screensaver_convert_argv(job->picture, job->w, job->h, work));
    KV_DEBUG("finish screen tmp %s (time = %d)(%s)\n",
             ("file_" + work.substr(strlen(SCREENSAVER_WORK_PREFIX), 1)).c_str(), job->idle,
             job->picture.c_str());
    // Only a finished picture is published; a failed one is dropped and
    // the next choice replaces it.
    if (status == 0 && rename(work.c_str(), SCREENSAVER_PICTURE) == 0) {
        g_published++;
    } else {
        unlink(work.c_str());
    }
    delete job;
    return nullptr;
}

static int screen_w(void)
{
    return std::max(gdk_screen_get_width(gdk_screen_get_default()), (int)KV_MIN_SCREEN_W);
}

static int screen_h(void)
{
    return std::max(gdk_screen_get_height(gdk_screen_get_default()), (int)KV_MIN_SCREEN_H);
}

gboolean save_screensaver(const char *picture)
{
    static int slot = 0;
    if (!picture || strlen(picture) >= SCREENSAVER_PATH_BYTES)
        return TRUE;
    ScreensaverJob *job =
        new ScreensaverJob{slot, picture, screen_w(), screen_h(), g_task->state.screensaver_idle};
    slot = (slot + 1) % SCREENSAVER_WORK_FILES;
    GThread *t = g_thread_try_new("screensaver", screensaver_thread, job, nullptr);
    if (t)
        g_thread_unref(t);
    else
        delete job;
    return TRUE;
}

// ------------------------------------------------------------ timers
// Chooses the next picture of the folder for the type and starts its
// conversion.
static void choose_picture(int type)
{
    g_task->state.screensaver_state.chosen = true;
    const std::string folder =
        screensaver_folder(type, g_task->state.screensaver.screen_path, KV_WALLPAPER_DIR,
                           [](const std::string &f) { return total_file(f.c_str()); });
    if (folder.empty())
        return;
    const std::vector<std::string> pictures = screensaver_pictures(folder);
    srand((unsigned)time(nullptr));
    int pick =
        screensaver_pick((int)pictures.size(), g_task->state.last_file, [] { return rand(); });
    if (pick < 0)
        return;
    g_task->state.last_file = pick;
    char *path = path_cat(folder.c_str(), pictures[pick].c_str());
    save_screensaver(path);
    g_free(path);
}

gboolean resize_screensaver(gpointer)
{
    if (!g_task)
        return TRUE;
    const int type = g_task->state.screensaver.screen_type;
    if (screensaver_choose_due(type, g_task->state.screensaver_idle,
                               g_task->state.screensaver.screen_time))
        choose_picture(type);
    return TRUE;
}

static void prepare_black(void)
{
    const std::string black = layout_picture(SCREENSAVER_BLACK_FILE);
    printf("/bin/cp \"%s\" \"%s\"\n", black.c_str(), SCREENSAVER_PICTURE);
    gchar *data = nullptr;
    gsize len = 0;
    if (g_file_get_contents(black.c_str(), &data, &len, nullptr)) {
        kv_atomic_write(SCREENSAVER_PICTURE, std::string(data, len));
        g_free(data);
    }
    resize_picture(SCREENSAVER_PICTURE, SCREENSAVER_PICTURE);
}

gboolean reload_screensaver(gpointer data)
{
    GtkWidget *pic = (GtkWidget *)data;
    if (!g_task)
        return TRUE;
    const int type = g_task->state.screensaver.screen_type, idle = g_task->state.screensaver_idle;
    if (screensaver_first_choice_due(type, idle, g_task->state.screensaver.screen_time,
                                     &g_task->state.screensaver_state))
        choose_picture(type);
    switch (screensaver_show_step(type, idle, g_task->state.screensaver.screen_time,
                                  g_published.load(), &g_task->state.screensaver_state)) {
    case SCREENSAVER_STEP_NOTHING: return TRUE;
    case SCREENSAVER_STEP_CLOCK: detect_screensaver_timer(); return TRUE;
    case SCREENSAVER_STEP_BLACK: prepare_black(); break;
    case SCREENSAVER_STEP_LOAD: break;
    }
    // Until a picture exists the window keeps the black picture it
    // started with.
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(SCREENSAVER_PICTURE, nullptr);
    if (!pb || !pic || !GTK_IS_IMAGE(pic)) {
        if (pb)
            g_object_unref(pb);
        return TRUE;
    }
    // The window may use a visual with an alpha channel, which the X server
    // blends over what lies beneath it: a picture without alpha (a photo
    // converted to PNG) would be drawn fully transparent, that is black.
    if (!gdk_pixbuf_get_has_alpha(pb)) {
        GdkPixbuf *opaque = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
        g_object_unref(pb);
        pb = opaque;
        if (!pb)
            return TRUE;
    }
    const int pw = gdk_pixbuf_get_width(pb), ph = gdk_pixbuf_get_height(pb);
    layout_place_widget(pic, screen_w() / 2 - pw / 2, screen_h() / 2 - ph / 2);
    gtk_image_set_from_pixbuf(GTK_IMAGE(pic), pb);
    g_object_unref(pb);
    gtk_widget_queue_draw(pic);
    return TRUE;
}

// ------------------------------------------------------------ clock
// The clock is drawn straight into the screensaver window, at the screen's
// size, by the window's expose handler; a timer set to each turn of the
// second redraws the part that changed while the clock is on screen.  No
// picture file is written or read for it.
static GtkWidget *g_saver_window = nullptr;
static guint g_clock_timer = 0;
// Size of screensaver_black.png, the clock's canvas in design pixels.
static int g_clock_pw = LAYOUT_DESIGN_W, g_clock_ph = LAYOUT_DESIGN_H;
// The texts last drawn (time, mark, date).
static std::string g_clock_drawn[3];

struct ClockTexts {
    char t[SCREENSAVER_CLOCK_TEXT_BYTES], mark[SCREENSAVER_CLOCK_TEXT_BYTES],
        date[SCREENSAVER_CLOCK_TEXT_BYTES];
};

static void clock_texts(ClockTexts *c)
{
    detect_system_time(c->t, c->mark, c->date, TRUE, FALSE);
}

static bool clock_on_screen(void)
{
    return g_task && g_saver_window && gtk_widget_get_visible(g_saver_window) &&
           g_task->state.screensaver.screen_type == SCREENSAVER_TIME;
}

static ScreensaverClockPlace clock_place(void)
{
    return screensaver_clock_place(screen_w(), screen_h(), g_clock_pw, g_clock_ph);
}

// Asks the window to redraw what changed since the clock was last drawn:
// the band of the time (and its mark) when only the time changed, else
// the whole window.
static void clock_invalidate(const ClockTexts &c)
{
    if (!g_saver_window || !g_saver_window->window)
        return;
    if (c.t == g_clock_drawn[0] && c.mark == g_clock_drawn[1] && c.date == g_clock_drawn[2])
        return;
    if (c.mark != g_clock_drawn[1] || c.date != g_clock_drawn[2]) {
        gtk_widget_queue_draw(g_saver_window);
        return;
    }
    const ScreensaverClockPlace p = clock_place();
    double top, bottom;
    screensaver_clock_band(screensaver_clock_layout(g_clock_pw, g_clock_ph, c.mark), &top, &bottom);
    const int y0 = p.y + (int)(top * p.sy) - 1, y1 = p.y + (int)(bottom * p.sy + 0.5) + 1;
    gtk_widget_queue_draw_area(g_saver_window, p.x, y0, p.w, y1 - y0);
}

static gboolean clock_tick(gpointer)
{
    g_clock_timer = 0;
    if (!clock_on_screen())
        return FALSE;
    ClockTexts c;
    clock_texts(&c);
    clock_invalidate(c);
    g_clock_timer =
        g_timeout_add(screensaver_clock_next_ms(g_get_real_time()), clock_tick, nullptr);
    return FALSE;
}

gboolean detect_screensaver_timer(void)
{
    if (!g_clock_timer)
        clock_tick(nullptr);
    return TRUE;
}

static void on_saver_map(GtkWidget *, gpointer)
{
    detect_screensaver_timer();
}

void draw_screensaver_timer(cairo_t *cr, int pw, int ph, const char *t, const char *mark,
                            const char *date)
{
    const std::string m = mark ? mark : "";
    const ScreensaverClockLayout c = screensaver_clock_layout(pw, ph, m);
    cairo_set_source_rgb(cr, 0, 0.97, 0.98);
    const std::string clock_font =
        text_font_family("Questrial", (std::string(t ? t : "") + m).c_str());
    cairo_select_font_face(cr, clock_font.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, SCREENSAVER_TIME_FONT_PX);
    cairo_move_to(cr, c.time_x, c.time_y);
    cairo_show_text(cr, t ? t : "");
    if (!m.empty()) {
        cairo_set_font_size(cr, SCREENSAVER_MARK_FONT_PX);
        cairo_move_to(cr, c.mark_x, c.mark_y);
        cairo_show_text(cr, m.c_str());
    }
    cairo_set_line_width(cr, SCREENSAVER_CLOCK_LINE_W);
    cairo_move_to(cr, c.line_x0, c.line_y);
    cairo_line_to(cr, c.line_x1, c.line_y);
    cairo_stroke(cr);
    cairo_select_font_face(cr, text_font_family("Sans", date ? date : "").c_str(),
                           CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, SCREENSAVER_DATE_FONT_PX);
    cairo_move_to(cr, c.date_x, c.date_y);
    cairo_show_text(cr, date ? date : "");
}

void screensaver_paint_clock(cairo_t *cr, const ScreensaverClockPlace &p, int pw, int ph,
                             const char *t, const char *mark, const char *date)
{
    // Black under the clock, over whatever picture an earlier period left.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_save(cr);
    cairo_translate(cr, p.x, p.y);
    cairo_scale(cr, p.sx, p.sy);
    draw_screensaver_timer(cr, pw, ph, t, mark, date);
    cairo_restore(cr);
}

// Runs after the window and its pictures were drawn: in the clock's type,
// the clock goes over them.
static gboolean on_clock_expose(GtkWidget *widget, GdkEventExpose *event, gpointer)
{
    if (!g_task || g_task->state.screensaver.screen_type != SCREENSAVER_TIME || !widget->window)
        return FALSE;
    ClockTexts c;
    clock_texts(&c);
    cairo_t *cr = gdk_cairo_create(widget->window);
    gdk_cairo_region(cr, event->region);
    cairo_clip(cr);
    screensaver_paint_clock(cr, clock_place(), g_clock_pw, g_clock_ph, c.t, c.mark, c.date);
    cairo_destroy(cr);
    g_clock_drawn[0] = c.t;
    g_clock_drawn[1] = c.mark;
    g_clock_drawn[2] = c.date;
    return FALSE;
}

// ------------------------------------------------------------ the window
void layout_init_screensaver_panel(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    GtkWidget *window = layout_widget(task, "window_screensaver");
    if (!window) {
        fprintf(stderr, "[KVTASK] window_screensaver missing in the interface description\n");
        return;
    }
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    unlink(screensaver_work_file(1).c_str());
    unlink(screensaver_work_file(2).c_str());

    GtkWidget *bg = layout_widget(task, "screensaver_bg");
    GtkWidget *pic = layout_widget(task, "screensaver_pic");
    // The black picture is decoded when the window is first shown.
    const std::string black = layout_picture(SCREENSAVER_BG_FILE);
    bool have_black = true;
    for (GtkWidget *image : {bg, pic})
        have_black =
            kv_image_set_picture_when_shown(window, image, black.c_str(), W, H) && have_black;
    if (!have_black) {
        fputs("Cannot find screensaver_bg png\n", stderr);
        for (GtkWidget *image : {bg, pic})
            if (image && GTK_IS_IMAGE(image))
                gtk_image_clear(GTK_IMAGE(image));
    }
    // The window covers the screen from its first map on, whatever its
    // pictures and whenever they are decoded.
    for (GtkWidget *image : {bg, pic})
        if (image)
            gtk_widget_set_size_request(image, W, H);

    g_timeout_add(SCREENSAVER_CHOOSE_MS, resize_screensaver, nullptr);
    g_timeout_add(SCREENSAVER_SHOW_MS, reload_screensaver, pic);

    g_signal_connect(window, "expose-event", G_CALLBACK(on_expose_bg), nullptr);
    // The clock: drawn over the window's pictures, and kept turning from
    // the moment the window maps.
    g_saver_window = window;
    int bw = 0, bh = 0;
    if (kv_picture_file_size(layout_picture(SCREENSAVER_BLACK_FILE).c_str(), &bw, &bh) && bw > 0 &&
        bh > 0) {
        g_clock_pw = bw;
        g_clock_ph = bh;
    }
    g_signal_connect_after(window, "expose-event", G_CALLBACK(on_clock_expose), nullptr);
    g_signal_connect(window, "map", G_CALLBACK(on_saver_map), nullptr);
    if (GtkWidget *fixed = layout_widget(task, "fixed6"))
        g_signal_connect(fixed, "expose-event", G_CALLBACK(on_expose_bg), nullptr);
    g_signal_connect(window, "screen-changed", G_CALLBACK(on_screen_changed), nullptr);
    on_screen_changed(window, nullptr, nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GdkColor colour = {0, 0, 0, 0};
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &colour);
    gtk_widget_hide_all(window);
}
