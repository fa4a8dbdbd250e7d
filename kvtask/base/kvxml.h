// Generator of the launcher's interface description kvtask.glade (libglade
// 2 format, written with libxml2): eight top-level windows, one row per
// visible tile, label texts translated, sizes scaled to the screen.
// generate_glade() is the entry point; kv_glade_build() is the
// same generation with its inputs given, for tests.
#pragma once

#include <functional>
#include <string>

#include <glade/glade.h>
#include <libxml/tree.h>

// Layout constants are designed for this screen size.
enum { KV_DESIGN_WIDTH = 1920, KV_DESIGN_HEIGHT = 1080 };
// Below these sizes the scale rules use fixed factors (1/3, 4/9).
enum { KV_NARROW_WIDTH = 640, KV_LOW_HEIGHT = 480 };
// The version label shows at most this many characters.
enum { KV_VERSION_MAX = 14 };

struct KvGladeParams {
    int screen_w = KV_DESIGN_WIDTH;  // as the display reports it (0 allowed)
    int screen_h = KV_DESIGN_HEIGHT;
    std::string version;  // product version text
    // Message catalogue lookup; empty means the "lang" domain.
    std::function<std::string(const char *)> translate;
};

// sw(K) and sh(K): a constant designed for 1920 x 1080 scaled to the screen.
double kv_glade_sw(int screen_w, double k);
double kv_glade_sh(int screen_h, double k);
// A scaled property value: "%f" keeping its first 7 characters ("350.000").
std::string kv_glade_number(double v);
// "<span font_desc=\"Arial %fpx\" foreground=\"<colour>\">text</span>" with
// the text escaped for Pango markup.
std::string kv_glade_markup(double font_px, const char *colour, const std::string &text);

// Builds the whole document for the given tiles; the caller frees it.
// Tiles whose id cannot work are skipped with a message.
xmlDocPtr kv_glade_build(const KvGladeParams &params, int app_num, char **app_name,
                         char **app_icon);

// TRUE for an id the document always defines (every id but the tile rows).
bool kv_glade_is_fixed_id(const char *id);

// TRUE when `name` can be a tile row's id: not empty, no '&' or control
// character, and none of its ids (name, name_alignment, name_event) among
// the fixed ids.
bool kv_glade_tile_id_usable(const char *name);

// TRUE for the rows whose picture is decoded only when a page of the home
// screen shows them: the tile rows and the placeholders "empty_%d".
bool kv_glade_picture_on_demand(const char *id);

// Loads the description written by the last generate_glade(): the file, or,
// when saving it failed, the document kept in memory.  NULL when neither
// loads.  The pictures of the rows kv_glade_picture_on_demand() names are
// not decoded: each stays recorded on its image (kv_image_deferred_file,
// picture_cache.h) until its page is first shown.
GladeXML *kv_glade_load(const char *glade_name);

// The version text from the output of the version command: at most 15
// bytes are read and the last byte read (its newline) is dropped.
std::string kv_version_from_output(const std::string &out);

// Fills ver (16 zeroed bytes) with the installed product version ("" when the
// package tool fails or prints nothing).
void get_kvlumbra_version(char *ver);

// Row writers (their screen size and catalogue are those of the generation in
// progress).  add_kvtask writes one row into the HBox add_node; check and
// choice rows also append their line picture to parent_node, the window's
// GtkFixed.
void add_kvtask(xmlNodePtr parent_node, xmlNodePtr add_node, int app_num, char *app_name,
                char *app_type, char *app_icon, char *app_label);
// Picture slot "%s_%d" appended to add_node.
void show_app_name(xmlNodePtr add_node, int app_num, char *app_name);
// Label "<name>_label_str" (and "<name>_label_bg" with bBackground) in add_node.
void add_label_kvtask(xmlNodePtr add_node, char *app_name, char *app_label, int bBackground);
// Content of a check / choice row inside its event box event_node.
void add_check_kvtask(xmlNodePtr parent_node, xmlNodePtr event_node, char *app_name,
                      char *app_label);
void add_combo_kvtask(xmlNodePtr parent_node, xmlNodePtr event_node, char *app_name,
                      char *app_label);

// Writes kvtask.glade (glade_gen.cpp); returns 0.
int generate_glade(char *glade_name, int app_num, char **app_name, char **app_icon);
