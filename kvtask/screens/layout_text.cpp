// Text pictures and the title bar (see layout_text.h).
#include "common/kvstr.h"
#include "kvtask/screens/layout_text.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include "common/png_write.h"
#include "common/gear_fgets.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/netaddr.h"
#include "kvtask/base/picture_rescale.h"

// Title bar design (units of the 1920 x 130 canvas).
static const double TITLE_LEFT = 60.0;
// The logo's top-left corner on the unscaled title canvas. LOGO_X also feeds the start of the host
// text, so moving the logo moves that text with it.
static const double LOGO_X = 76.8;
static const double LOGO_Y = 43.0;
// Baselines are fractions of the canvas height, so they follow it: with a height of 130 the host
// line sits at 80.6 and the time at 93.6.
static const double TITLE_HOST_BASELINE = TEXT_TITLE_H * 0.62;
static const double TITLE_TIME_BASELINE = TEXT_TITLE_H * 0.72;
static const double TITLE_TIME_X = 1401.6;
// The time starts at 1401.6, which leaves it 192 units before the mark begins. Both share one
// baseline.
static const double TITLE_MARK_X = 1593.6;
static const double TITLE_HOST_SIZE = 32, TITLE_TIME_SIZE = 65, TITLE_MARK_SIZE = 32;
static const double NAME_SIZE = 32;
static const double NAME_BASELINE = 25;
static const double FILTER_BASELINE = 53;  // two thirds of 80, rounded down

#define FONT_TITLE "Questrial"
#define FONT_NAME  "Arial Unicode MS"

struct Rgba {
    double r, g, b, a;
};
static const Rgba TEXT_WHITE = {0.95, 0.95, 0.95, 1.0};
// Indexed by the same type as FILTER_FILE: 0 is half-transparent white, 1 opaque white, 2 blue.
// The two tables must keep the same order, or a colour ends up in the wrong picture file.
static const Rgba FILTER_STYLE[3] = {
    {0.95, 0.95, 0.95, 0.5}, {0.95, 0.95, 0.95, 1.0}, {0.22, 0.84, 1.0, 1.0}};
static const char *const FILTER_FILE[3] = {"filter_name_%d.png", "filter_name_sel_%d.png",
                                           "filter_name_over_%d.png"};

