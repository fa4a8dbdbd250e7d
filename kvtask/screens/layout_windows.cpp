// Power, volume, loading and black windows (see layout_windows.h).
#include "kvtask/screens/layout_windows.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "common/debug.h"
#include "kvtask/screens/layout.h"
#include "kvtask/service/outside_settings.h"
#include "kvtask/screens/settings_panel.h"

// Design constants of the volume banner (1920 x 1080 units).
enum {
    // Positions in the 1920 x 1080 design; layout_sx and layout_sy turn the volume ones into
    // screen positions. The icon position is shared by the volume_off item and the volume_on and
    // volume_mute pictures, so a change moves all three together.
    VOLUME_ICON_X = 404,
    VOLUME_ICON_Y = 86,
    VOLUME_STEPS_X = 492,
    VOLUME_STEPS_Y = 95,
    POWER_LABEL_Y = 20,
};

// This table and the two below are parallel: index i ties an item to its label and its focus
// overlay, so entries must be added or moved in all three. The order is also the order on screen
// from left to right, and each name plus ".png" is the item's picture file.
static const char *const k_power_items[] = {"return", "poweroff", "suspend", "reboot"};
static const char *const k_power_labels[] = {
    "label_power_return_label_str", "label_power_poweroff_label_str",
    "label_power_suspend_label_str", "label_power_reboot_label_str"};
static const char *const k_power_overlays[] = {"return_over.png", "poweroff_over.png",
                                               "suspend_over.png", "reboot_over.png"};

// ------------------------------------------------------------ pure rules
int windows_parse_volume(const std::string &content, bool file_exists)
{
    // A missing file gives the default, while an existing file that is empty or blank leaves
    // `last` empty and ends as 0.
    if (!file_exists)
        return WINDOWS_VOLUME_DEFAULT;
    // The last line that is not blank wins: "30\n45\n\n" gives 45. A final line without a newline
    // counts too, because `end` then falls on the end of the content and the next start lies past
    // it.
    std::string last;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
        start = end + 1;
    }
    // atoi skips leading blanks and stops at the first character that is no digit, so "45\r" gives
    // 45 and a line of plain words gives 0.
    return atoi(last.c_str());
}

// Maps a volume to the name of the item that stands for it. Rounding up gives every volume above 0
// at least step 1: exactly one step's worth is volStep_1, and one unit more is already the next
// step.
std::string windows_volume_focus(int volume, bool muted)
{
    if (muted || volume <= 0)
        return "volume_off";
    int step = (int)ceil(volume / (double)WINDOWS_VOLUME_PER_STEP);
    // A volume above 100 has no step of its own: the last step stands for it.
    step = std::min(std::max(step, 1), (int)WINDOWS_VOLUME_STEPS);
    return "volStep_" + std::to_string(step);
}

// Only volume_off depends on the state. It is drawn when it has the focus and the sound is not
// muted; when muted, volume_focus_arrived puts the volume_mute picture on the same spot instead.
bool windows_volume_item_drawn(const std::string &name, bool focused, bool muted)
{
    if (name != "volume_off")
        return true;
    return focused && !muted;
}

int windows_volume_bar_height(int screen_w)
{
    // The height follows the width, so the banner keeps its proportions: a 1280 wide screen gets
    // two thirds of the design height. The cast keeps the division from losing the fraction before
    // the final cut to int.
    return (int)(screen_w * (double)WINDOWS_VOLUME_BAR_H / LAYOUT_DESIGN_W);
}

// ------------------------------------------------------------ helpers
static int screen_w(void)
{
    return std::max(gdk_screen_get_width(gdk_screen_get_default()), (int)KV_MIN_SCREEN_W);
}

static int screen_h(void)
{
    return std::max(gdk_screen_get_height(gdk_screen_get_default()), (int)KV_MIN_SCREEN_H);
}

// Mute is the mere existence of the flag file, whatever it contains. It is looked up on each call,
// so a change shows at the next draw or focus change without any state to update here.
static bool muted(void)
{
    return access(WINDOWS_MUTE_FLAG, F_OK) == 0;
}

// Fills an image with a picture scaled to w x h and requests that size;
// prints `message` when the picture cannot be loaded.  The pixels are
// decoded when `window` is first shown: hidden windows hold none.
static void set_scaled_background(GtkWidget *window, GtkWidget *image, const char *file, int w,
                                  int h, const char *message)
{
    if (!kv_image_set_picture_when_shown(window, image, layout_picture(file).c_str(), w, h)) {
        fputs(message, stderr);
        if (image && GTK_IS_IMAGE(image))
            gtk_image_clear(GTK_IMAGE(image));
    }
    // The size is requested even when the picture failed to load, so the window keeps its layout
    // with an empty image.
    if (image)
        gtk_widget_set_size_request(image, w, h);
}

