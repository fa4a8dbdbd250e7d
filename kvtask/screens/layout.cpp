// Home screen layout (see layout.h).  The layout_* functions compute the
// geometry; the rest applies it to the widgets of kvtask.glade.
#include "kvtask/screens/layout.h"

#include <libintl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>

#include "common/debug.h"
#include "kvtask/base/kvxml.h"
#include "kvtask/screens/layout_text.h"
#include "kvtask/screens/navigation.h"
#include "kvtask/base/netaddr.h"
#include "kvtask/base/picture_cache.h"
#include "kvtask/base/picture_rescale.h"

// Design constants of the home screen (1920 x 1080 units).
enum {
    // Tile columns follow from this edge and the pitch below: 231, 627, 1023 and 1419 in design
    // units.
    APP_X = 231,          // left edge of tile column 0
    APP_MARGIN_W = 396,   // column pitch
    APP_Y = 260,          // top edge of tile row 0
    APP_MARGIN_H = 270,   // row pitch
    SHADOW_OFFSET = 15,   // shadow picture lies this far up and left of the tile
    NAME_OFFSET_Y = 198,  // name picture below the tile's top edge
    // Used for both arrows: the distance of the back arrow from the left edge, mirrored by
    // layout_forward_position from the right edge.
    BACK_X = 66,          // page arrows
    // Counted from the top edge of tile row 1, so the arrows' top edge is at 260 + 270 + 23 = 553
    // design units.
    BACK_Y_BELOW_ROW1 = 23,
    PAGE_X = 134,  // page dots, from the right edge
    PAGE_MARGIN = 11,
    // Vertical centre of the dots; layout_page_dots takes half a dot off it to get the top edge.
    PAGE_Y = 170,
    FILTER_X = 115,  // filter tabs
    FILTER_GAP = 50,
    FILTER_Y = 130,
    FUNC_BAR_Y = 130,
    BUTTON_CENTRE_Y = 65,  // power and settings buttons
    // Both right-hand distances run from the screen's right edge to the picture's right edge, so
    // the picture width has to be taken off as well.
    POWER_RIGHT = 151,
    SETTING_RIGHT = 58,
    FOCUS_OFFSET = 34,  // focus frame around the focused tile
};

#define PIC_SHADOW          "Channel_shadow.png"
#define PIC_PREV            "Channel_previouspage_normal.png"
#define PIC_NEXT            "Channel_nextpage_normal.png"
#define PIC_DOT_TRANSPARENT "PageDot_transparent.png"
#define PIC_DOT_NORMAL      "PageDot_normal.png"
#define PIC_DOT_SELECTED    "PageDot_selected.png"
#define PIC_TAB_TRANSPARENT "Transparent.png"
#define PIC_POWER           "Power_normal.png"
#define PIC_SETTING         "Setting_normal.png"
#define PIC_FOCUS           "Channel_focus.png"
#define PIC_FUNC_BAR        "Func_bar.png"
#define PIC_BACKGROUND      "osd_background.png"
#define PIC_ARROW           "arrow.png"
#define PIC_PLACEHOLDER     "add.png"  // the stock placeholder rescaled for the screen

// ------------------------------------------------------------ pure geometry
int layout_sx(int screen_w, int k)
{
    // Scales a horizontal design distance to screen pixels. The product is formed in 64 bits and
    // divided last, so the only loss is the fraction cut off at the end: 231 on a 1280 wide screen
    // gives 295680 / 1920 = 154.
    return (int)((long long)screen_w * k / LAYOUT_DESIGN_W);
}

// Vertical counterpart of layout_sx with a ratio of its own, so a screen that is not 16:9
// stretches the two directions differently. 260 on 720 rows gives 173.33, cut to 173.
int layout_sy(int screen_h, int k)
{
    return (int)((long long)screen_h * k / LAYOUT_DESIGN_H);
}

// Slots run row by row, four to a row. Pitch and origin are scaled separately before they are
// added, which keeps the distance between columns equal on every screen size. Slot 6 at 1920 x
// 1080 is column 2, row 1: x = 2 * 396 + 231 = 1023, y = 270 + 260 = 530.
LayoutPoint layout_slot_position(int W, int H, int slot)
{
    return {(slot % 4) * layout_sx(W, APP_MARGIN_W) + layout_sx(W, APP_X),
            (slot / 4) * layout_sy(H, APP_MARGIN_H) + layout_sy(H, APP_Y)};
}

LayoutPoint layout_shadow_position(int W, int H, int slot)
{
    LayoutPoint p = layout_slot_position(W, H, slot);
    return {p.x - layout_sx(W, SHADOW_OFFSET), p.y - layout_sy(H, SHADOW_OFFSET)};
}

// The name shares the tile's left edge and lies below its top edge; slot 0 at 1920 x 1080 gives
// (231, 260 + 198 = 458).
LayoutPoint layout_name_position(int W, int H, int slot)
{
    LayoutPoint p = layout_slot_position(W, H, slot);
    return {p.x, (slot / 4) * layout_sy(H, APP_MARGIN_H) + layout_sy(H, APP_Y) +
                     layout_sy(H, NAME_OFFSET_Y)};
}

