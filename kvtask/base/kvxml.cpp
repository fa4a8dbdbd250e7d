// Interface description generator: writes kvtask.glade at every start of
// the launcher.  The document's windows, in order: window_lumbra (home
// screen), window_loading, window_black_loading, window_black,
// window_poweroff, window_volume, window_settings (kvxml_settings.cpp) and
// window_screensaver.  Nothing is positioned here: the screens move the
// widgets at run time.
#include "common/kv_paths.h"
#include "kvtask/base/kvxml.h"

#include <libintl.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gdk/gdk.h>
#include <glib.h>

#include "common/proc.h"
#include "common/utf8.h"
#include "kvtask/base/launcher_defs.h"
#include "kvtask/base/kvxml_internal.h"
#include "kvtask/base/picture_cache.h"

// ---------------------------------------------------------------- context

static const KvGladeParams *g_glade_ctx = nullptr;

// The parameters of the build in progress, or the defaults outside one. The context is a borrowed
// pointer, so the caller's parameters must outlive the build that installed them.
const KvGladeParams &kv_glade_ctx()
{
    static const KvGladeParams defaults;
    return g_glade_ctx ? *g_glade_ctx : defaults;
}

std::string kv_glade_tr(const char *text)
{
    // gettext("") would give the catalogue's header.
    if (!text || !*text)
        return std::string();
    // A translate hook in the parameters takes the place of gettext; kv_fixed_ids uses this to
    // build without touching the catalogue.
    const KvGladeParams &p = kv_glade_ctx();
    if (p.translate)
        return p.translate(text);
    return dgettext("lang", text);
}

// Scales a horizontal design measure to the screen. Below the narrow limit the factor is fixed at
// one third, whatever the real width: 350 becomes 116.67.
double kv_glade_sw(int screen_w, double k)
{
    if (screen_w < KV_NARROW_WIDTH)
        return k / 3.0;
    return (double)(float)screen_w * k / KV_DESIGN_WIDTH;
}

// The vertical counterpart of kv_glade_sw, with its own fixed factor of 4/9 on low screens: 20
// becomes 8.89.
double kv_glade_sh(int screen_h, double k)
{
    if (screen_h < KV_LOW_HEIGHT)
        return 4.0 * k / 9.0;
    return (double)(float)screen_h * k / KV_DESIGN_HEIGHT;
}

double kv_sw(double k)
{
    return kv_glade_sw(kv_glade_ctx().screen_w, k);
}

double kv_sh(double k)
{
    return kv_glade_sh(kv_glade_ctx().screen_h, k);
}

// Scaled values keep the 7 characters the loader has always been given.
static const size_t KV_NUMBER_CHARS = 7;

std::string kv_glade_number(double v)
{
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(buf, sizeof buf, "%f", v);
    return std::string(buf).substr(0, KV_NUMBER_CHARS);
}

