// Content of the settings window window_settings in the interface
// description, and the check, choice and label rows it needs (the power
// window uses the label rows too).
#include <cstring>
#include <string>

#include "kvtask/base/kvxml_internal.h"

// Builds the settings window as a tree of libxml2 nodes, going from whole window to single row.
// kv_window_settings() creates the window and its GtkFixed, then walks three tables, sending
// control rows through add_kvtask() and titles and messages through add_label_kvtask(). The check
// and choice writers fill an event box they are handed and hang their line picture on the GtkFixed
// instead. Sizes and texts depend on the parameters of the generation in progress, so those must
// be in place before any writer runs. Widget ids are a row name plus a fixed suffix, which keeps
// them distinct as long as row names are.
static const char KV_TEXT_COLOUR[] = "#EEEEEE";
static const char KV_WARN_COLOUR[] = "#EE1111";
static const char KV_OK_COLOUR[] = "#11EE11";

// The line drawn under a check or choice row.
static void kv_row_line(xmlNodePtr parent_node, const std::string &id)
{
    // The line goes into the window's GtkFixed, not into the row's HBox, where it would be packed
    // as one more column beside the label and picture.
    kv_xml_image(parent_node, id + "_chk_bg", kv_picture("Lumbra_sub-word-line.png"));
}

// Packs a wide label and a picture side by side in an HBox that carries the bare row name as its
// id. For chk_ip the ids are chk_ip, chk_ip_chk_label, chk_ip_chk_image and, outside the box,
// chk_ip_chk_bg. A null name or label is taken as empty text.
void add_check_kvtask(xmlNodePtr parent_node, xmlNodePtr event_node, char *app_name,
                      char *app_label)
{
    std::string id = app_name ? app_name : "";
    xmlNodePtr hbox = kv_xml_child_widget(event_node, "GtkHBox", id);
    kv_xml_shown(hbox);

    xmlNodePtr lab = kv_xml_child_widget(hbox, "GtkLabel", id + "_chk_label");
    // The label's 1200 and the picture's 70 add up to 1270 design units, the same width
    // add_label_kvtask() gives its labels on a 1920 wide screen, so rows and titles span equal
    // widths.
    kv_xml_prop(lab, "width_request", kv_glade_number(kv_sw(1200)));
    kv_xml_shown(lab);
    kv_xml_prop(lab, "xalign", "0");
    kv_xml_prop(lab, "xpad", "0");
    kv_xml_prop(lab, "ypad", kv_glade_number(kv_sh(20)));
    // The font size scales with the screen width while the vertical padding scales with its
    // height, so the two change at different rates when the aspect ratio is not 16:9.
    kv_xml_prop(lab, "label",
                kv_glade_markup(kv_sw(26), KV_TEXT_COLOUR, app_label ? app_label : ""), true);
    // Without this flag GTK would show the span tags as plain text.
    kv_xml_prop(lab, "use_markup", "True");
    kv_xml_packing(lab, true, true, 0);

    // Each row starts with the same "non" picture; no check state is passed to this function.
    xmlNodePtr img = kv_xml_child_widget(hbox, "GtkImage", id + "_chk_image");
    kv_xml_prop(img, "width_request", kv_glade_number(kv_sw(70)));
    kv_xml_prop(img, "height_request", kv_glade_number(kv_sh(70)));
    kv_xml_shown(img);
    kv_xml_prop(img, "pixbuf", kv_picture("lumbra_radio_non.png"));
    kv_xml_packing(img, false, true, 1);

    kv_row_line(parent_node, id);
}