// The cast to double matters: an integer division would drop the last, partly filled page. With
// twelve tiles a page, 12 tiles give 1 page, 13 give 2 and none give 0.
int layout_total_pages(int tile_count)
{
    return (int)ceil((double)tile_count / KV_TILES_PER_PAGE);
}

// A page that is exactly full still has no arrows. This agrees with layout_total_pages() > 1, the
// test home_focus_arrived uses before it links the arrows.
bool layout_arrows_shown(int tile_count)
{
    return tile_count > KV_TILES_PER_PAGE;
}

LayoutPoint layout_backward_position(int W, int H)
{
    int app_y = layout_sy(H, APP_Y);
    int margin_h = layout_sy(H, APP_MARGIN_H);
    return {layout_sx(W, BACK_X), app_y + margin_h + layout_sy(H, BACK_Y_BELOW_ROW1)};
}

// Mirrors the back arrow: the gap on the right equals the one on the left once the picture width
// is taken off. A picture 100 wide on a 1920 screen lands at 1920 - 100 - 66 = 1754.
LayoutPoint layout_forward_position(int W, int H, int picture_w)
{
    LayoutPoint b = layout_backward_position(W, H);
    return {W - picture_w - b.x, b.y};
}

// Places the dots from the right edge inwards. With three pages and dots 20 wide on a 1920 screen,
// q = 0 is page 2 at x 1766, q = 1 is page 1 at 1735 and q = 2 is page 0 at 1704, so the pages
// read from left to right.
LayoutDots layout_page_dots(int W, int H, int tile_count, int first_order, int dot_w)
{
    LayoutDots d;
    // More than six pages have no dots of their own: there are six dots.
    d.total_pages = std::min(layout_total_pages(tile_count), (int)KV_MAX_PAGES);
    d.selected = first_order / KV_TILES_PER_PAGE;  // current page - 1
    int page_x = layout_sx(W, PAGE_X);
    int margin = layout_sx(W, PAGE_MARGIN);
    int page_y = layout_sy(H, PAGE_Y) - dot_w / 2;
    for (int q = 0; q < KV_MAX_PAGES; ++q) {
        LayoutDot &dot = d.dot[q];
        // A single page needs no dot, so with one page or none all of them are parked.
        dot.placed = d.total_pages > 1 && q < d.total_pages;
        if (dot.placed) {
            dot.page = d.total_pages - 1 - q;
            dot.at = {W - page_x - dot_w * (q + 1) - margin * q, page_y};
        } else {
            // Unused places keep their own number. The placed ones take pages 0 to total_pages - 1
            // and these take the rest, so each page number occurs exactly once and no dot widget
            // is left at an old position; three pages give the sequence 2, 1, 0, 3, 4, 5.
            dot.page = q;
            dot.at = {LAYOUT_PARK_X, LAYOUT_PARK_Y};
        }
    }
    return d;
}

// The pitch is the real picture width, already in screen pixels, plus the scaled gap. With tabs
// 200 wide at 1920, tab 2 starts at 115 + 2 * 250 = 615.
LayoutPoint layout_filter_position(int W, int H, int tab, int tab_w)
{
    return {layout_sx(W, FILTER_X) + tab * (tab_w + layout_sx(W, FILTER_GAP)),
            layout_sy(H, FILTER_Y)};
}

LayoutPoint layout_power_position(int W, int H, int pic_w, int pic_h)
{
    // Half the picture height is taken off so that pictures of different heights share one centre
    // line; a picture 40 high on 1080 rows starts at 65 - 20 = 45.
    return {W - pic_w - layout_sx(W, POWER_RIGHT), layout_sy(H, BUTTON_CENTRE_Y) - pic_h / 2};
}

LayoutPoint layout_setting_position(int W, int H, int pic_w, int pic_h)
{
    return {W - pic_w - layout_sx(W, SETTING_RIGHT), layout_sy(H, BUTTON_CENTRE_Y) - pic_h / 2};
}

// The tile position is already in screen pixels; only the offset is scaled here.
LayoutPoint layout_focus_position(int W, int H, int tile_x, int tile_y)
{
    return {tile_x - layout_sx(W, FOCUS_OFFSET), tile_y - layout_sy(H, FOCUS_OFFSET)};
}

// Only a leading "web_" is removed: "web_news" becomes "news", while a shorter or other name comes
// back unchanged. The result is for display; widget and order lookups keep using the full name.
std::string layout_display_name(const std::string &tile_name)
{
    return tile_name.compare(0, 4, "web_") == 0 ? tile_name.substr(4) : tile_name;
}

// An empty result means the item has no focus picture of its own. home_focus_arrived relies on
// that to tell tiles, which get the frame, from the buttons, arrows, tabs and dots.
std::string layout_focus_overlay(const std::string &name)
{
    static const std::map<std::string, std::string> overlays = {
        {"backward", "Channel_previouspage_focus.png"},
        {"forward", "Channel_nextpage_focus.png"},
        {"powersetting", "Power_focus.png"},
        {"lumbrasetting", "Setting_focus.png"},
        {"filter_0", "filter_name_over_0.png"},
        {"filter_1", "filter_name_over_1.png"},
        {"filter_2", "filter_name_over_2.png"},
    };
    auto it = overlays.find(name);
    if (it != overlays.end())
        return it->second;
    // Tested by prefix because all page dots share one focus picture.
    if (name.compare(0, 5, "page_") == 0)
        return "PageDot_focus.png";
    return "";
}