// Only the text is escaped; the colour goes in as given and must be plain markup. kv_xml_prop
// escapes the whole span once more for the XML, and the loader's parser undoes that layer, leaving
// the span for Pango.
std::string kv_glade_markup(double font_px, const char *colour, const std::string &text)
{
    char size[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(size, sizeof size, "%f", font_px);
    gchar *escaped = g_markup_escape_text(text.c_str(), -1);
    std::string m = std::string("<span font_desc=\"Arial ") + size + "px\" foreground=\"" + colour +
                    "\">" + escaped + "</span>";
    g_free(escaped);
    return m;
}

// ---------------------------------------------------------------- elements

static const xmlChar *X(const char *s)
{
    return (const xmlChar *)s;
}

xmlNodePtr kv_xml_widget(xmlNodePtr parent, const char *cls, const std::string &id)
{
    xmlNodePtr w = xmlNewChild(parent, nullptr, X("widget"), nullptr);
    xmlNewProp(w, X("class"), X(cls));
    xmlNewProp(w, X("id"), X(id.c_str()));
    return w;
}

// Glade wants each contained widget inside a child element of its own. The widget is returned, not
// the wrapper, so its parent pointer leads to the wrapper and not to the container.
xmlNodePtr kv_xml_child_widget(xmlNodePtr parent, const char *cls, const std::string &id)
{
    xmlNodePtr child = xmlNewChild(parent, nullptr, X("child"), nullptr);
    return kv_xml_widget(child, cls, id);
}

void kv_xml_prop(xmlNodePtr w, const char *name, const std::string &value, bool translatable)
{
    // xmlNewTextChild escapes the text.
    xmlNodePtr p = xmlNewTextChild(w, nullptr, X("property"), X(value.c_str()));
    xmlNewProp(p, X("name"), X(name));
    if (translatable)
        xmlNewProp(p, X("translatable"), X("yes"));
}

// Writes the packing beside the widget, inside the same child element. The widget must therefore
// come from kv_xml_child_widget or a helper built on it; a top-level window would get its packing
// under the document root.
void kv_xml_packing(xmlNodePtr widget, bool expand, bool fill, int position)
{
    xmlNodePtr packing = xmlNewChild(widget->parent, nullptr, X("packing"), nullptr);
    kv_xml_prop(packing, "expand", expand ? "True" : "False");
    kv_xml_prop(packing, "fill", fill ? "True" : "False");
    kv_xml_prop(packing, "position", std::to_string(position));
}

void kv_xml_shown(xmlNodePtr w)
{
    kv_xml_prop(w, "visible", "True");
    kv_xml_prop(w, "can_focus", "False");
}

// A name starting with a slash is taken as a full path; others are looked up in the launcher's
// picture directory. The name must not be null.
std::string kv_picture(const char *name)
{
    return name[0] == '/' ? std::string(name) : std::string(KV_PATH_LAUNCHER_PICTURES "/") + name;
}

xmlNodePtr kv_xml_image(xmlNodePtr parent, const std::string &id, const std::string &pixbuf)
{
    xmlNodePtr img = kv_xml_child_widget(parent, "GtkImage", id);
    kv_xml_shown(img);
    kv_xml_prop(img, "pixbuf", pixbuf);
    return img;
}

// A GtkImage the screens fill at run time.
static void kv_xml_slot(xmlNodePtr parent, const std::string &id)
{
    xmlNodePtr img = kv_xml_child_widget(parent, "GtkImage", id);
    kv_xml_shown(img);
    // A stock icon stands in until a screen sets the real picture, so no picture file is named
    // here.
    kv_xml_prop(img, "stock", "gtk-missing-image");
}

static void kv_xml_slots(xmlNodePtr parent, std::initializer_list<const char *> ids)
{
    for (const char *id : ids)
        kv_xml_slot(parent, id);
}

// A GtkFixed or GtkHBox container.
xmlNodePtr kv_xml_box(xmlNodePtr parent, const char *cls, const std::string &id, bool visible)
{
    xmlNodePtr w = kv_xml_child_widget(parent, cls, id);
    kv_xml_prop(w, "visible", visible ? "True" : "False");
    kv_xml_prop(w, "can_focus", "False");
    return w;
}

static const char KV_WINDOW_EVENTS[] = "GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK";
static const char KV_ROW_EVENTS[] =
    "GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_STRUCTURE_MASK";

// The properties of window_lumbra, which several windows share.
xmlNodePtr kv_xml_main_window(xmlNodePtr root, const char *id)
{
    xmlNodePtr w = kv_xml_widget(root, "GtkWindow", id);
    kv_xml_prop(w, "can_focus", "True");
    kv_xml_prop(w, "events", KV_WINDOW_EVENTS);
    kv_xml_prop(w, "resizable", "True");
    kv_xml_prop(w, "window_position", "center-always");
    kv_xml_prop(w, "type_hint", "dnd");
    kv_xml_prop(w, "decorated", "False");
    return w;
}

// Builds a bare window for the loading and black covers. Unlike kv_xml_main_window it cannot take
// focus, cannot be resized and asks for no extra events.
static xmlNodePtr kv_xml_overlay_window(xmlNodePtr root, const char *id, bool half_opaque)
{
    xmlNodePtr w = kv_xml_widget(root, "GtkWindow", id);
    kv_xml_prop(w, "can_focus", "False");
    kv_xml_prop(w, "resizable", "False");
    kv_xml_prop(w, "type_hint", "dnd");
    kv_xml_prop(w, "decorated", "False");
    if (half_opaque)
        kv_xml_prop(w, "opacity", "0.5");
    return w;
}

// ---------------------------------------------------------------- rows

static void kv_labelled_button(xmlNodePtr event, const std::string &id, const std::string &icon,
                               const std::string &label)
{
    xmlNodePtr hbox = kv_xml_child_widget(event, "GtkHBox", id);
    kv_xml_shown(hbox);
    xmlNodePtr img = kv_xml_image(hbox, id, icon);
    kv_xml_packing(img, true, true, 0);
    // The label gets an id of its own, derived from the row's, so that it can be looked up apart
    // from the icon.
    xmlNodePtr lab = kv_xml_child_widget(hbox, "GtkLabel", id + "_btn_label");
    kv_xml_prop(lab, "width_request", kv_glade_number(kv_sw(350)));
    kv_xml_shown(lab);
    kv_xml_prop(lab, "xalign", "0");
    kv_xml_prop(lab, "xpad", kv_glade_number(kv_sw(30)));
    kv_xml_prop(lab, "ypad", kv_glade_number(kv_sh(20)));
    kv_xml_prop(lab, "label", kv_glade_markup(kv_sw(26), "#EEEEEE", label), true);
    kv_xml_prop(lab, "use_markup", "True");
    kv_xml_packing(lab, true, true, 1);
}

// Adds one row as an alignment holding an event box holding the content. The two wrappers take the
// ids name_alignment and name_event, which is why the tile checks test three ids per name. A null
// type counts as "btn"; any type other than "chk" or "combo" gives a picture, with text beside it
// when the label is not empty.
void add_kvtask(xmlNodePtr parent_node, xmlNodePtr add_node, int app_num, char *app_name,
                char *app_type, char *app_icon, char *app_label)
{
    std::string id = app_name ? app_name : "";
    std::string type = app_type ? app_type : "btn";
    std::string label = app_label ? app_label : "";

    xmlNodePtr align = kv_xml_child_widget(add_node, "GtkAlignment", id + "_alignment");
    kv_xml_shown(align);
    // Fills the width but keeps the content's own height, centred vertically.
    kv_xml_prop(align, "xscale", "1");
    kv_xml_prop(align, "yscale", "0");
    kv_xml_prop(align, "xalign", "0");
    kv_xml_prop(align, "yalign", "0.5");

    xmlNodePtr event = kv_xml_child_widget(align, "GtkEventBox", id + "_event");
    kv_xml_prop(event, "can_focus", "False");
    kv_xml_prop(event, "events", KV_ROW_EVENTS);
    // The event box only catches input and paints no background of its own, so what lies behind
    // the row stays visible.
    kv_xml_prop(event, "visible_window", "False");

    if (type == "chk")
        add_check_kvtask(parent_node, event, app_name, app_label);
    else if (type == "combo")
        add_combo_kvtask(parent_node, event, app_name, app_label);
    else if (label.empty())
        kv_xml_image(event, id, app_icon ? app_icon : "");
    else
        kv_labelled_button(event, id, app_icon ? app_icon : "", label);

    // The alignment is packed, not the event box, because it is the direct child of the row
    // container. app_num becomes its position there.
    kv_xml_packing(align, true, false, app_num);
}

void show_app_name(xmlNodePtr add_node, int app_num, char *app_name)
{
    // Name and number are joined with an underscore: "zpak_name" with 3 gives the slot
    // "zpak_name_3".
    kv_xml_slot(add_node, std::string(app_name ? app_name : "") + "_" + std::to_string(app_num));
}

// A picture row of a fixed table.
static void kv_picture_row(xmlNodePtr fixed, xmlNodePtr hbox, int row, const std::string &id,
                           const char *picture)
{
    // Held in a local so the pointer passed on stays valid for the call. The casts only satisfy
    // the char * parameters: add_kvtask copies its strings and does not write through them on this
    // picture path.
    std::string pic = kv_picture(picture);
    add_kvtask(fixed, hbox, row, (char *)id.c_str(), (char *)"btn", (char *)pic.c_str(),
               (char *)"");
}

// ---------------------------------------------------------------- home screen

static const char KV_PLACEHOLDER_ICON[] = KV_PATH_PLACEHOLDER_ICON;

// Positions come in bands: 101 to 104 for the buttons, then pages from 110, filters from 120 and
// placeholders from 130. The bands stay apart only while there are at most ten pages and ten
// filters. Tiles are numbered from 0 by kv_glade_build.
static void kv_home_fixed_rows(xmlNodePtr fixed, xmlNodePtr hbox)
{
    kv_picture_row(fixed, hbox, 101, "powersetting", "Power_normal.png");
    kv_picture_row(fixed, hbox, 102, "lumbrasetting", "Setting_normal.png");
    kv_picture_row(fixed, hbox, 103, "backward", "Channel_previouspage_normal.png");
    kv_picture_row(fixed, hbox, 104, "forward", "Channel_nextpage_normal.png");
    for (int i = 0; i < KV_MAX_PAGES; i++)
        kv_picture_row(fixed, hbox, 110 + i, "page_" + std::to_string(i),
                       "PageDot_transparent.png");
    for (int i = 0; i < KV_FILTER_COUNT; i++)
        kv_picture_row(fixed, hbox, 120 + i, "filter_" + std::to_string(i), "Transparent.png");
    for (int i = 0; i < KV_TILES_PER_PAGE; i++)
        kv_picture_row(fixed, hbox, 130 + i, "empty_" + std::to_string(i), KV_PLACEHOLDER_ICON);
}

// Returns hbox1, the container of the home screen's rows.
static xmlNodePtr kv_window_lumbra(xmlNodePtr root)
{
    xmlNodePtr win = kv_xml_main_window(root, "window_lumbra");
    // The container starts hidden, as do those of the power, volume and screensaver windows. Its
    // children are written back to front: the background comes first, so that later images are
    // drawn over it.
    xmlNodePtr fixed = kv_xml_box(win, "GtkFixed", "fixed1", false);
    kv_xml_slots(fixed, {"background", "title", "func_bar"});
    for (int i = 0; i < KV_TILES_PER_PAGE; i++)
        show_app_name(fixed, i, (char *)"zpak_name");
    kv_xml_slot(fixed, "focus");
    for (int i = 0; i < KV_TILES_PER_PAGE; i++)
        kv_xml_slot(fixed, "app_shadow_" + std::to_string(i));
    for (int i = 0; i < KV_FILTER_COUNT; i++)
        kv_xml_slot(fixed, "filter_icon_" + std::to_string(i));
    for (int i = 0; i < KV_MAX_PAGES; i++)
        kv_xml_slot(fixed, "page_icon_" + std::to_string(i));
    xmlNodePtr hbox = kv_xml_box(fixed, "GtkHBox", "hbox1", true);
    kv_home_fixed_rows(fixed, hbox);
    return hbox;
}

// ---------------------------------------------------------------- overlays

static void kv_window_overlays(xmlNodePtr root)
{
    xmlNodePtr w = kv_xml_overlay_window(root, "window_loading", true);
    xmlNodePtr f = kv_xml_box(w, "GtkFixed", "fixed2", true);
    kv_xml_slots(f, {"image_loading", "loading_bg"});

    w = kv_xml_overlay_window(root, "window_black_loading", true);
    f = kv_xml_box(w, "GtkFixed", "fixed3", true);
    kv_xml_slots(f, {"black_loading", "black_loading_bg"});

    w = kv_xml_overlay_window(root, "window_black", false);
    f = kv_xml_box(w, "GtkFixed", "fixed4", true);
    kv_xml_slot(f, "black_bg");
}

static void kv_window_poweroff(xmlNodePtr root)
{
    xmlNodePtr w = kv_xml_main_window(root, "window_poweroff");
    xmlNodePtr fixed = kv_xml_box(w, "GtkFixed", "fixed5", false);
    kv_xml_slots(fixed, {"poweroff_background", "power_bg"});
    xmlNodePtr hbox = kv_xml_box(fixed, "GtkHBox", "hbox2", true);
    kv_picture_row(fixed, hbox, 0, "return", "return.png");
    kv_picture_row(fixed, hbox, 1, "poweroff", "poweroff.png");
    kv_picture_row(fixed, hbox, 2, "suspend", "suspend.png");
    kv_picture_row(fixed, hbox, 3, "reboot", "reboot.png");
    static const char *const labels[][2] = {
        {"label_power_return", "Exit"},
        {"label_power_poweroff", "Shut down"},
        {"label_power_suspend", "Sleep"},
        {"label_power_reboot", "Restart"},
    };
    for (const auto &l : labels) {
        // The text is translated while the document is being built, so the labels carry the
        // language in force at that moment.
        std::string text = kv_glade_tr(l[1]);
        add_label_kvtask(fixed, (char *)l[0], (char *)text.c_str(), 0);
    }
}

static const int KV_VOLUME_STEPS = 20;

static void kv_window_volume(xmlNodePtr root)
{
    xmlNodePtr w = kv_xml_widget(root, "GtkWindow", "window_volume");
    kv_xml_prop(w, "can_focus", "True");
    kv_xml_prop(w, "events", KV_WINDOW_EVENTS);
    kv_xml_prop(w, "resizable", "True");
    kv_xml_prop(w, "window_position", "top");
    kv_xml_prop(w, "default_height", "210");
    kv_xml_prop(w, "type_hint", "dnd");
    kv_xml_prop(w, "decorated", "False");
    xmlNodePtr fixed = kv_xml_box(w, "GtkFixed", "fixed8", false);
    kv_xml_slots(fixed, {"volume_background", "volume_up", "volume_on", "volume_mute"});
    xmlNodePtr hbox = kv_xml_box(fixed, "GtkHBox", "hbox4", true);
    kv_picture_row(fixed, hbox, 0, "volume_off", "Volume_Off.png");
    // Steps are numbered from 1 because position 0 is the volume_off row, which makes 21 rows with
    // ids volStep_1 to volStep_20.
    for (int i = 1; i <= KV_VOLUME_STEPS; i++)
        kv_picture_row(fixed, hbox, i, "volStep_" + std::to_string(i), "Volume_Grey.png");
}

static void kv_window_screensaver(xmlNodePtr root)
{
    xmlNodePtr w = kv_xml_main_window(root, "window_screensaver");
    xmlNodePtr fixed = kv_xml_box(w, "GtkFixed", "fixed6", false);
    kv_xml_slots(fixed, {"screensaver_bg", "screensaver_pic"});
}

// ---------------------------------------------------------------- document

static void kv_collect_ids(xmlNodePtr node, std::set<std::string> *ids)
{
    // The loop covers siblings and the recursion covers depth. Text nodes are skipped, and only
    // widget elements count, since properties carry names instead of ids.
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(n->name, X("widget")) == 0) {
            xmlChar *id = xmlGetProp(n, X("id"));
            if (id) {
                ids->insert((const char *)id);
                // xmlGetProp returns a copy that the caller must free; the set already holds its
                // own string.
                xmlFree(id);
            }
        }
        kv_collect_ids(n->children, ids);
    }
}