// A GtkFixed draws its children in the order they were added, and the
// interface description lists the animation before its full-screen
// background: the animation is moved to the end so that it is drawn on top.
static void raise_in_fixed(GtkWidget *child)
{
    if (!child || !child->parent || !GTK_IS_FIXED(child->parent))
        return;
    GtkWidget *fixed = child->parent;
    int x = 0, y = 0;
    // The position belongs to the container's record of the child and is lost on removal, so it is
    // read first and given back to gtk_fixed_put.
    gtk_container_child_get(GTK_CONTAINER(fixed), child, "x", &x, "y", &y, nullptr);
    // The container may hold the only reference; without this one gtk_container_remove could
    // destroy the widget before it is put back.
    g_object_ref(child);
    gtk_container_remove(GTK_CONTAINER(fixed), child);
    gtk_fixed_put(GTK_FIXED(fixed), child, x, y);
    g_object_unref(child);
}

// Loads an animated picture into the image and centres it on the screen, or prints `message` and
// leaves the image empty when the file cannot be read.
static void set_animation(GtkWidget *image, const char *file, const char *message)
{
    raise_in_fixed(image);
    GdkPixbufAnimation *anim =
        gdk_pixbuf_animation_new_from_file(layout_picture(file).c_str(), nullptr);
    if (!anim) {
        fputs(message, stderr);
        if (image && GTK_IS_IMAGE(image))
            gtk_image_clear(GTK_IMAGE(image));
        return;
    }
    if (image && GTK_IS_IMAGE(image)) {
        gtk_image_set_from_animation(GTK_IMAGE(image), anim);
        int aw = gdk_pixbuf_animation_get_width(anim), ah = gdk_pixbuf_animation_get_height(anim);
        // Half the screen minus half the picture: an animation 200 wide on a 1920 wide screen
        // starts at 960 - 100 = 860.
        layout_place_widget(image, screen_w() / 2 - aw / 2, screen_h() / 2 - ah / 2);
    }
    // The image holds its own reference to the animation, so the one from loading is dropped here.
    g_object_unref(anim);
}

// What every overlay window gets: no frame, above the others, black
// background painter, RGBA colormap when offered, hidden.
static GtkWidget *prepare_window(KvTask *task, const char *window_id, const char *container_id,
                                 bool fixed_size, bool quit_on_destroy)
{
    GtkWidget *window = layout_widget(task, window_id);
    if (!window) {
        fprintf(stderr, "[KVTASK] %s missing in the interface description\n", window_id);
        return nullptr;
    }
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    // The power and volume windows pass fixed_size and cannot be resized; the loading and black
    // windows are put at the top left corner instead. `container_id` is used only for the fixed
    // size ones.
    if (fixed_size)
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    else
        gtk_window_move(GTK_WINDOW(window), 0, 0);
    g_signal_connect(window, "expose-event", G_CALLBACK(on_expose_bg), nullptr);
    if (fixed_size) {
        GtkWidget *container = layout_widget(task, container_id);
        if (container)
            g_signal_connect(container, "expose-event", G_CALLBACK(on_expose_bg), nullptr);
    }
    g_signal_connect(window, "screen-changed", G_CALLBACK(on_screen_changed), nullptr);
    // The signal reports only later changes of screen, so the handler is called once by hand for
    // the screen the window starts on.
    on_screen_changed(window, nullptr, nullptr);
    // Destroying such a window ends the GTK main loop, not just the window.
    if (quit_on_destroy)
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GdkColor black = {0, 0, 0, 0};
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &black);
    return window;
}

// ------------------------------------------------------------ loading and black
void layout_init_loading_panel(KvTask *task)
{
    KV_TRACE();
    GtkWidget *window = prepare_window(task, "window_loading", "fixed2", false, false);
    if (!window)
        return;
    set_scaled_background(window, layout_widget(task, "loading_bg"), "loading_bg.png", screen_w(),
                          screen_h(), "Cannot find loading_bg png\n");
    // Replaces the size request made by set_scaled_background: the picture is scaled to the
    // screen, but the image asks for the configured size. The order matters, since the later
    // request wins.
    gtk_widget_set_size_request(layout_widget(task, "loading_bg"), task->config_w, task->config_h);
    set_animation(layout_widget(task, "image_loading"), "black_loading.gif",
                  "Cannot find loading.gif\n");
    // Hides the children as well as the window, so showing it again takes gtk_widget_show_all;
    // gtk_widget_show alone would bring up the window without its content.
    gtk_widget_hide_all(window);
}