std::string layout_filter_icon(int tab, int select)
{
    // A negative selection, as in the first layout, counts as tab 0, so some tab is always drawn
    // as selected. Tab 1 with select 1 gives "filter_name_sel_1.png", and with select -1
    // "filter_name_1.png".
    int selected = select < 0 ? 0 : select;
    return (tab == selected ? "filter_name_sel_" : "filter_name_") + std::to_string(tab) + ".png";
}

// ------------------------------------------------------------ widget helpers
GtkWidget *layout_widget(KvTask *task, const char *id)
{
    if (!task || !task->xml || !id)
        return nullptr;
    // The widget stays owned by the glade tree. An id it does not know gives null, which the
    // placing helpers below accept, so callers can pass the result straight on.
    return glade_xml_get_widget(task->xml, id);
}

// Where layout_place_widget last put a widget, kept on the widget.
static GQuark placed_at_quark(void)
{
    static GQuark quark = g_quark_from_static_string("kv-placed-at");
    return quark;
}

// Moves the widget and records the point on it. The record is needed because the allocation only
// changes when GTK next lays out the window, while focus handling asks for the position at once
// through layout_widget_origin.
void layout_place_widget(GtkWidget *widget, int x, int y)
{
    if (!widget)
        return;
    auto *at = static_cast<LayoutPoint *>(g_object_get_qdata(G_OBJECT(widget), placed_at_quark()));
    if (!at) {
        // Allocated once per widget and overwritten on later moves. The data is attached with
        // g_free, so it goes with the widget and must come from GLib's allocator.
        at = g_new(LayoutPoint, 1);
        g_object_set_qdata_full(G_OBJECT(widget), placed_at_quark(), at, g_free);
    }
    *at = {x, y};
    gtk_widget_set_uposition(widget, x, y);
}

LayoutPoint layout_widget_origin(GtkWidget *widget)
{
    if (!widget)
        return {0, 0};
    // A placed widget is allocated at the point it was placed at, even
    // before its window is first shown and allocated.
    if (auto *at =
            static_cast<LayoutPoint *>(g_object_get_qdata(G_OBJECT(widget), placed_at_quark())))
        return *at;
    return {widget->allocation.x, widget->allocation.y};
}

// An item can consist of up to three widgets: its alignment, its event box and the widget itself.
// They are moved together so that the picture and the area taking input stay on the same spot;
// missing ones are skipped.
void layout_place_item(KvTask *task, const char *id, int x, int y)
{
    std::string base(id);
    layout_place_widget(layout_widget(task, (base + "_alignment").c_str()), x, y);
    layout_place_widget(layout_widget(task, (base + "_event").c_str()), x, y);
    layout_place_widget(layout_widget(task, id), x, y);
}

// Parking moves the widgets instead of hiding them, so they stay shown and a later
// layout_place_item is enough to bring them back.
void layout_park_item(KvTask *task, const char *id)
{
    layout_place_item(task, id, LAYOUT_PARK_X, LAYOUT_PARK_Y);
}

static int picture_width(const char *file)
{
    int w, h;
    layout_picture_size(layout_picture(file), &w, &h);
    return w;
}

// The returned picture belongs to the cache and must not be released by the caller. Entries stay
// for the life of the process, and a failed load is remembered as null, so a missing file is not
// tried again at each expose.
GdkPixbuf *layout_cached_picture(const char *file)
{
    static std::map<std::string, GdkPixbuf *> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return it->second;
    GdkPixbuf *pb = kv_picture_load(layout_picture(file).c_str());
    cache[file] = pb;
    return pb;
}

void layout_draw_pixbuf(GtkWidget *widget, GdkEventExpose *event, GdkPixbuf *pixbuf, int x, int y)
{
    if (!widget || !widget->window || !pixbuf)
        return;
    // Drawn the way GTK draws its images (blended over what is there):
    // through GDK's small scratch images, so no second set of shared
    // upload buffers (cairo's) is kept for the tiles.
    GdkGC *gc = gdk_gc_new(widget->window);
    // Limits the drawing to the area being repainted. Translucent pixels blended again over parts
    // that were not cleared would grow darker with each expose.
    if (event && event->region)
        gdk_gc_set_clip_region(gc, event->region);
    gdk_draw_pixbuf(widget->window, gc, pixbuf, 0, 0, x, y, -1, -1, GDK_RGB_DITHER_NONE, 0, 0);
    g_object_unref(gc);
}

// Shows a picture file in an image (or nothing when it cannot be loaded:
// never the broken-picture icon).  Decoded through the picture cache, so
// the twelve shadows or six dots share one decode.
static void set_image_file(GtkWidget *image, const std::string &path)
{
    if (!image || !GTK_IS_IMAGE(image))
        return;
    // The load hands over a reference and the image takes its own, so this one is dropped after
    // the hand-over.
    GdkPixbuf *pb = kv_picture_load(path.c_str());
    if (pb) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
        g_object_unref(pb);
    } else {
        gtk_image_clear(GTK_IMAGE(image));
    }
}