// The document without tiles and with everything but the rows in place.
static xmlDocPtr kv_glade_skeleton(xmlNodePtr *hbox1)
{
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewNode(nullptr, X("glade-interface"));
    xmlDocSetRootElement(doc, root);
    *hbox1 = kv_window_lumbra(root);
    kv_window_overlays(root);
    kv_window_poweroff(root);
    kv_window_volume(root);
    kv_window_settings(root);
    kv_window_screensaver(root);
    return doc;
}

// The ids of the widgets present without any tile, collected once by building a throwaway
// skeleton. Taking them from the real builders keeps the list in step when a window gains a
// widget. Neither the cache nor the context is locked, so calls must stay on one thread.
static const std::set<std::string> &kv_fixed_ids()
{
    static std::set<std::string> ids;
    static bool done = false;
    if (!done) {
        KvGladeParams plain;
        plain.translate = [](const char *s) { return std::string(s); };
        // This can run in the middle of kv_glade_build, through the tile check, so the outer
        // build's context is put back afterwards.
        const KvGladeParams *saved = g_glade_ctx;
        g_glade_ctx = &plain;
        xmlNodePtr hbox1 = nullptr;
        xmlDocPtr doc = kv_glade_skeleton(&hbox1);
        kv_collect_ids(xmlDocGetRootElement(doc), &ids);
        xmlFreeDoc(doc);
        g_glade_ctx = saved;
        done = true;
    }
    return ids;
}