// ------------------------------------------------------------ pure rules
int utf8len(const char *s)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such
    // as C3 A9 adds 1. NULL and "" give 0.
    int n = 0;
    for (; s && *s; ++s)
        if (((unsigned char)*s & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string text_time_format(int time_format, bool show_second)
{
    // Only 1 selects the 24-hour clock; every other value, including the -1 left by
    // text_read_formats when the setting is absent, gives the 12-hour form.
    if (time_format == 1)
        return show_second ? "%H:%M:%S" : "%H:%M";
    return show_second ? "%I:%M:%S" : "%I:%M";
}

std::string text_mark_format(int time_format)
{
    // Must test the same value as text_time_format, so that the AM/PM mark accompanies only the
    // 12-hour clock.
    return time_format == 1 ? "" : "%p";
}

std::string text_date_format(int date_format, bool show_week)
{
    // Rows run through year, month and day first, each with the separators / - and . in turn:
    // format 4 is row 1 * 3 + 1, "%b-%d-%Y". The second column appends the weekday name.
    static const char *const forms[9][2] = {
        {"%Y/%b/%d", "%Y/%b/%d,  %A"}, {"%Y-%b-%d", "%Y-%b-%d,  %A"}, {"%Y.%b.%d", "%Y.%b.%d,  %A"},
        {"%b/%d/%Y", "%b/%d/%Y,  %A"}, {"%b-%d-%Y", "%b-%d-%Y,  %A"}, {"%b.%d.%Y", "%b.%d.%Y,  %A"},
        {"%d/%b/%Y", "%d/%b/%Y,  %A"}, {"%d-%b-%Y", "%d-%b-%Y,  %A"}, {"%d.%b.%Y", "%d.%b.%Y,  %A"},
    };
    if (date_format >= 0 && date_format <= 8)
        return forms[date_format][show_week ? 1 : 0];
    // Reached for -1 (no setting read) and for numbers above 8.
    return show_week ? "%a,  %b  %d,  %Y" : "%b  %d,  %Y";
}

// Byte offset of the first character start at or after pos.
static size_t char_start_after(const std::string &s, size_t pos)
{
    while (pos < s.size() && ((unsigned char)s[pos] & 0xC0) == 0x80)
        ++pos;
    return pos;
}

// Byte offset of the character start at or before pos.
static size_t char_start_before(const std::string &s, size_t pos)
{
    // A pos equal to the size is returned unchanged, since there is no byte there to test;
    // text_fit passes keep - 1 and so stays below it.
    while (pos > 0 && pos < s.size() && ((unsigned char)s[pos] & 0xC0) == 0x80)
        --pos;
    return pos;
}

std::string text_title_line(const std::string &host, const std::string &address)
{
    std::string h = host;
    // The limit counts characters, not bytes, and the dots come on top of it: a longer host keeps
    // TEXT_HOST_MAX_CHARS characters plus "...".
    if (utf8len(h.c_str()) > TEXT_HOST_MAX_CHARS) {
        size_t chars = 0, i = 0;
        while (i < h.size() && chars < (size_t)TEXT_HOST_MAX_CHARS) {
            // Stepping one byte and then past continuation bytes lands on the next character, so i
            // always marks a whole-character cut for substr.
            i = char_start_after(h, i + 1);
            ++chars;
        }
        h = h.substr(0, i) + "...";
    }
    std::string line = h;
    if (!address.empty()) {
        // The separator appears only between two non-empty parts: "nas" and "x" give "nas  |  x",
        // while an empty host gives just "x".
        if (!h.empty())
            line += "  |  ";
        line += address;
    }
    return line;
}

// The measuring function is passed in, so the cutting rule needs no drawing context of its own. On
// return *w is the width of the returned text, dots included, which callers use for centring.
std::string text_fit(const std::string &name, double max_w, double (*measure)(void *, const char *),
                     void *ctx, double *w)
{
    *w = measure(ctx, name.c_str());
    if (*w <= max_w)
        return name;
    // The longest beginning of the name that fits together with "...", cut
    // on a character boundary, so that the whole shortened text shows.
    size_t keep = name.size();
    // Drops one character per round and measures again with the dots: "abcd" tries "abc...",
    // "ab...", "a..." and then "...". The dots alone are returned even when they are wider than
    // max_w.
    while (keep > 0) {
        keep = char_start_before(name, keep - 1);
        std::string text = name.substr(0, keep) + "...";
        *w = measure(ctx, text.c_str());
        if (*w <= max_w)
            return text;
    }
    *w = measure(ctx, "...");
    return "...";
}

TextHiding text_read_hiding(const char *path)
{
    // A file that cannot be opened, or a key that is absent, leaves its switch at 0.
    TextHiding h = {0, 0, 0, 0};
    FILE *fp = fopen(path, "r");
    if (!fp)
        return h;
    char buf[TEXT_LINE_BYTES];
    while (gear_fgets(buf, sizeof buf, fp, 1)) {
        // The value is the last word of the line, and text that is not a number reads as 0. If a
        // key occurs twice, the later line wins.
        int v = atoi(kv_last_word(buf).c_str());
        if (strncmp(buf, "hidding_timer", 13) == 0)
            h.timer = v;
        else if (strncmp(buf, "hidding_host", 12) == 0)
            h.host = v;
        else if (strncmp(buf, "hidding_ip", 10) == 0)
            h.ip = v;
        else if (strncmp(buf, "hidding_power", 13) == 0)
            h.power = v;
    }
    fclose(fp);
    return h;
}

void text_read_formats(const char *path, int *date_format, int *time_format)
{
    *date_format = *time_format = -1;
    FILE *fp = fopen(path, "r");
    if (!fp)
        return;
    char buf[TEXT_LINE_BYTES];
    // Stops reading once both values are non-negative; -1 doubles as the "not found yet" mark, so
    // a negative value in the file keeps the search going.
    while ((*date_format < 0 || *time_format < 0) && gear_fgets(buf, sizeof buf, fp, 1)) {
        if (strncmp(buf, "DateFormat", 10) == 0)
            *date_format = atoi(kv_last_word(buf).c_str());
        else if (strncmp(buf, "TimeFormat", 10) == 0)
            *time_format = atoi(kv_last_word(buf).c_str());
    }
    fclose(fp);
}

// ------------------------------------------------------------ clock texts
void detect_system_time(char *system_timer, char *system_morning, char *system_date,
                        gboolean show_second, gboolean show_week)
{
    // One reading of the clock serves all three texts, so time, mark and date cannot disagree
    // around midnight or noon.
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    int date_format, time_format;
    text_read_formats(TEXT_NAS_CONF, &date_format, &time_format);
    // The three output buffers must each hold at least TEXT_LINE_BYTES, the size strftime is told.
    strftime(system_timer, TEXT_LINE_BYTES, text_time_format(time_format, show_second).c_str(),
             &tm);
    std::string mark = text_mark_format(time_format);
    if (mark.empty())
        system_morning[0] = '\0';
    else
        strftime(system_morning, TEXT_LINE_BYTES, mark.c_str(), &tm);
    strftime(system_date, TEXT_LINE_BYTES, text_date_format(date_format, show_week).c_str(), &tm);
}

gboolean get_nas_hostname(char *nas_hostname)
{
    // The caller's buffer must hold 256 bytes. It is emptied first in case the call fails, and
    // byte 255 is set afterwards because gethostname need not terminate a truncated name.
    nas_hostname[0] = '\0';
    gethostname(nas_hostname, 255);
    nas_hostname[255] = '\0';
    return TRUE;
}

// ------------------------------------------------------------ drawing
static double ink_width(void *ctx, const char *text)
{
    // ctx is a cairo_t whose font and size are already set, so set_font has to run before
    // text_fit. The width is that of the inked area, not the advance.
    cairo_text_extents_t ext;
    cairo_text_extents((cairo_t *)ctx, text, &ext);
    return ext.width;
}

std::string text_font_family(const char *family, const char *text)
{
    const std::string wanted = family ? family : "";
    // Pure ASCII text keeps the requested family and skips the costly font search; invalid UTF-8
    // does too, because the character loop below needs valid input.
    bool ascii = true;
    for (const char *p = text; p && *p && ascii; ++p)
        ascii = (unsigned char)*p < 0x80;
    if (ascii || !g_utf8_validate(text, -1, nullptr))
        return wanted;

    FcCharSet *need = FcCharSetCreate();
    for (const char *p = text; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // Spaces and control characters need no glyph, so they must not count against a font. If
        // nothing else remains, count is 0 and the search loop never runs.
        if (!g_unichar_iscntrl(c) && !g_unichar_isspace(c))
            FcCharSetAddChar(need, c);
    }
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8 *)wanted.c_str());
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet *fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    std::string chosen = wanted;
    FcChar32 best = 0;
    const FcChar32 count = FcCharSetCount(need);
    // The fonts in order of preference for the family: the first one is the
    // font cairo would use; keep it unless it lacks a character.
    for (int i = 0; fonts && i < fonts->nfont && best < count; ++i) {
        // The character set and the family name below belong to the font pattern: they are not
        // freed here, and the name is copied into chosen before the font set is destroyed.
        FcCharSet *has = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch)
            continue;
        const FcChar32 covered = FcCharSetIntersectCount(need, has);
        if (i == 0 && covered == count)
            break;
        FcChar8 *name = nullptr;
        // Only strictly better coverage replaces the choice, so on a tie the more preferred font
        // stays. With 5 characters needed and fonts covering 3, 3 and 5, the first is taken, then
        // the third, and best < count ends the loop.
        if (covered > best &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
            best = covered;
            chosen = (const char *)name;
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(need);
    return chosen;
}

static void set_font(cairo_t *cr, const char *family, double size, const Rgba &c, const char *text)
{
    // The family depends on the text, so this must be called again for each new string, even when
    // size and colour stay the same.
    cairo_select_font_face(cr, text_font_family(family, text).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void draw_timer(cairo_t *cr, const char *time_text, const char *mark, const char *date,
                const char *host, const char *address)
{
    (void)date;  // the date is not shown on the title bar
    std::string logo = layout_picture("Logo.png");
    // Cairo returns a surface in an error state rather than NULL when the file cannot be loaded,
    // so the status is tested and the surface is destroyed in either case.
    cairo_surface_t *logo_surface = cairo_image_surface_create_from_png(logo.c_str());
    double logo_w = 0;
    if (cairo_surface_status(logo_surface) == CAIRO_STATUS_SUCCESS)
        logo_w = cairo_image_surface_get_width(logo_surface);

    std::string line = text_title_line(host ? host : "", address ? address : "");
    set_font(cr, FONT_TITLE, TITLE_HOST_SIZE, TEXT_WHITE, line.c_str());
    // The text starts to the right of the logo: a picture 100 wide gives 60 + 76.8 + 100 = 236.8.
    // Without a logo it starts at 136.8.
    cairo_move_to(cr, TITLE_LEFT + LOGO_X + logo_w, TITLE_HOST_BASELINE);
    cairo_show_text(cr, line.c_str());

    set_font(cr, FONT_TITLE, TITLE_TIME_SIZE, TEXT_WHITE, time_text ? time_text : "");
    cairo_move_to(cr, TITLE_TIME_X, TITLE_TIME_BASELINE);
    cairo_show_text(cr, time_text ? time_text : "");
    set_font(cr, FONT_TITLE, TITLE_MARK_SIZE, TEXT_WHITE, mark ? mark : "");
    cairo_move_to(cr, TITLE_MARK_X, TITLE_TIME_BASELINE);
    cairo_show_text(cr, mark ? mark : "");

    if (logo_w > 0) {
        cairo_set_source_surface(cr, logo_surface, LOGO_X, LOGO_Y);
        cairo_paint(cr);
    }
    cairo_surface_destroy(logo_surface);
}

// Writes a canvas as PNG and scales it in place to the screen.
static gboolean write_scaled(cairo_surface_t *surface, const std::string &path)
{
    // Read back at once by this program: written without compression.
    cairo_surface_flush(surface);
    // Pixels are read directly from the surface, which is valid only after the flush above and
    // while the surface is free of errors.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        !kv_png_write_argb32(path.c_str(), cairo_image_surface_get_data(surface),
                             cairo_image_surface_get_width(surface),
                             cairo_image_surface_get_height(surface),
                             cairo_image_surface_get_stride(surface))) {
        fprintf(stderr, "Could not save png to %s\n", path.c_str());
        return FALSE;
    }
    resize_picture(path.c_str(), path.c_str());
    return TRUE;
}

gboolean save_timer(const char *time_text, const char *mark, const char *date, const char *host,
                    const char *address)
{
    cairo_surface_t *s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, TEXT_TITLE_W, TEXT_TITLE_H);
    cairo_t *cr = cairo_create(s);
    draw_timer(cr, time_text, mark, date, host, address);
    // The context is released before the pixels are written; the surface stays alive until
    // write_scaled has finished with it.
    cairo_destroy(cr);
    gboolean ok = write_scaled(s, TEXT_TIMER_PICTURE);
    cairo_surface_destroy(s);
    return ok;
}