static std::string numbered(const char *prefix, int n)
{
    return std::string(prefix) + std::to_string(n);
}

// Works on the global task, unlike layout_widget, and looks in the table filled by widgets_init.
// Callers must expect null, for an unknown name as well as before the table exists.
static KvWidget *table_widget(const std::string &name)
{
    if (!g_task || !g_task->ui.widgets || name.empty())
        return nullptr;
    return (KvWidget *)g_hash_table_lookup(g_task->ui.widgets, name.c_str());
}

bool layout_is_placeholder(const char *name)
{
    return name && strncmp(name, LAYOUT_PLACEHOLDER_PREFIX, strlen(LAYOUT_PLACEHOLDER_PREFIX)) == 0;
}

// The placeholders' picture: the stock one, at the size a tile picture has
// on this screen, so that a placeholder covers what a tile would.
static GdkPixbuf *placeholder_picture(int W, int H)
{
    int w, h;
    kv_app_picture_size(W, H, &w, &h);
    // When no placeholder can be made from the screen's own picture, the general one is brought to
    // the same size. The caller owns the result, which may still be null.
    GdkPixbuf *pb = kv_pixbuf_new_from_9patch(layout_picture(PIC_PLACEHOLDER).c_str(), w, h, 0);
    return pb ? pb : kv_pixbuf_new_from_9patch(LAYOUT_ADD_PICTURE, w, h, 0);
}

// Gives an item of a page its picture the first time a page shows it.
static void show_item_picture(KvTask *task, const char *name)
{
    KvWidget *w =
        task->ui.widgets ? (KvWidget *)g_hash_table_lookup(task->ui.widgets, name) : nullptr;
    // A button that already has its picture is left alone, so returning to a page does not load
    // its pictures again.
    if (!w || !w->ui || w->ui->type != UI_IMAGEBUTTON || w->ui->image_button.image)
        return;
    if (layout_is_placeholder(name)) {
        GdkPixbuf *pb = placeholder_picture(task->config_w, task->config_h);
        kv_image_button_set_picture(w, pb);
        if (pb)
            g_object_unref(pb);
        return;
    }
    kv_image_button_load_picture(w);
}

// ------------------------------------------------------------ one page
void app_layout_position(KvTask *task, char **kvtask_name)
{
    // Lays out one page. kvtask_name must hold KV_TILES_PER_PAGE entries; a null or empty one
    // leaves its slot untouched. Tiles of the page shown before are not moved away here, that is
    // the work of app_layout_position_hide.
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    for (int i = 0; i < KV_TILES_PER_PAGE; ++i) {
        const char *n = kvtask_name[i];
        if (!n || !*n)
            continue;
        LayoutPoint p = layout_slot_position(W, H, i);
        show_item_picture(task, n);
        layout_place_item(task, n, p.x, p.y);
        // The number saved is the slot on this page, not the tile's order across all pages.
        save_app_order(n, i);

        GtkWidget *shadow = layout_widget(task, numbered("app_shadow_", i).c_str());
        set_image_file(shadow, layout_picture(PIC_SHADOW));
        LayoutPoint s = layout_shadow_position(W, H, i);
        layout_place_widget(shadow, s.x, s.y);

        // Must come before the load below: the picture file is named after the slot, not the tile,
        // so its content has to be brought up to date for this page first.
        save_zpak_name(i, layout_display_name(n).c_str());
        GtkWidget *name_image = layout_widget(task, numbered("zpak_name_", i).c_str());
        set_image_file(name_image, layout_picture((numbered("zpak_name_", i) + ".png").c_str()));
        LayoutPoint np = layout_name_position(W, H, i);
        layout_place_widget(name_image, np.x, np.y);
    }

    if (layout_arrows_shown(task->kvtask_num)) {
        LayoutPoint b = layout_backward_position(W, H);
        LayoutPoint f = layout_forward_position(W, H, picture_width(PIC_PREV));
        layout_place_item(task, "backward", b.x, b.y);
        layout_place_item(task, "forward", f.x, f.y);
    } else {
        layout_park_item(task, "backward");
        layout_park_item(task, "forward");
    }

    LayoutDots dots = layout_page_dots(W, H, task->kvtask_num, task->kvtask_first_order,
                                       picture_width(PIC_DOT_TRANSPARENT));
    // This loop goes by page number and chooses the picture; the next one goes by place from the
    // right edge and finds the page through dot.page. The two indexes run in opposite directions.
    for (int k = 0; k < KV_MAX_PAGES; ++k)
        set_image_file(layout_widget(task, numbered("page_icon_", k).c_str()),
                       layout_picture(k == dots.selected ? PIC_DOT_SELECTED : PIC_DOT_NORMAL));
    for (int q = 0; q < KV_MAX_PAGES; ++q) {
        const LayoutDot &dot = dots.dot[q];
        std::string item = numbered("page_", dot.page);
        layout_place_item(task, item.c_str(), dot.at.x, dot.at.y);
        layout_place_widget(layout_widget(task, numbered("page_icon_", dot.page).c_str()), dot.at.x,
                            dot.at.y);
    }

    // The links are set last, from the same names and the capped page count, so that the keys
    // match what has just been placed.
    init_to_set_directions(kvtask_name, dots.total_pages);
}