bool kv_glade_is_fixed_id(const char *id)
{
    return id && kv_fixed_ids().count(id) > 0;
}

static bool kv_id_chars_ok(const char *name)
{
    if (!name || !*name || !kv_utf8_valid(name))
        return false;
    // Refuses ampersands, control characters and DEL. Bytes of 0x80 and above pass, being parts of
    // characters that the UTF-8 check has accepted.
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p == '&' || *p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

// A tile may not take the id of a fixed widget, directly or through its wrappers. "hbox1" is
// refused, and so is "backward_event", because the backward row already creates that id. Clashes
// between tiles are checked in kv_glade_build.
bool kv_glade_tile_id_usable(const char *name)
{
    if (!kv_id_chars_ok(name))
        return false;
    std::string id = name;
    for (const std::string &s : {id, id + "_alignment", id + "_event"})
        if (kv_glade_is_fixed_id(s.c_str()))
            return false;
    return true;
}

// A picture path as text content: control characters cannot stand in XML.
static std::string kv_clean_path(const char *path)
{
    // Each bad byte or control character becomes one question mark, so a tab in "a\tb.png" gives
    // "a?b.png". Such a path no longer names the original file, but the document stays well
    // formed.
    std::string s = kv_utf8_clean(path ? path : "");
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

// Builds the whole document: the skeleton first, then one row per usable tile in hbox1. Tiles with
// a null, unusable or clashing name are skipped, not fatal. The caller owns the returned document
// and frees it with xmlFreeDoc.
xmlDocPtr kv_glade_build(const KvGladeParams &params, int app_num, char **app_name, char **app_icon)
{
    const KvGladeParams *saved = g_glade_ctx;
    // The builders read their parameters through this pointer. Any new return added below must
    // restore it first, or it would be left pointing at the caller's object.
    g_glade_ctx = &params;
    xmlNodePtr hbox1 = nullptr;
    xmlDocPtr doc = kv_glade_skeleton(&hbox1);
    // Climbs from hbox1 to its child element and from there to fixed1. Another wrapper around
    // hbox1 would change the number of steps.
    xmlNodePtr fixed1 = hbox1->parent->parent;
    std::set<std::string> tile_ids;
    for (int i = 0; i < app_num; i++) {
        const char *name = app_name ? app_name[i] : nullptr;
        bool usable = kv_glade_tile_id_usable(name);
        if (usable) {
            std::string id = name;
            // The first tile to claim an id wins. After "a", both a second "a" and "a_event" are
            // refused; after "a_event", so is "a".
            for (const std::string &s : {id, id + "_alignment", id + "_event"})
                if (tile_ids.count(s))
                    usable = false;
        }
        if (!usable) {
            g_print("[KVXML] tile \"%s\" skipped: its name cannot be a widget id\n",
                    kv_utf8_clean(name ? name : "").c_str());
            continue;
        }
        std::string id = name;
        tile_ids.insert(id);
        tile_ids.insert(id + "_alignment");
        tile_ids.insert(id + "_event");
        std::string icon = kv_clean_path(app_icon ? app_icon[i] : "");
        // The position is the tile's index in the input, so a skipped tile leaves a gap and the
        // others keep their numbers.
        add_kvtask(fixed1, hbox1, i, (char *)id.c_str(), (char *)"btn", (char *)icon.c_str(),
                   (char *)"");
    }
    g_glade_ctx = saved;
    return doc;
}

// ---------------------------------------------------------------- saving and loading

// The last document generated, kept for the loader when it could not be saved.
static std::string g_last_document;
// Set by generate_glade and read by kv_glade_load to choose between the file and the text in
// memory.
static bool g_last_save_failed = false;

static std::string kv_doc_text(xmlDocPtr doc)
{
    xmlChar *mem = nullptr;
    int size = 0;
    // Writes indented UTF-8. On failure mem stays null and the result is an empty string, which
    // generate_glade treats as not saved.
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "UTF-8", 1);
    std::string text = mem ? std::string((const char *)mem, size) : std::string();
    xmlFree(mem);
    return text;
}

// Builds the document for the current screen and writes it out. Returns 0 when the file is
// complete, otherwise -1; the launcher can still go on then, because kv_glade_load falls back to
// the kept text. It must run before kv_glade_load for that to work.
int generate_glade(char *glade_name, int app_num, char **app_name, char **app_icon)
{
    KvGladeParams params;
    GdkScreen *screen = gdk_screen_get_default();
    params.screen_w = screen ? gdk_screen_get_width(screen) : 0;
    params.screen_h = screen ? gdk_screen_get_height(screen) : 0;
    // Zeroed because get_kvlumbra_version leaves the buffer alone when its command cannot be run,
    // which then gives an empty version.
    char ver[KV_VERSION_MAX + 2] = {0};
    get_kvlumbra_version(ver);
    params.version = ver;

    xmlDocPtr doc = kv_glade_build(params, app_num, app_name, app_icon);
    g_last_document = kv_doc_text(doc);
    xmlFreeDoc(doc);
    // The text written is the one kept: one serialisation; kept in memory
    // only while the file could not be written.
    bool saved = false;
    if (glade_name && !g_last_document.empty()) {
        FILE *f = fopen(glade_name, "w");
        if (f) {
            saved = fwrite(g_last_document.data(), 1, g_last_document.size(), f) ==
                    g_last_document.size();
            // fclose flushes what is still buffered, so a full disk may show up only here. It
            // stands first in the condition so that the file is closed even after a short write.
            saved = fclose(f) == 0 && saved;
        }
    }
    g_last_save_failed = !saved;
    // Swapping with a temporary gives the memory back, while clear() could keep the capacity.
    if (saved)
        std::string().swap(g_last_document);
    if (g_last_save_failed) {
        fprintf(stderr, "[KVXML] cannot write %s; the interface is loaded from memory\n",
                glade_name ? glade_name : "(null)");
        return -1;
    }
    return 0;
}

// True for the grid's pictures: tiles, whose ids are not fixed, and the placeholders. "empty_3" is
// true though it is a fixed id, while "poweroff" is false and waits for its window.
bool kv_glade_picture_on_demand(const char *id)
{
    static const char placeholder[] = "empty_";
    return id && (!kv_glade_is_fixed_id(id) || strncmp(id, placeholder, strlen(placeholder)) == 0);
}

// Calls `step` on every image below `w` whose recorded picture waits for
// its window (the grid's rows wait for their page instead).
using KvPictureStep = void (*)(GtkWidget *image);

static void kv_each_fixed_picture_below(GtkWidget *w, gpointer step)
{
    // The step arrives as the address of a function pointer, since a plain gpointer is not meant
    // to hold a function pointer itself.
    if (GTK_IS_IMAGE(w) && kv_image_deferred_file(w) &&
        !kv_glade_picture_on_demand(glade_get_widget_name(w)))
        (*static_cast<KvPictureStep *>(step))(w);
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), kv_each_fixed_picture_below, step);
}