void layout_init_black_loading_panel(KvTask *task)
{
    KV_TRACE();
    GtkWidget *window = prepare_window(task, "window_black_loading", "fixed3", false, false);
    if (!window)
        return;
    set_scaled_background(window, layout_widget(task, "black_loading_bg"), "black.png", screen_w(),
                          screen_h(), "Cannot find black_loading_bg png\n");
    gtk_widget_set_size_request(layout_widget(task, "black_loading_bg"), task->config_w,
                                task->config_h);
    set_animation(layout_widget(task, "black_loading"), "black_loading.gif",
                  "Cannot find black_loading.gif\n");
    gtk_widget_hide_all(window);
}

void layout_init_black_panel(KvTask *task)
{
    KV_TRACE();
    GtkWidget *window = prepare_window(task, "window_black", "fixed4", false, false);
    if (!window)
        return;
    set_scaled_background(window, layout_widget(task, "black_bg"), "black.png", screen_w(),
                          screen_h(), "Cannot find black_bg png\n");
    gtk_widget_set_size_request(layout_widget(task, "black_bg"), task->config_w, task->config_h);
    gtk_widget_hide_all(window);
}

// ------------------------------------------------------------ power window
static void power_bg_size(int *bw, int *bh)
{
    // The size of the panel picture is the base for the place of the panel, its four items and the
    // label, so all of them take it from here and stay aligned.
    layout_picture_size(layout_picture("power_bg.png"), bw, bh);
}

// Puts the four labels at the lower right corner of the configured size, just outside the visible
// area. Moving them away instead of hiding them means that gtk_widget_show_all on the window
// cannot bring them back into view.
void clear_power_label(void)
{
    if (!g_task)
        return;
    for (const char *label : k_power_labels)
        layout_place_widget(layout_widget(g_task, label), g_task->config_w, g_task->config_h);
}

void layout_init_poweroff_panel(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    GtkWidget *window = prepare_window(task, "window_poweroff", "fixed5", true, true);
    if (!window)
        return;
    set_scaled_background(window, layout_widget(task, "poweroff_background"), "osd_background.png",
                          W, H, "Cannot find background png\n");
    GtkWidget *hbox = layout_widget(task, "hbox2");
    if (hbox)
        gtk_widget_set_size_request(hbox, W, H);
    int bw, bh;
    power_bg_size(&bw, &bh);
    GtkWidget *power_bg = layout_widget(task, "power_bg");
    if (!kv_image_set_picture_when_shown(window, power_bg, layout_picture("power_bg.png").c_str(),
                                         0, 0) &&
        power_bg && GTK_IS_IMAGE(power_bg))
        gtk_image_clear(GTK_IMAGE(power_bg));
    // Centres the panel; widgets_poweroff starts from the same left edge, W / 2 - bw / 2, to place
    // the items on it.
    layout_place_widget(power_bg, W / 2 - bw / 2, H / 2 - bh / 2);
    for (const char *label : k_power_labels) {
        GtkWidget *l = layout_widget(task, label);
        if (l && GTK_IS_LABEL(l))
            gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_LEFT);
    }
    gtk_widget_hide_all(window);
}

static void power_focus_arrived(KvTask *task, KvWidget *w);