void app_layout_position_hide(KvTask *task, char **kvtask_name)
{
    KV_TRACE();
    for (int i = 0; i < KV_TILES_PER_PAGE; ++i) {
        const char *n = kvtask_name[i];
        if (!n || !*n)
            continue;
        // Besides being moved away, a tile loses its four links, so the keys cannot lead on from
        // one that is no longer on the page.
        layout_park_item(task, n);
        KvWidget *w = table_widget(n);
        if (w)
            kv_navigate_button_set_directions(w, nullptr, nullptr, nullptr, nullptr);
    }
}

// ------------------------------------------------------------ filter tabs
int get_filter_num(void)
{
    // More than a count: each call also saves the tab names in the current language. The words are
    // the gettext keys, so changing one loses its translation.
    static const char *const words[KV_FILTER_COUNT] = {"All", "Video", "Social"};
    for (int i = 0; i < KV_FILTER_COUNT; ++i)
        save_filter_name(i, gettext(words[i]));
    return KV_FILTER_COUNT;
}

void filter_layout_position(KvTask *task, int select)
{
    KV_TRACE();
    // Called before the icons are loaded below, because it also saves the tab names.
    const int tabs = get_filter_num();
    const int tab_w = picture_width(PIC_TAB_TRANSPARENT);
    for (int i = 0; i < tabs; ++i) {
        LayoutPoint p = layout_filter_position(task->config_w, task->config_h, i, tab_w);
        std::string item = numbered("filter_", i);
        GtkWidget *icon = layout_widget(task, numbered("filter_icon_", i).c_str());
        // The tabs themselves stand still, so they are placed only in the first layout (-1); a
        // later selection just exchanges the icons.
        if (select == -1)
            layout_place_item(task, item.c_str(), p.x, p.y);
        set_image_file(icon, layout_picture(layout_filter_icon(i, select).c_str()));
        layout_place_widget(icon, p.x, p.y);
    }
}

// ------------------------------------------------------------ buttons
void setting_and_power_directions(gboolean show_power)
{
    KvWidget *power = table_widget("powersetting");
    KvWidget *setting = table_widget("lumbrasetting");
    KvWidget *filter0 = table_widget("filter_0");
    // The links are given as left, up, right, down. Power stands left of settings, so each leads
    // to the other, and down leads from both to the first filter tab.
    if (show_power) {
        if (power)
            kv_navigate_button_set_directions(power, nullptr, nullptr, setting, filter0);
        if (setting)
            kv_navigate_button_set_directions(setting, power, nullptr, nullptr, filter0);
    } else {
        // A parked power button gives up all its links and settings loses its left one, so the
        // focus cannot move to a button that is not on view.
        if (power)
            kv_navigate_button_set_directions(power, nullptr, nullptr, nullptr, nullptr);
        if (setting)
            kv_navigate_button_set_directions(setting, nullptr, nullptr, nullptr, filter0);
    }
}

void power_layout_position(KvTask *task, gboolean show)
{
    KV_TRACE();
    if (show) {
        int w, h;
        layout_picture_size(layout_picture(PIC_POWER), &w, &h);
        LayoutPoint p = layout_power_position(task->config_w, task->config_h, w, h);
        layout_place_item(task, "powersetting", p.x, p.y);
    } else {
        layout_park_item(task, "powersetting");
    }
    // Position and links change together; moving the button alone would leave the keys leading to
    // its old neighbours.
    setting_and_power_directions(show);
}

// The title bar's refresh timer; it also applies the power-button switch.
gboolean reload_timer(gpointer data)
{
    static std::string last_timer;
    // No switch has been applied yet; the value differs from both 0 and 1, so the first call sets
    // the button either way.
    static int last_power = -1;
    GtkWidget *title = (GtkWidget *)data;

    char host[256];
    get_nas_hostname(host);
    char address[16] = {0};
    get_nas_ip(address);
    char t[TEXT_LINE_BYTES], mark[TEXT_LINE_BYTES], date[TEXT_LINE_BYTES];
    detect_system_time(t, mark, date, FALSE, TRUE);
    std::string clock = std::string(t) + mark + date;

    TextHiding hiding = text_read_hiding(TEXT_HIDDING_FILE);
    // The value is remembered only when it is applied. A change seen while there is no task is
    // therefore picked up by a later tick.
    if (hiding.power != last_power && g_task) {
        last_power = hiding.power;
        power_layout_position(g_task, hiding.power == 0);
    }
    // The title is redrawn only when the clock text changes, so a new host name, address or hide
    // setting shows with the next change of the clock.
    if (clock != last_timer) {
        // Hidden parts are emptied after the clock text was put together. Done earlier, a hidden
        // clock would compare as the same empty text at every tick and the title would stop being
        // refreshed.
        if (hiding.timer != 0)
            t[0] = mark[0] = date[0] = '\0';
        if (hiding.host != 0)
            host[0] = '\0';
        if (hiding.ip != 0)
            address[0] = '\0';
        save_timer(t, mark, date, host, address);
        last_timer = clock;
        if (title && GTK_IS_IMAGE(title)) {
            // Read directly from the file, since save_timer puts new content under the same path
            // each time. If the load fails, the former title stays.
            GdkPixbuf *pb = gdk_pixbuf_new_from_file(TEXT_TIMER_PICTURE, nullptr);
            if (pb) {
                gtk_image_set_from_pixbuf(GTK_IMAGE(title), pb);
                g_object_unref(pb);
            }
            gtk_widget_queue_draw(title);
        }
    }
    // TRUE keeps the GLib timeout running; FALSE would end the refresh after one tick.
    return TRUE;
}