// Packs four children in an HBox at positions 0 to 3: title, value, left arrow, right arrow. The
// title shares the _chk_label suffix with check rows, and so does the _chk_bg line picture, so a
// check row and a choice row must not have the same name.
void add_combo_kvtask(xmlNodePtr parent_node, xmlNodePtr event_node, char *app_name,
                      char *app_label)
{
    std::string id = app_name ? app_name : "";
    xmlNodePtr hbox = kv_xml_child_widget(event_node, "GtkHBox", id);
    kv_xml_shown(hbox);

    xmlNodePtr title = kv_xml_child_widget(hbox, "GtkLabel", id + "_chk_label");
    // Title and value request 500 + 685 = 1185 design units, which leaves 85 of the 1270 used by
    // check rows for the two arrows; these request no width of their own.
    kv_xml_prop(title, "width_request", kv_glade_number(kv_sw(500)));
    kv_xml_shown(title);
    kv_xml_prop(title, "xalign", "0");
    kv_xml_prop(title, "xpad", "0");
    kv_xml_prop(title, "ypad", kv_glade_number(kv_sh(10)));
    kv_xml_prop(title, "label",
                kv_glade_markup(kv_sw(26), KV_TEXT_COLOUR, app_label ? app_label : ""), true);
    kv_xml_prop(title, "use_markup", "True");
    kv_xml_packing(title, true, true, 0);

    xmlNodePtr value = kv_xml_child_widget(hbox, "GtkLabel", id + "_chk_value");
    kv_xml_prop(value, "width_request", kv_glade_number(kv_sw(685)));
    kv_xml_shown(value);
    // Right alignment puts the value next to the arrows, while the title stays at the left edge.
    kv_xml_prop(value, "xalign", "1");
    kv_xml_prop(value, "xpad", "0");
    kv_xml_prop(value, "ypad", kv_glade_number(kv_sh(10)));
    // The value starts as a span around empty text, so the label already has its markup form
    // before there is a value to show.
    kv_xml_prop(value, "label", kv_glade_markup(kv_sw(26), KV_TEXT_COLOUR, ""), true);
    kv_xml_prop(value, "use_markup", "True");
    kv_xml_packing(value, true, true, 1);

    xmlNodePtr left = kv_xml_child_widget(hbox, "GtkImage", id + "_combo_image_1");
    kv_xml_shown(left);
    kv_xml_prop(left, "ypad", kv_glade_number(kv_sh(10)));
    kv_xml_prop(left, "pixbuf", kv_picture("lumbra_arrow_left_nomal.png"));
    kv_xml_packing(left, false, true, 2);

    xmlNodePtr right = kv_xml_child_widget(hbox, "GtkImage", id + "_combo_image_2");
    kv_xml_shown(right);
    kv_xml_prop(right, "xpad", "0");
    kv_xml_prop(right, "ypad", kv_glade_number(kv_sh(10)));
    kv_xml_prop(right, "pixbuf", kv_picture("lumbra_arrow_right_nomal.png"));
    kv_xml_packing(right, false, true, 3);

    kv_row_line(parent_node, id);
}

// Font size and colour of a label row: the first matching line decides.
static void kv_label_style(const std::string &name, bool background, double *font,
                           const char **colour)
{
    *colour = KV_TEXT_COLOUR;
    *font = kv_sw(32);
    // Titles and the four power entries leave here with the defaults, 32 units in the normal
    // colour. The background test comes first, so a label with a line picture keeps that style
    // whatever its name.
    if (background || name == "label_power_return" || name == "label_power_poweroff" ||
        name == "label_power_suspend" || name == "label_power_reboot")
        return;
    // The two coloured messages keep the size of 32; every other message drops to 24 in the normal
    // colour. Names are compared whole, so renaming one of these ids in the message table silently
    // turns it into a small plain label.
    if (name == "label_resolution_msg4")
        *colour = KV_WARN_COLOUR;
    else if (name == "label_ok_msg")
        *colour = KV_OK_COLOUR;
    else
        *font = kv_sw(24);
}