// Creates the four power buttons, registers and places them, and hooks up their focus and drawing.
// They are linked in a second loop because a button's neighbours must exist first.
gboolean widgets_poweroff(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    int bw, bh;
    power_bg_size(&bw, &bh);
    const int count = G_N_ELEMENTS(k_power_items);
    KvWidget *items[G_N_ELEMENTS(k_power_items)];
    for (int i = 0; i < count; ++i) {
        items[i] = kv_image_button_new(
            task->xml, k_power_items[i],
            layout_picture((std::string(k_power_items[i]) + ".png").c_str()).c_str(), "", "", "",
            "", "", "", task->actions.power_setting);
        // The key is the string inside the item itself. g_hash_table_replace also swaps the key,
        // where g_hash_table_insert would keep the key of an earlier item of the same name, so key
        // and item stay together.
        g_hash_table_replace(task->ui.widgets, items[i]->name->str, items[i]);
        // Each item gets a quarter of the panel's width, moved in by a twelfth. With W = 1920 and
        // bw = 1200 the panel starts at 360 and the items at 460, 760, 1060 and 1360.
        layout_place_item(task, k_power_items[i], W / 2 - bw / 2 + bw / 12 + bw * i / 4,
                          H / 2 - bh / 3);
        items[i]->on_focus = power_focus_arrived;
        g_signal_connect(items[i]->ui->any.gtk_widget, "expose-event",
                         G_CALLBACK(on_image_button_expose2), items[i]);
    }
    // Adding count - 1 instead of subtracting 1 keeps the index from going negative: left of item
    // 0 is (0 + 3) % 4 = 3, so "return" and "reboot" are neighbours.
    for (int i = 0; i < count; ++i)  // a ring by left and right
        kv_navigate_button_set_directions(items[i], items[(i + count - 1) % count], nullptr,
                                          items[(i + 1) % count], nullptr);
    // No label shows until the focus arrives on an item and power_focus_arrived places the one
    // that belongs to it.
    clear_power_label();
    return TRUE;
}

// Index of a power item by name, -1 for other names.
static int power_item_index(const char *name)
{
    for (size_t i = 0; i < G_N_ELEMENTS(k_power_items); ++i)
        if (strcmp(name, k_power_items[i]) == 0)
            return (int)i;
    return -1;
}

// Draws a power item, with its overlay on top when it has the focus. `data` is the KvWidget given
// when the signal was connected; the overlay stays null for the other items.
gboolean on_image_button_expose2(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    KvWidget *w = (KvWidget *)data;
    if (!layout_item_drawable(w))
        return FALSE;
    GdkPixbuf *overlay = nullptr;
    if (g_task->ui.focused == w) {
        KV_DEBUG("update focus: %s\n", w->name->str);
        const int i = power_item_index(w->name->str);
        if (i >= 0)
            overlay = layout_cached_picture(k_power_overlays[i]);
    }
    return layout_draw_item(widget, event, w, true, overlay);
}

// The focus arrives on a power item: only its label shows.
static void power_focus_arrived(KvTask *task, KvWidget *w)
{
    const int i = power_item_index(w->name->str);
    if (i < 0)
        return;
    // All labels are moved away before one is placed, so there is no need to know which item had
    // the focus before.
    clear_power_label();
    int bw, bh;
    power_bg_size(&bw, &bh);
    GtkWidget *label = layout_widget(task, k_power_labels[i]);
    // With a 1920 x 1080 configuration and bw = 1200 the label goes to x = 960 - 48 = 912 and y =
    // 540 + 20 = 560; at a height of 720 the offset becomes 13.
    layout_place_widget(label, task->config_w / 2 - bw / 25,
                        task->config_h / 2 +
                            (int)(task->config_h * (double)POWER_LABEL_Y / LAYOUT_DESIGN_H));
    if (label && GTK_IS_LABEL(label))
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_FILL);
}

// ------------------------------------------------------------ volume banner
void layout_init_volume_panel(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    const int vh = windows_volume_bar_height(W);
    GtkWidget *window = prepare_window(task, "window_volume", "fixed8", true, true);
    if (!window)
        return;
    set_scaled_background(window, layout_widget(task, "volume_background"), "VolumeBG.png", W, vh,
                          "Cannot find background png\n");
    GtkWidget *hbox = layout_widget(task, "hbox4");
    if (hbox)
        gtk_widget_set_size_request(hbox, W, vh);
    const char *pictures[][2] = {
        {"volume_mute", "Mute.png"}, {"volume_on", "Volume.png"}, {"volume_up", "Volume_Blue.png"}};
    // The speaker pictures and the blue bar wait outside the visible area; volume_focus_arrived
    // brings in those that fit the focused item.
    for (auto &p : pictures) {
        GtkWidget *image = layout_widget(task, p[0]);
        layout_set_picture(image, p[1]);
        layout_place_widget(image, W, H);
    }
    gtk_widget_hide_all(window);
}

static void volume_focus_arrived(KvTask *task, KvWidget *w);