void set_last_app_row(int row)
{
    if (g_task)
        g_task->state.last_app_row = row;
}

int get_last_app_row(void)
{
    return g_task ? g_task->state.last_app_row : 0;
}

void go_hiding_kvlumbra_app(gboolean hide)
{
    (void)hide;  // the app strip is never hidden on this system
}

// ------------------------------------------------------------ expose handlers
gboolean layout_draw_item(GtkWidget *widget, GdkEventExpose *event, KvWidget *w, bool own_picture,
                          GdkPixbuf *focus_picture)
{
    // Reads w->ui and w->name without a test, so callers check layout_item_drawable first.
    const bool image_button = w->ui->type == UI_IMAGEBUTTON;
    // The widget's own corner: the exposed area of a full redraw; a partial
    // expose must not shift the pictures.
    const int x = widget->allocation.x, y = widget->allocation.y;
    if (image_button && own_picture) {
        // A button of a fixed window gets its picture with the window's
        // first showing; the grid's tiles get theirs from their page.
        GdkPixbuf *pb = w->ui->image_button.image;
        if (!pb && !kv_glade_picture_on_demand(w->name->str))
            pb = kv_image_button_load_picture(w);
        layout_draw_pixbuf(widget, event, pb, x, y);
    }
    // Drawn after the button's own picture so that the focus picture lies on top of it.
    if (focus_picture)
        layout_draw_pixbuf(widget, event, focus_picture, x, y);
    // TRUE ends the expose handling for an image button, so GTK's own button drawing does not go
    // over the picture. Other widgets return FALSE and still draw themselves.
    return image_button ? TRUE : FALSE;
}

bool layout_item_drawable(KvWidget *w)
{
    return w && w->ui && w->name && g_task;
}

gboolean on_image_button_expose(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    KvWidget *w = (KvWidget *)data;
    if (!layout_item_drawable(w))
        return FALSE;
    GdkPixbuf *overlay = nullptr;
    if (g_task->ui.focused == w) {
        KV_DEBUG("update focus: %s\n", w->name->str);
        // A focused tile gets an empty name here and no overlay, because its focus is shown by the
        // separate frame widget.
        const std::string file = layout_focus_overlay(w->name->str);
        if (!file.empty())
            overlay = layout_cached_picture(file.c_str());
    }
    return layout_draw_item(widget, event, w, true, overlay);
}

// The focus arrives on a home-screen item: buttons, arrows, tabs and dots
// draw their own focus picture, so the frame is parked; a tile gets the
// frame around it and, with several pages, leads the page arrows back
// into its row.
static void home_focus_arrived(KvTask *task, KvWidget *w)
{
    const char *name = w->name->str;
    GtkWidget *focus = layout_widget(task, "focus");
    if (!layout_focus_overlay(name).empty()) {
        layout_place_widget(focus, LAYOUT_PARK_X, LAYOUT_PARK_Y);
        return;
    }
    // Taken from the recorded placement where there is one, so the frame is right even when the
    // focus arrives before GTK has allocated a newly laid out page.
    const LayoutPoint at = layout_widget_origin(w->ui->any.gtk_widget);
    LayoutPoint f = layout_focus_position(task->config_w, task->config_h, at.x, at.y);
    layout_place_widget(focus, f.x, f.y);
    if (layout_total_pages(task->kvtask_num) > 1) {
        // A tile without a known order counts as row 0. With four columns, order 6 is row 1, and
        // the arrows are linked to the tiles of orders 4 and 7, the two ends of that row.
        int order = get_order_of_app(name);
        int row = order < 0 ? 0 : order / NAV_COLUMNS;
        set_last_app_row(row);
        nav_apply_links(task->ui.widgets, nav_arrow_links(layout_total_pages(task->kvtask_num),
                                                          get_app_of_order(row * NAV_COLUMNS),
                                                          get_app_of_order(row * NAV_COLUMNS + 3)));
    }
}

// "map" of a launcher window: the size it is mapped at, for the log.
static void on_window_mapped(GtkWidget *window, gpointer)
{
    gint w = 0, h = 0;
    if (window->window)
        gdk_drawable_get_size(window->window, &w, &h);
    const char *id = glade_get_widget_name(window);
    printf("[KVTASK] %s mapped at %dx%d\n", id ? id : "window", w, h);
}