void draw_zpak_name(cairo_t *cr, const char *name)
{
    set_font(cr, FONT_NAME, NAME_SIZE, TEXT_WHITE, name);
    double w = 0;
    // The font was chosen for the full name and stays in force for the shortened one, so measuring
    // and drawing agree.
    std::string text = text_fit(name, TEXT_NAME_W, ink_width, cr, &w);
    // Placeholder tiles have no name to show.
    if (text == name && (strncmp(name, "Unpin-", 6) == 0 || strncmp(name, "empty_", 6) == 0))
        text.clear();
    // Half the measured width to the left of the middle centres the text: a width of 100 starts 50
    // units before the centre.
    cairo_move_to(cr, TEXT_NAME_W / 2.0 - w / 2, NAME_BASELINE);
    cairo_show_text(cr, text.c_str());
}

gboolean save_zpak_name(int app_num, const char *name)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, TEXT_NAME_W, TEXT_NAME_H);
    cairo_t *cr = cairo_create(s);
    draw_zpak_name(cr, name ? name : "");
    cairo_destroy(cr);
    std::string file = "zpak_name_" + std::to_string(app_num) + ".png";
    gboolean ok = write_scaled(s, layout_picture(file.c_str()));
    cairo_surface_destroy(s);
    return ok;
}