gboolean widgets_volume(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    int vw, vgh;
    layout_picture_size(layout_picture("Volume_Grey.png"), &vw, &vgh);
    // Index 0 is volume_off and index k is step k, so the index equals the number in the item's
    // name.
    KvWidget *items[WINDOWS_VOLUME_STEPS + 1];
    for (int k = 0; k <= WINDOWS_VOLUME_STEPS; ++k) {
        std::string name = k == 0 ? "volume_off" : "volStep_" + std::to_string(k);
        std::string icon = layout_picture(k == 0 ? "Volume_Off.png" : "Volume_Grey.png");
        items[k] = kv_image_button_new(task->xml, name.c_str(), icon.c_str(), "", "", "", "", "",
                                       "", task->actions.volume_setting);
        g_hash_table_replace(task->ui.widgets, items[k]->name->str, items[k]);
        // The steps stand side by side, each as wide as the grey picture. With vw = 30 on a 1920
        // wide screen step 1 starts at 492 and step 3 at 492 + 60 = 552.
        if (k == 0)
            layout_place_item(task, name.c_str(), layout_sx(W, VOLUME_ICON_X),
                              layout_sy(H, VOLUME_ICON_Y));
        else
            layout_place_item(task, name.c_str(), (k - 1) * vw + layout_sx(W, VOLUME_STEPS_X),
                              layout_sy(H, VOLUME_STEPS_Y));
        items[k]->on_focus = volume_focus_arrived;
        g_signal_connect(items[k]->ui->any.gtk_widget, "expose-event",
                         G_CALLBACK(on_image_button_expose4), items[k]);
    }
    for (int k = 0; k <= WINDOWS_VOLUME_STEPS; ++k)  // a row without wrap
        kv_navigate_button_set_directions(items[k], k > 0 ? items[k - 1] : nullptr, nullptr,
                                          k < WINDOWS_VOLUME_STEPS ? items[k + 1] : nullptr,
                                          nullptr);
    return TRUE;
}

// Draws a volume item. Focus and mute are looked up at each draw, so volume_off appears or
// vanishes with the next redraw after either changes.
gboolean on_image_button_expose4(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    KvWidget *w = (KvWidget *)data;
    if (!layout_item_drawable(w))
        return FALSE;
    const bool drawn = windows_volume_item_drawn(w->name->str, g_task->ui.focused == w, muted());
    return layout_draw_item(widget, event, w, drawn, nullptr);
}

// The focus arrives on a volume item: the bar and the speaker show it and,
// unless muted, its volume is applied.  The name is kept in the state's
// last_settings for 100 ms so that the same item arriving again within that
// time acts once.
static void volume_focus_arrived(KvTask *task, KvWidget *w)
{
    const char *name = w->name->str;
    if (strcmp(name, g_task->state.last_settings) == 0)
        return;
    KV_DEBUG("update focus: %s\n", name);
    const int W = task->config_w, H = task->config_h;
    const bool is_muted = muted();
    GtkWidget *up = layout_widget(task, "volume_up");
    GtkWidget *on = layout_widget(task, "volume_on");
    GtkWidget *mute = layout_widget(task, "volume_mute");
    const int icon_x = layout_sx(W, VOLUME_ICON_X), icon_y = layout_sy(H, VOLUME_ICON_Y);
    // The prefix is 8 characters long, so name + 8 is the number: "volStep_7" gives step 7.
    if (strncmp(name, "volStep_", 8) == 0) {
        int step = atoi(name + 8);
        int vw, vgh;
        layout_picture_size(layout_picture("Volume_Grey.png"), &vw, &vgh);
        // The blue bar runs from the first step up to and including this one.
        const int x = layout_widget_origin(w->ui->any.gtk_widget).x;
        // From the left edge of step 1 to the right edge of this one: with vw = 30, x = 552 and a
        // start of 492 the bar is 90 wide, three steps. The size passed on below is kept at 1 or
        // more, as a picture cannot be empty.
        int bar_w = vw + x - layout_sx(W, VOLUME_STEPS_X);
        GdkPixbuf *blue = kv_pixbuf_new_from_9patch(layout_picture("Volume_Blue.png").c_str(),
                                                    std::max(bar_w, 1), std::max(vgh, 1), 0);
        if (blue && up && GTK_IS_IMAGE(up)) {
            gtk_image_set_from_pixbuf(GTK_IMAGE(up), blue);
            layout_place_widget(up, layout_sx(W, VOLUME_STEPS_X), layout_sy(H, VOLUME_STEPS_Y));
            gtk_widget_queue_draw(up);
        }
        if (blue)
            g_object_unref(blue);
        // The two speaker pictures share one place, so whenever one is brought in the other must
        // be moved away.
        layout_place_widget(is_muted ? mute : on, icon_x, icon_y);
        layout_place_widget(is_muted ? on : mute, LAYOUT_PARK_X, LAYOUT_PARK_Y);
        // Applies the upper end of the step's range, which windows_volume_focus maps back to the
        // same step. A volume between two steps is thus raised to the full step when the focus
        // arrives on it.
        if (!is_muted)
            apply_volume_cgi(step * WINDOWS_VOLUME_PER_STEP);
    } else if (strcmp(name, "volume_off") == 0) {
        // At volume 0 neither the blue bar nor the sounding speaker shows. When muted the
        // volume_mute picture takes the icon's place; otherwise the focused volume_off item draws
        // itself there.
        layout_place_widget(up, LAYOUT_PARK_X, LAYOUT_PARK_Y);
        layout_place_widget(on, LAYOUT_PARK_X, LAYOUT_PARK_Y);
        if (is_muted)
            layout_place_widget(mute, icon_x, icon_y);
        else
            layout_place_widget(mute, LAYOUT_PARK_X, LAYOUT_PARK_Y);
        if (!is_muted)
            apply_volume_cgi(0);
    }
    // Written for every item handled, also when muted and nothing was applied, so the check at the
    // top covers both cases.
    g_strlcpy(g_task->state.last_settings, name, sizeof g_task->state.last_settings);
    g_timeout_add(WINDOWS_REPEAT_GUARD_MS, double_get, nullptr);
}