void layout_log_window_maps(KvTask *task)
{
    if (!task || !task->xml)
        return;
    GList *all = glade_xml_get_widget_prefix(task->xml, "window_");
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_WINDOW(l->data))
            g_signal_connect(l->data, "map", G_CALLBACK(on_window_mapped), nullptr);
    // Frees only the list cells; the widgets in it belong to the glade tree.
    g_list_free(all);
}

void on_screen_changed(GtkWidget *widget, GdkScreen *old_screen, gpointer data)
{
    (void)old_screen;
    (void)data;
    // Null when the screen has no visual with an alpha channel; the widget then keeps its default
    // colormap. GTK takes a colormap only before the widget is realized, so this has to run before
    // the window is shown.
    GdkColormap *colormap = gdk_screen_get_rgba_colormap(gtk_widget_get_screen(widget));
    if (colormap) {
        KV_DEBUG("[KVPLAYER] Your screen supports alpha channels!\n");
        gtk_widget_set_colormap(widget, colormap);
    } else {
        KV_DEBUG("[KVPLAYER] Your screen does not support alpha channels!\n");
    }
}

// The home window and its container: the background picture covers the
// window, so black is painted only when there is none.
static gboolean on_expose_home_bg(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    GtkWidget *background = static_cast<GtkWidget *>(data);
    GtkWidget *window = gtk_widget_get_toplevel(widget);
    if (background && GTK_IS_IMAGE(background) &&
        gtk_image_get_storage_type(GTK_IMAGE(background)) == GTK_IMAGE_PIXBUF) {
        GdkPixbuf *pb = gtk_image_get_pixbuf(GTK_IMAGE(background));
        // Compared with the toplevel's size even when the container is being exposed. A background
        // smaller than the window in either direction leaves bare parts, so black is painted
        // first.
        if (pb && gdk_pixbuf_get_width(pb) >= window->allocation.width &&
            gdk_pixbuf_get_height(pb) >= window->allocation.height)
            return FALSE;
    }
    return on_expose_bg(widget, event, nullptr);
}

gboolean on_expose_bg(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    (void)event;
    (void)data;
    if (!widget->window)
        return FALSE;
    cairo_t *cr = gdk_cairo_create(widget->window);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // FALSE lets the expose go on, so the child widgets are drawn over the black.
    return FALSE;
}

// ------------------------------------------------------------ widgets
static KvWidget *plain_button(KvTask *task, const std::string &name, const std::string &icon,
                              OnClickCallback cb)
{
    return kv_image_button_new(task->xml, name.c_str(), icon.c_str(), "", "", "", "", "", "", cb);
}

gboolean widgets_init(KvTask *task, KvTileColumns &tiles)
{
    KV_TRACE();
    // The table has no free functions: its keys are the name strings inside the widgets, so a
    // widget must outlive its entry and keep its name.
    if (!task->ui.widgets)
        task->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
    std::vector<KvWidget *> made;
    KvWidget *first_tile = nullptr;

    // One widget per tile of the same list the description was written from.
    for (int i = 0; i < tiles.count(); ++i) {
        KvWidget *w =
            kv_image_button_new(task->xml, tiles.name()[i], tiles.icon()[i], tiles.envi()[i],
                                tiles.exec()[i], tiles.desc()[i], tiles.ctrl()[i], tiles.exit()[i],
                                tiles.sort()[i], task->actions.start);
        if (!w)
            continue;
        // Every tile starts parked; the page layout at the end brings in those of the first page.
        layout_park_item(task, tiles.name()[i]);
        made.push_back(w);
        if (!first_tile)
            first_tile = w;
    }
    for (int i = 0; i < KV_TILES_PER_PAGE; ++i) {
        std::string name = numbered("empty_", i);
        made.push_back(plain_button(task, name, LAYOUT_ADD_PICTURE, task->actions.start));
        layout_park_item(task, name.c_str());
    }
    made.push_back(
        plain_button(task, "backward", layout_picture(PIC_PREV), task->actions.backward_forward));
    made.push_back(
        plain_button(task, "forward", layout_picture(PIC_NEXT), task->actions.backward_forward));
    for (int i = 0; i < KV_FILTER_COUNT; ++i)
        made.push_back(plain_button(task, numbered("filter_", i),
                                    layout_picture(PIC_TAB_TRANSPARENT), task->actions.filter));
    for (int i = 0; i < KV_MAX_PAGES; ++i)
        made.push_back(plain_button(task, numbered("page_", i), layout_picture(PIC_DOT_TRANSPARENT),
                                    task->actions.page));
    made.push_back(
        plain_button(task, "powersetting", layout_picture(PIC_POWER), task->actions.start));
    made.push_back(
        plain_button(task, "lumbrasetting", layout_picture(PIC_SETTING), task->actions.start));

    // The settings button is placed once, here, as no later step moves it; the power button gets
    // its place from power_layout_position.
    int sw, sh;
    layout_picture_size(layout_picture(PIC_SETTING), &sw, &sh);
    LayoutPoint sp = layout_setting_position(task->config_w, task->config_h, sw, sh);
    layout_place_item(task, "lumbrasetting", sp.x, sp.y);

    for (KvWidget *w : made) {
        // Of two widgets with one name the later wins. Replace also exchanges the key, which an
        // insert would not do, so the key always belongs to the widget stored under it.
        if (w)
            g_hash_table_replace(task->ui.widgets, w->name->str, w);
    }
    // Without a tile the focus starts where the first tile's up key leads,
    // the first filter tab, so that the tabs and buttons can be reached.
    task->ui.focused =
        first_tile ? first_tile
                   : (KvWidget *)g_hash_table_lookup(task->ui.widgets, NAV_FILTER_PREFIX "0");

    // Picture slots of the grid show nothing until a page uses them.
    for (int i = 0; i < KV_TILES_PER_PAGE; ++i) {
        GtkWidget *shadow = layout_widget(task, numbered("app_shadow_", i).c_str());
        GtkWidget *name_image = layout_widget(task, numbered("zpak_name_", i).c_str());
        if (shadow && GTK_IS_IMAGE(shadow))
            gtk_image_clear(GTK_IMAGE(shadow));
        if (name_image && GTK_IS_IMAGE(name_image))
            gtk_image_clear(GTK_IMAGE(name_image));
    }

    // Goes through the table rather than the list of made widgets, so only those that can be
    // looked up by name get the handlers.
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, task->ui.widgets);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        KvWidget *w = (KvWidget *)value;
        w->on_focus = home_focus_arrived;
        if (w->ui && w->ui->any.gtk_widget)
            g_signal_connect(w->ui->any.gtk_widget, "expose-event",
                             G_CALLBACK(on_image_button_expose), w);
    }

    char *page[KV_TILES_PER_PAGE];
    static char empty[1] = "";
    // The slots after the last tile share one empty string, which app_layout_position skips: with
    // 5 tiles, slots 5 to 11 stay bare. The names are borrowed from the tile list.
    for (int i = 0; i < KV_TILES_PER_PAGE; ++i)
        page[i] = i < tiles.count() ? tiles.name()[i] : empty;
    // Comes after the table is filled, because loading the pictures and setting the links both
    // find their widgets there.
    app_layout_position(task, page);
    power_layout_position(task, TRUE);
    filter_layout_position(task, -1);
    return TRUE;
}