static void kv_each_fixed_picture(GtkWidget *w, KvPictureStep step)
{
    // Passing the address of a parameter works because gtk_container_forall finishes its calls
    // before it returns.
    kv_each_fixed_picture_below(w, &step);
}

static void kv_load_fixed_picture(GtkWidget *image)
{
    kv_image_load_deferred(image);
}

// A window's pictures are decoded when it is first shown: the windows the
// launcher keeps hidden (settings, power, volume, loading, screensaver)
// cost no decoding at start and no memory until then.  GTK maps a window
// before its "show" handlers run, but draws it only back in the main loop,
// after the pictures are set; the layout had their sizes from the start
// (kv_image_wait_with_size).  A picture the launcher sets meanwhile stays.
static void kv_load_pictures_when_shown(GtkWidget *window, gpointer)
{
    // Disconnected first, so the pictures are loaded on the first showing only. The match covers
    // function and data, so the null here must equal the one given to g_signal_connect.
    g_signal_handlers_disconnect_by_func(window, (gpointer)kv_load_pictures_when_shown, nullptr);
    kv_each_fixed_picture(window, kv_load_fixed_picture);
}

// Loads the interface with picture decoding put off, then settles for each window when its
// pictures are read. Returns null when the document cannot be loaded; the returned object belongs
// to the caller.
GladeXML *kv_glade_load(const char *glade_name)
{
    kv_picture_cache_defer_glade(TRUE);
    GladeXML *xml = nullptr;
    if (g_last_save_failed && !g_last_document.empty())
        xml = glade_xml_new_from_buffer(g_last_document.c_str(), (int)g_last_document.size(),
                                        nullptr, nullptr);
    else
        xml = glade_xml_new(glade_name, nullptr, nullptr);
    // Switched off before the null check, so that a failed load does not leave deferral on for
    // later.
    kv_picture_cache_defer_glade(FALSE);
    if (!xml)
        return nullptr;
    GList *all = glade_xml_get_widget_prefix(xml, "");
    for (GList *l = all; l; l = l->next) {
        if (!GTK_IS_WINDOW(l->data))
            continue;
        GtkWidget *window = GTK_WIDGET(l->data);
        // A window already visible has had its "show" signal, so a handler connected now would
        // come too late; its pictures are loaded at once.
        if (GTK_WIDGET_VISIBLE(window)) {
            kv_each_fixed_picture(window, kv_load_fixed_picture);
        } else {
            // Until then each waiting image asks for its picture's size.
            kv_each_fixed_picture(window, kv_image_wait_with_size);
            g_signal_connect(window, "show", G_CALLBACK(kv_load_pictures_when_shown), nullptr);
        }
    }
    // Only the list cells are freed; the widgets in it are not ours to release.
    g_list_free(all);
    return xml;
}