// Reads the stored volume into the state, where show_volume_bar takes it to choose the step.
gboolean get_volume_setting(void)
{
    gchar *content = nullptr;
    gsize len = 0;
    bool exists = g_file_get_contents(WINDOWS_VOLUME_FILE, &content, &len, nullptr);
    // `content` stays null when the read fails and must not go into a std::string, hence the empty
    // one; g_free accepts null.
    g_task->state.volume_value =
        windows_parse_volume(exists ? std::string(content, len) : std::string(), exists);
    g_free(content);
    printf("Kvlumbra Volume = %d\n", g_task->state.volume_value);
    return TRUE;
}

// Shows the banner with the focus on the item for the current volume. The focus change leads on to
// volume_focus_arrived, which draws the bar and, unless muted, sends the volume.
void show_volume_bar(KvTask *task)
{
    KV_TRACE();
    // Must come before the focus change below, which picks the item from volume_value.
    get_volume_setting();
    GtkWidget *window = layout_widget(task, "window_volume");
    if (!window)
        return;
    // Has to be read before gtk_widget_show_all, after which the window counts as visible in any
    // case.
    const bool was_shown = gtk_widget_get_visible(window);
    gtk_widget_show_all(window);
    GdkPixbuf *arrow = gdk_pixbuf_new_from_file(layout_picture("arrow.png").c_str(), nullptr);
    // The GdkWindow exists only once the widget is realized, which showing it does; the cursor
    // cannot be set earlier.
    if (arrow && window->window) {
        GdkCursor *cursor = gdk_cursor_new_from_pixbuf(gtk_widget_get_display(window), arrow, 0, 0);
        gdk_window_set_cursor(window->window, cursor);
        gdk_cursor_unref(cursor);
    }
    if (arrow)
        g_object_unref(arrow);
    // The pointer goes to the top right edge of the screen, if the action is set.
    if (task->actions.move_cursor)
        task->actions.move_cursor(screen_w(), 0);
    // Kept to tell whether the call below moved the focus. If it did not and the bar was hidden
    // before, the arrival is triggered by hand; a bar already on screen is left as it is.
    KvWidget *before = task->ui.focused;
    kvtask_focus_change_by_name(task,
                                windows_volume_focus(g_task->state.volume_value, muted()).c_str());
    // The bar shown anew on the step that already has the focus: the step
    // is brought to the user again, as by a focus change.
    if (!was_shown && task->ui.focused == before)
        kvtask_focus_arrived(task);
    g_task->state.hidding_volume_idle = 0;
}

// Hands the change to a background run and does not wait for it. The result is always 1 and says
// nothing about success.
int apply_volume_cgi(int vol)
{
    outside_run_background(outside_volume_set(vol));
    return 1;
}

// Changes the volume by one step from its current value, again in the background. Any `up` other
// than 0 counts as up, even a negative one.
int volume_up_down_cgi(int up)
{
    outside_run_background(outside_volume_step(up != 0));
    return 1;
}