void draw_filter_name(cairo_t *cr, const char *word, int type)
{
    if (type < 0 || type > 2)
        type = 0;
    set_font(cr, FONT_NAME, NAME_SIZE, FILTER_STYLE[type], word);
    double w = 0;
    std::string text = text_fit(word, TEXT_FILTER_W, ink_width, cr, &w);
    cairo_move_to(cr, TEXT_FILTER_W / 2.0 - w / 2, FILTER_BASELINE);
    cairo_show_text(cr, text.c_str());
}

gboolean save_filter_name(int filter_num, const char *word)
{
    // Each tab needs one picture per style; for filter_num 1 these are filter_name_1.png,
    // filter_name_sel_1.png and filter_name_over_1.png. The first failed write ends the loop,
    // leaving the pictures already written in place.
    for (int type = 0; type < 3; ++type) {
        cairo_surface_t *s =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, TEXT_FILTER_W, TEXT_FILTER_H);
        cairo_t *cr = cairo_create(s);
        draw_filter_name(cr, word ? word : "", type);
        cairo_destroy(cr);
        char file[64];
        // The format comes from the table, so every entry of FILTER_FILE must take exactly one
        // int.
        snprintf(file, sizeof file, FILTER_FILE[type], filter_num);
        gboolean ok = write_scaled(s, layout_picture(file));
        cairo_surface_destroy(s);
        if (!ok)
            return FALSE;
    }
    return TRUE;
}