// ------------------------------------------------------------ main window
void layout_init_nav_panel(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    GtkWidget *window = layout_widget(task, "window_lumbra");
    GtkWidget *fixed = layout_widget(task, "fixed1");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    GtkWidget *background = layout_widget(task, "background");
    // Made at full screen size, which is what lets on_expose_home_bg leave out the black.
    GdkPixbuf *bg = kv_pixbuf_new_from_9patch(layout_picture(PIC_BACKGROUND).c_str(), W, H, 0);
    if (bg) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(background), bg);
        g_object_unref(bg);
    } else {
        fprintf(stderr, "Cannot find background png\n");
        if (background)
            gtk_image_clear(GTK_IMAGE(background));
    }
    if (background)
        gtk_widget_set_size_request(background, W, H);

    GtkWidget *title = layout_widget(task, "title");
    if (title) {
        gtk_image_clear(GTK_IMAGE(title));
        // Called once by hand so that the title is there at once instead of after the first
        // interval.
        reload_timer(title);
        g_timeout_add(LAYOUT_TITLE_REFRESH_MS, reload_timer, title);
    }

    GtkWidget *func_bar = layout_widget(task, "func_bar");
    set_image_file(func_bar, layout_picture(PIC_FUNC_BAR));
    layout_place_widget(func_bar, 0, layout_sy(H, FUNC_BAR_Y));

    GtkWidget *focus = layout_widget(task, "focus");
    set_image_file(focus, layout_picture(PIC_FOCUS));
    // The frame waits at the parking point until the focus reaches a tile.
    layout_place_widget(focus, LAYOUT_PARK_X, LAYOUT_PARK_Y);

    // The background picture paints the whole window: neither these
    // handlers nor the window's own theme paint black under it first.
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "expose-event", G_CALLBACK(on_expose_home_bg), background);
    if (fixed)
        g_signal_connect(fixed, "expose-event", G_CALLBACK(on_expose_home_bg), background);
    g_signal_connect(window, "screen-changed", G_CALLBACK(on_screen_changed), nullptr);
    // The signal reports later changes only, so the handler is run by hand for the first screen,
    // ahead of gtk_widget_show_all, which realizes the window.
    on_screen_changed(window, nullptr, nullptr);

    GtkWidget *hbox = layout_widget(task, "hbox1");
    if (hbox)
        gtk_widget_set_size_request(hbox, W, H);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GdkColor black = {0, 0, 0, 0};
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &black);

    // Has to precede the cursor: the GDK window it is set on exists only once the window is
    // realized.
    gtk_widget_show_all(window);
    GdkPixbuf *arrow = kv_picture_load(layout_picture(PIC_ARROW).c_str());
    if (arrow && window->window) {
        GdkCursor *cursor = gdk_cursor_new_from_pixbuf(gtk_widget_get_display(window), arrow, 0, 0);
        gdk_window_set_cursor(window->window, cursor);
        // The GDK window keeps its own reference to the cursor.
        gdk_cursor_unref(cursor);
    }
    if (arrow)
        g_object_unref(arrow);
}
