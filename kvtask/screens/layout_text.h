// Text pictures of the launcher: the title bar (host name, address, clock),
// the name under each tile and the three filter tabs.  Each is drawn with
// cairo on a transparent canvas of the 1920 x 1080 design, written as PNG
// and scaled in place to the screen.  The home screen's reload_timer
// (layout.h) keeps the title bar current with them.
#pragma once

#include <cairo.h>
#include <glib.h>

#include <string>

#include "common/kv_paths.h"

#define TEXT_TIMER_PICTURE "/tmp/timer.png"
#define TEXT_HIDDING_FILE  KV_PATH_APP_CONF "/hidding"
#define TEXT_NAS_CONF      "/etc/nas.conf"

enum {
    TEXT_TITLE_W = 1920,
    TEXT_TITLE_H = 130,
    TEXT_NAME_W = 270,
    TEXT_NAME_H = 50,
    TEXT_FILTER_W = 300,
    TEXT_FILTER_H = 80,
    TEXT_HOST_MAX_CHARS = 20,
    TEXT_LINE_BYTES = 128,
};

// ------------------------------------------------------------ pure rules
// Number of UTF-8 characters (bytes that are not continuation bytes).
int utf8len(const char *s);
// strftime forms of the time (24-hour when time_format is 1) and the AM/PM
// mark ("" or "%p"), and of the date for date_format 0-8 (other: default).
std::string text_time_format(int time_format, bool show_second);
std::string text_mark_format(int time_format);
std::string text_date_format(int date_format, bool show_week);
// The title line: host (cut to 20 characters + "..."), "  |  ", address.
std::string text_title_line(const std::string &host, const std::string &address);
// Text to draw for a name that must fit max_w units; measure(text) gives
// the ink width.  A name that is too wide becomes its longest beginning
// that fits with "..." appended; *w gets the width of the text returned.
std::string text_fit(const std::string &name, double max_w, double (*measure)(void *, const char *),
                     void *ctx, double *w);
// Values of the hiding switches of a hidding file's content.
struct TextHiding {
    int timer, host, ip, power;
};
TextHiding text_read_hiding(const char *path);
// DateFormat and TimeFormat of nas.conf (-1 when absent).
void text_read_formats(const char *path, int *date_format, int *time_format);

// ------------------------------------------------------------ pictures
// The font family to select for drawing `text` with cairo's font selection
// by name, which takes a single font and never falls back per character:
// `family` when the font it stands for has every character of the text
// (always for plain ASCII); otherwise the family of the installed font that
// has them all (or most of them), so that, say, a Chinese tile name is drawn
// with a CJK font instead of as empty boxes.
std::string text_font_family(const char *family, const char *text);

gboolean save_timer(const char *time, const char *mark, const char *date, const char *host,
                    const char *address);
void draw_timer(cairo_t *cr, const char *time, const char *mark, const char *date, const char *host,
                const char *address);
gboolean save_zpak_name(int app_num, const char *name);
void draw_zpak_name(cairo_t *cr, const char *name);
gboolean save_filter_name(int filter_num, const char *word);
void draw_filter_name(cairo_t *cr, const char *word, int type);
void detect_system_time(char *system_timer, char *system_morning, char *system_date,
                        gboolean show_second, gboolean show_week);
gboolean get_nas_hostname(char *nas_hostname);