// Appends the label, and with bBackground its line picture, directly to add_node as siblings with
// no box around them and no packing. The width follows the screen, and the style is picked from
// the name.
void add_label_kvtask(xmlNodePtr add_node, char *app_name, char *app_label, int bBackground)
{
    std::string name = app_name ? app_name : "";
    int screen_w = kv_glade_ctx().screen_w;
    // A reported width of 0 counts as 1920 here. At 1920 the result is 1920 - 650 = 1270; at 1280
    // it is 1280 - 433.33 = 846.67, written as "846.666".
    double width = (screen_w == 0 ? KV_DESIGN_WIDTH : screen_w) - kv_sw(650);
    double font = 0;
    const char *colour = KV_TEXT_COLOUR;
    kv_label_style(name, bBackground != 0, &font, &colour);

    xmlNodePtr lab = kv_xml_child_widget(add_node, "GtkLabel", name + "_label_str");
    kv_xml_prop(lab, "width_request", kv_glade_number(width));
    kv_xml_shown(lab);
    kv_xml_prop(lab, "xalign", "0");
    kv_xml_prop(lab, "xpad", "0");
    kv_xml_prop(lab, "ypad", kv_glade_number(kv_sh(40)));
    kv_xml_prop(lab, "label", kv_glade_markup(font, colour, app_label ? app_label : ""), true);
    kv_xml_prop(lab, "use_markup", "True");
    if (bBackground)
        kv_xml_image(add_node, name + "_label_bg", kv_picture("Lumbra_title-line.png"));
}

namespace {

// One control of the settings window. Since the position in the table becomes the row number,
// inserting or moving an entry renumbers those after it: general is 0, chk_nqm 10 and combo_lang
// 21.
struct SettingsRow {
    // Base of the row's widget ids, so it has to be unique in the document.
    const char *id;
    const char *kind;     // "btn" or "chk" or "combo"
    const char *picture;  // labelled buttons and picture rows
    const char *text;     // NULL: picture row
    // False for product names, which are shown as written; it has no effect when text is NULL.
    bool translated;
};

// Rows of hbox3; the row number is the place in this table.
const SettingsRow kv_settings_rows[] = {
    {"general", "btn", "lumbra_setting_general.png", "General", true},
    {"resolution", "btn", "lumbra_setting_resolution.png", "Resolution", true},
    {"overscan", "btn", "lumbra_setting_overscan.png", "Overscan", true},
    {"audio", "btn", "output_selected.png", "Audio", true},
    {"defaultapp", "btn", "lumbra_setting_default-app.png", "Default App", true},
    {"screensaver", "btn", "lumbra_setting_screen-saver.png", "Screensaver", true},
    {"location", "btn", "lumbra_setting_keyboard.png", "Language", true},
    {"vmhost", "btn", "lumbra_setting_vmhost.png", "VirtualBox", true},
    {"setting_return", "btn", "lumbra_setting_screen-back.png", "Exit", true},
    {"setting_apply", "btn", "lumbra_btn_nomal.png", nullptr, false},
    {"chk_nqm", "chk", nullptr, "NQM", false},
    {"chk_chrome", "chk", nullptr, "Chrome", false},
    {"chk_chromium", "chk", nullptr, "Chromium", false},
    {"chk_netflix", "chk", nullptr, "Netflix", false},
    {"chk_youtube", "chk", nullptr, "YouTube", false},
    {"chk_ip", "chk", nullptr, "IP Address", true},
    {"chk_timer", "chk", nullptr, "Time", true},
    {"chk_hostname", "chk", nullptr, "Server Name", true},
    {"chk_power", "chk", nullptr, "Power", true},
    {"chk_hide_app", "chk", nullptr, "Lock the App list", true},
    {"chk_vmhost", "chk", nullptr, "Icon", true},
    {"combo_lang", "combo", nullptr, "Language :", true},
    {"combo_input", "combo", nullptr, "Language :", true},
    {"combo_res", "combo", nullptr, "Resolution :", true},
    {"combo_crop", "combo", nullptr, "Overscan :", true},
    {"combo_audio", "combo", nullptr, "Audio Device :", true},
    {"combo_app", "combo", nullptr, "Default App :", true},
    {"combo_ssaver", "combo", nullptr, "Screensaver :", true},
    {"combo_wait", "combo", nullptr, "Wait (Min) :", true},
    {"combo_vmName", "combo", nullptr, "Name :", true},
    {"combo_vmSt", "combo", nullptr, "Status :", true},
    {"combo_vmAct", "combo", nullptr, "Action :", true},
};

// Section titles (with their line picture).
const char *const kv_settings_titles[][2] = {
    {"label_hidding", "Display"},
    {"label_version", "Version"},
    {"label_language", "Display Language"},
    {"label_input", "Input Language"},
    {"label_resolution", "Resolution"},
    {"label_cropping", "Overscan"},
    {"label_audio", "Audio"},
    {"label_app", "Default App"},
    {"label_screensaver", "Screensaver"},
    {"label_vmhost", "VMs running in the background"},
};

// Message labels; the first one shows the product version.
const char *const kv_settings_messages[][2] = {
    {"label_version_msg", nullptr},
    {"label_resolution_msg1", "You can configure HDMI output resolution to fit your monitor."},
    {"label_resolution_msg2",
     "Korvane 4K resolution can allow certain non-compatible 4K monitors to display the Korvane "
     "Lumbra interface."},
    {"label_resolution_msg3",
     "Note: If the monitor is still unable to properly display the interface after applying the "
     "settings, then the display and the resolution are incompatible."},
    {"label_resolution_msg4",
     "The NAS must be restarted in order for the settings to be applied. Are you sure you wish to "
     "continue?"},
    {"label_cropping_msg1",
     "You can adjust the overscan value to shrink the Korvane Lumbra output display. The higher "
     "the percentage, the more the display will shrink."},
    {"label_cropping_msg2",
     "Most TV monitors are set at a default aspect ratio of 16:9. Additionally, monitors will "
     "usually allow you to use different settings to adjust the aspect ratio and content area "
     "shown on the screen. You can try to adjust these settings to get Korvane Lumbra to fit "
     "properly on your screen."},
    {"label_app_msg", "Korvane Lumbra will automatically run the default App at startup."},
    {"label_ssaver_msg",
     "When the Korvane Lumbra home screen becomes idle, the screensaver will be activated "
     "according to the settings below."},
    {"label_ok_msg", "Successfully applied"},
};

}  // namespace