// ---------------------------------------------------------------- version

static const char KV_VERSION_CMD[] =
    "zpak --info-installed kvlumbra | grep Version | awk '{print $2}'";
// Ten seconds at most: generate_glade waits for this command, and kv_run_shell kills it and
// returns -1 when the time is up.
static const int KV_VERSION_TIMEOUT_MS = 10000;
static const size_t KV_VERSION_READ = 15;

// Keeps the first 15 bytes and drops the last of them, normally the newline: "1.2.3\n" gives
// "1.2.3". Longer output is cut to 14 bytes, so "1234567890123456\n" gives "12345678901234".
std::string kv_version_from_output(const std::string &out)
{
    std::string head = out.substr(0, KV_VERSION_READ);
    // pop_back on an empty string is undefined, so empty output returns here.
    if (head.empty())
        return head;
    head.pop_back();
    return kv_utf8_clean(head.c_str());
}

// Copies the version and its terminator into ver, which needs room for 15 bytes. On a failed start
// or a timeout ver is left as it was, so the caller must set it beforehand.
void get_kvlumbra_version(char *ver)
{
    std::string out;
    // Only a negative result stops here. A nonzero exit status still goes on, and empty output
    // then yields an empty version.
    if (kv_run_shell(KV_VERSION_CMD, &out, KV_VERSION_TIMEOUT_MS) < 0)
        return;
    std::string v = kv_version_from_output(out);
    memcpy(ver, v.c_str(), v.size() + 1);
}