// Appends the background and focus images first, then hbox3 with the control rows, then the titles
// and messages, all in fixed7. The nodes become part of root's tree and are freed with its
// document.
void kv_window_settings(xmlNodePtr root)
{
    xmlNodePtr win = kv_xml_main_window(root, "window_settings");
    xmlNodePtr fixed = kv_xml_box(win, "GtkFixed", "fixed7", false);
    // These images get a stock placeholder and no file, so the description names no picture for
    // them.
    for (const char *id : {"settings_background", "settings_bg", "settings_main_bg",
                           "settings_exit_bg", "settings_focus", "settings_chk_focus"}) {
        xmlNodePtr img = kv_xml_child_widget(fixed, "GtkImage", id);
        kv_xml_shown(img);
        kv_xml_prop(img, "stock", "gtk-missing-image");
    }

    xmlNodePtr hbox = kv_xml_box(fixed, "GtkHBox", "hbox3", true);
    int row = 0;
    for (const SettingsRow &r : kv_settings_rows) {
        // The NULL test must come first, because a std::string cannot be built from a null
        // pointer. A picture row therefore passes "" as its label, and rows without a picture pass
        // "" as their icon.
        std::string text = !r.text ? std::string() : r.translated ? kv_glade_tr(r.text) : r.text;
        std::string picture = r.picture ? kv_picture(r.picture) : std::string();
        // Both fixed and hbox are passed because check and choice rows write to the two places.
        // The casts only fit the char * parameters: ids and kinds are string literals and must not
        // be written to. The named strings text and picture keep their buffers alive until the
        // call returns.
        add_kvtask(fixed, hbox, row++, (char *)r.id, (char *)r.kind, (char *)picture.c_str(),
                   (char *)text.c_str());
    }

    for (const auto &t : kv_settings_titles) {
        std::string text = kv_glade_tr(t[1]);
        // The final 1 asks for the line picture, which also selects the large title style.
        add_label_kvtask(fixed, (char *)t[0], (char *)text.c_str(), 1);
    }
    for (const auto &m : kv_settings_messages) {
        // Only label_version_msg has no text of its own, so the product version takes its place;
        // an empty version stays empty through kv_glade_tr().
        std::string text = kv_glade_tr(m[1] ? m[1] : kv_glade_ctx().version.c_str());
        add_label_kvtask(fixed, (char *)m[0], (char *)text.c_str(), 0);
    }
}
