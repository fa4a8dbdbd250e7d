// The generated interface description, read back through XPath.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/kvxml.h"

namespace {

// Builds the interface tree in memory from a screen size, tile names, icons and a translation,
// then answers XPath questions about it. The constructor does the whole build through
// kv_glade_build; str() gives one value, all() gives a list, and the other queries rest on these
// two. The object owns the tree and frees it at its end, so it must not be copied, and a pointer
// from doc() is good only while the object lives.
class Doc {
public:
    Doc(int w, int h, std::vector<std::string> names = {}, std::vector<std::string> icons = {},
        std::function<std::string(const char *)> tr = nullptr, std::string version = "4.2.1")
    {
        KvGladeParams p;
        p.screen_w = w;
        p.screen_h = h;
        p.version = version;
        // Without a translation the texts pass through unchanged, so tests can compare the English
        // wording.
        p.translate = tr ? tr : [](const char *s) { return std::string(s); };
        std::vector<char *> n, i;
        for (auto &s : names)
            n.push_back(const_cast<char *>(s.c_str()));
        // Missing icons are made from the names, as /pics/KODI.png for KODI. This must finish
        // before the next loop takes addresses, because a growing vector moves its strings.
        while (icons.size() < names.size())
            icons.push_back("/pics/" + names[icons.size()] + ".png");
        for (auto &s : icons)
            i.push_back(const_cast<char *>(s.c_str()));
        // The pointers lead into the constructor's own parameters, which end with it, so the tree
        // must hold its own text by the time this returns.
        doc_ = kv_glade_build(p, (int)names.size(), n.data(), i.data());
    }
    ~Doc() { xmlFreeDoc(doc_); }

    // string() takes the first matching node. No match gives an empty text, so a missing property
    // and an empty one look the same here; use count() to tell them apart.
    std::string str(const std::string &expr) const
    {
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathObjectPtr o =
            xmlXPathEvalExpression((const xmlChar *)("string(" + expr + ")").c_str(), ctx);
        std::string s = o && o->stringval ? (const char *)o->stringval : "<xpath error>";
        xmlXPathFreeObject(o);
        xmlXPathFreeContext(ctx);
        return s;
    }
    std::vector<std::string> all(const std::string &expr) const
    {
        // Stays empty both when nothing matches and when the expression cannot be evaluated, so
        // count() gives 0 in either case.
        std::vector<std::string> out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathObjectPtr o = xmlXPathEvalExpression((const xmlChar *)expr.c_str(), ctx);
        if (o && o->nodesetval)
            for (int k = 0; k < o->nodesetval->nodeNr; k++) {
                // libxml2 returns a new copy of the content, for attributes as well as elements,
                // and the caller has to free it after copying it to the list.
                xmlChar *c = xmlNodeGetContent(o->nodesetval->nodeTab[k]);
                out.push_back(c ? (const char *)c : "");
                xmlFree(c);
            }
        xmlXPathFreeObject(o);
        xmlXPathFreeContext(ctx);
        return out;
    }
    size_t count(const std::string &expr) const { return all(expr).size(); }
    // Value of property `name` of widget `id` (the last widget of that id).
    std::string prop(const std::string &id, const std::string &name) const
    {
        // The parentheses let last() choose from all matches in the document; without them it
        // would pick the last one under each parent. The id is put in single quotes and so must
        // not hold one.
        return str("(//widget[@id='" + id + "'])[last()]/property[@name='" + name + "']");
    }
    // Packing position of the row whose alignment is <id>_alignment.
    std::string row_position(const std::string &id) const
    {
        // The position is not stored in the alignment widget but in the packing element beside it,
        // so the path goes up to the shared child element and down again.
        return str("//widget[@id='" + id + "_alignment']/../packing/property[@name='position']");
    }
    xmlDocPtr doc() const { return doc_; }

private:
    xmlDocPtr doc_;
};

// A translation that marks every text it sees. "Exit" becomes "TR:EXIT", so a text without the
// prefix never went through translate.
std::string upper(const char *s)
{
    std::string u = s;
    for (char &c : u)
        c = (char)toupper((unsigned char)c);
    return "TR:" + u;
}

TEST(GladeDocument, WindowsInOrderWithTheirContainers)
{
    Doc d(1920, 1080);
    EXPECT_EQ((std::vector<std::string>{"window_lumbra", "window_loading", "window_black_loading",
                                        "window_black", "window_poweroff", "window_volume",
                                        "window_settings", "window_screensaver"}),
              d.all("/glade-interface/widget/@id"));
    EXPECT_EQ(8u, d.count("/glade-interface/widget[@class='GtkWindow']"));
    // No window is shown on load.
    EXPECT_EQ(0u, d.count("/glade-interface/widget/property[@name='visible']"));
    // The numbers do not follow the windows: the volume window holds fixed8, settings fixed7 and
    // the screensaver fixed6. Code that derives one from the other would pick the wrong container.
    EXPECT_EQ((std::vector<std::string>{"fixed1", "fixed2", "fixed3", "fixed4", "fixed5", "fixed8",
                                        "fixed7", "fixed6"}),
              d.all("/glade-interface/widget/child/widget[@class='GtkFixed']/@id"));
    // Compares names in document order, so moving a property fails the test just as removing one
    // does.
    EXPECT_EQ((std::vector<std::string>{"can_focus", "events", "resizable", "window_position",
                                        "type_hint", "decorated"}),
              d.all("//widget[@id='window_settings']/property/@name"));
    EXPECT_EQ("center-always", d.prop("window_screensaver", "window_position"));
    EXPECT_EQ("0.5", d.prop("window_black_loading", "opacity"));
    EXPECT_EQ(0u, d.count("//widget[@id='window_black']/property[@name='opacity']"));
    EXPECT_EQ("top", d.prop("window_volume", "window_position"));
    EXPECT_EQ("210", d.prop("window_volume", "default_height"));
    // The home screen's container starts hidden, unlike fixed2.
    EXPECT_EQ("False", d.prop("fixed1", "visible"));
    EXPECT_EQ("True", d.prop("fixed2", "visible"));
    EXPECT_EQ(0u, d.count("//signal"));
}

TEST(GladeDocument, HomeScreenSlotsAndRows)
{
    Doc d(1920, 1080, {"KODI", "YouTube", "web_News"});
    std::vector<std::string> slots =
        d.all("//widget[@id='fixed1']/child/widget[@class='GtkImage']/@id");
    // The sum follows the groups in drawing order: zpak_name_0 to zpak_name_11 take 3 to 14, focus
    // is 15, and the six page icons end the list at 36.
    ASSERT_EQ(3u + 12 + 1 + 12 + 3 + 6, slots.size());
    EXPECT_EQ("background", slots[0]);
    EXPECT_EQ("zpak_name_0", slots[3]);
    EXPECT_EQ("zpak_name_11", slots[14]);
    EXPECT_EQ("focus", slots[15]);
    EXPECT_EQ("page_icon_5", slots.back());
    EXPECT_EQ("gtk-missing-image", d.prop("focus", "stock"));

    std::vector<std::string> rows = d.all("//widget[@id='hbox1']/child/widget/@id");
    // 25 fixed rows come first (4 + 6 + 3 + 12), so the tiles begin at index 25 whatever their
    // number.
    ASSERT_EQ(4u + 6 + 3 + 12 + 3, rows.size());
    EXPECT_EQ("powersetting_alignment", rows[0]);
    EXPECT_EQ("empty_11_alignment", rows[24]);
    EXPECT_EQ("KODI_alignment", rows[25]);
    EXPECT_EQ("web_News_alignment", rows[27]);
    // Positions of fixed rows are not their indexes. They lie in separate blocks above 100, for
    // example page_5 at 115, filter_2 at 122 and empty_11 at 141, while tiles count from 0. Though
    // written last, the tiles thus have the lowest positions.
    EXPECT_EQ("101", d.row_position("powersetting"));
    EXPECT_EQ("104", d.row_position("forward"));
    EXPECT_EQ("115", d.row_position("page_5"));
    EXPECT_EQ("122", d.row_position("filter_2"));
    EXPECT_EQ("141", d.row_position("empty_11"));
    EXPECT_EQ("0", d.row_position("KODI"));
    EXPECT_EQ("2", d.row_position("web_News"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/image/add.png", d.prop("empty_3", "pixbuf"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/kvtask/Channel_nextpage_normal.png",
              d.prop("forward", "pixbuf"));
    EXPECT_EQ("/pics/YouTube.png", d.prop("YouTube", "pixbuf"));

    // The three nested widgets of a row and their properties in order.
    EXPECT_EQ(
        (std::vector<std::string>{"visible", "can_focus", "xscale", "yscale", "xalign", "yalign"}),
        d.all("//widget[@id='KODI_alignment']/property/@name"));
    EXPECT_EQ(
        "GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_STRUCTURE_MASK",
        d.str("//widget[@id='KODI_alignment']/child/widget[@id='KODI_event']/"
              "property[@name='events']"));
    EXPECT_EQ("GtkImage", d.str("//widget[@id='KODI_event']/child/widget/@class"));
    // The third value is the position, 0 for the first tile.
    EXPECT_EQ((std::vector<std::string>{"True", "False", "0"}),
              d.all("//widget[@id='KODI_alignment']/../packing/property"));
}

TEST(GladeDocument, NoTileStillHasEveryFixedRow)
{
    Doc d(1920, 1080);
    // The same 25 rows as in the test above, now without tiles after them.
    EXPECT_EQ(25u, d.count("//widget[@id='hbox1']/child"));
    EXPECT_EQ(4u, d.count("//widget[@id='hbox2']/child"));
    EXPECT_EQ(21u, d.count("//widget[@id='hbox4']/child"));
    // Steps are numbered from 0, so the 21 rows of hbox4 end with volStep_20 at position 20.
    EXPECT_EQ("20", d.row_position("volStep_20"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/kvtask/Volume_Grey.png",
              d.prop("volStep_7", "pixbuf"));
    EXPECT_EQ("3", d.row_position("reboot"));
}

TEST(GladeDocument, EightyTilesGiveEightyRows)
{
    std::vector<std::string> names;
    for (int i = 0; i < 80; i++)
        names.push_back("app" + std::to_string(i));
    Doc d(1920, 1080, names);
    EXPECT_EQ(25u + 80, d.count("//widget[@id='hbox1']/child"));
    // Tile positions reach 79 here and still lie below powersetting at 101, so the two ranges do
    // not meet.
    EXPECT_EQ("79", d.row_position("app79"));
}

// One screen size and the exact property texts it must give. They are strings because the number
// of digits is part of what is checked.
struct ScaleCase {
    int w, h;
    const char *btn_width, *btn_xpad, *btn_ypad, *font26, *font32, *font24;
    const char *chk_width, *chk_img, *combo_title, *combo_value, *label_width, *label_ypad;
};

TEST(GladeDocument, ScaledValuesAndTheirFormat)
{
    // Widths, xpad and fonts scale with the screen width over 1920, ypad with the height over
    // 1080. At 1280x720 both factors are 2/3, so 350 gives 233.333 and 20 gives 13.3333. Sizes are
    // cut to seven characters, not rounded: 456.666667 becomes 456.666. Fonts keep six rounded
    // decimals. The 600x400 row matches a screen of 640x480: 350 / 3 is 116.666 and 20 * 480 /
    // 1080 is 8.88888. There the label width is 383.333, which is 1150 / 3 and not 1270 / 3.
    const ScaleCase cases[] = {
        {1920, 1080, "350.000", "30.0000", "20.0000", "26.000000", "32.000000", "24.000000",
         "1200.00", "70.0000", "500.000", "685.000", "1270.00", "40.0000"},
        {1280, 720, "233.333", "20.0000", "13.3333", "17.333333", "21.333333", "16.000000",
         "800.000", "46.6666", "333.333", "456.666", "846.666", "26.6666"},
        {600, 400, "116.666", "10.0000", "8.88888", "8.666667", "10.666667", "8.000000", "400.000",
         "23.3333", "166.666", "228.333", "383.333", "17.7777"},
    };
    for (const ScaleCase &c : cases) {
        // Adds the screen size to each failure message, since all cases share the same checks.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Doc d(c.w, c.h);
        EXPECT_EQ(c.btn_width, d.prop("general_btn_label", "width_request"));
        EXPECT_EQ(c.btn_xpad, d.prop("general_btn_label", "xpad"));
        EXPECT_EQ(c.btn_ypad, d.prop("general_btn_label", "ypad"));
        EXPECT_EQ(std::string("<span font_desc=\"Arial ") + c.font26 +
                      "px\" foreground=\"#EEEEEE\">General</span>",
                  d.prop("general_btn_label", "label"));
        EXPECT_EQ(c.chk_width, d.prop("chk_ip_chk_label", "width_request"));
        EXPECT_EQ(c.chk_img, d.prop("chk_ip_chk_image", "width_request"));
        EXPECT_EQ(c.combo_title, d.prop("combo_res_chk_label", "width_request"));
        EXPECT_EQ(c.combo_value, d.prop("combo_res_chk_value", "width_request"));
        EXPECT_EQ(c.label_width, d.prop("label_ok_msg_label_str", "width_request"));
        EXPECT_EQ(c.label_ypad, d.prop("label_ok_msg_label_str", "ypad"));
        EXPECT_EQ(std::string("<span font_desc=\"Arial ") + c.font32 +
                      "px\" foreground=\"#EEEEEE\">Display</span>",
                  d.prop("label_hidding_label_str", "label"));
        // A find result of 0 means that the label starts with this text; the rest of the long
        // message is not compared here.
        EXPECT_EQ(0u, d.prop("label_app_msg_label_str", "label")
                          .find(std::string("<span font_desc=\"Arial ") + c.font24 +
                                "px\" foreground=\"#EEEEEE\">Korvane Lumbra will"));
    }
}

TEST(GladeDocument, SettingsRowsAndLabels)
{
    Doc d(1920, 1080, {}, {}, upper, "4.2.1");
    std::vector<std::string> rows = d.all("//widget[@id='hbox3']/child/widget/@id");
    // Ten rows at 0 to 9 come before the 22 check and choice rows at 10 to 31. Those 22 return
    // below as row lines.
    ASSERT_EQ(32u, rows.size());
    EXPECT_EQ("general_alignment", rows[0]);
    EXPECT_EQ("setting_apply_alignment", rows[9]);
    EXPECT_EQ("chk_nqm_alignment", rows[10]);
    EXPECT_EQ("combo_vmAct_alignment", rows[31]);
    EXPECT_EQ("31", d.row_position("combo_vmAct"));

    // fixed7: 6 slots, hbox3, 22 row lines, 10 titles with their lines, 10 messages.
    std::vector<std::string> fixed = d.all("//widget[@id='fixed7']/child/widget/@id");
    // Makes 59 children. The row lines take 7 to 28, the ten titles 29 to 48 as pairs of text and
    // line, and the messages 49 to 58. Inserting a widget shifts the indexes after it.
    ASSERT_EQ(6u + 1 + 22 + 20 + 10, fixed.size());
    EXPECT_EQ("settings_chk_focus", fixed[5]);
    EXPECT_EQ("hbox3", fixed[6]);
    EXPECT_EQ("chk_nqm_chk_bg", fixed[7]);
    EXPECT_EQ("combo_vmAct_chk_bg", fixed[28]);
    EXPECT_EQ("label_hidding_label_str", fixed[29]);
    EXPECT_EQ("label_hidding_label_bg", fixed[30]);
    EXPECT_EQ("label_vmhost_label_bg", fixed[48]);
    EXPECT_EQ("label_version_msg_label_str", fixed[49]);
    EXPECT_EQ("label_ok_msg_label_str", fixed.back());

    // Check and choice rows.
    EXPECT_EQ((std::vector<std::string>{"chk_ip_chk_label", "chk_ip_chk_image"}),
              d.all("//widget[@id='chk_ip' and @class='GtkHBox']/child/widget/@id"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/kvtask/lumbra_radio_non.png",
              d.prop("chk_ip_chk_image", "pixbuf"));
    // The last value is the packing position: the picture is the second child, after its label.
    EXPECT_EQ((std::vector<std::string>{"False", "True", "1"}),
              d.all("//widget[@id='chk_ip_chk_image']/../packing/property"));
    EXPECT_EQ((std::vector<std::string>{"combo_res_chk_label", "combo_res_chk_value",
                                        "combo_res_combo_image_1", "combo_res_combo_image_2"}),
              d.all("//widget[@id='combo_res' and @class='GtkHBox']/child/widget/@id"));
    EXPECT_EQ((std::vector<std::string>{"visible", "can_focus", "xpad", "ypad", "pixbuf"}),
              d.all("//widget[@id='combo_res_combo_image_2']/property/@name"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/kvtask/lumbra_arrow_left_nomal.png",
              d.prop("combo_res_combo_image_1", "pixbuf"));
    // A choice row starts with no value, but the markup around it is already there with its font
    // and colour.
    EXPECT_EQ("<span font_desc=\"Arial 26.000000px\" foreground=\"#EEEEEE\"></span>",
              d.prop("combo_res_chk_value", "label"));

    // Translation: the five tile names stay as they are.
    for (const char *n : {"NQM", "Chrome", "Chromium", "Netflix", "YouTube"}) {
        // The row id is the tile name in lower case after chk_, so Chrome is looked up as
        // chk_chrome.
        std::string id = std::string("chk_") + (std::string(n) == "NQM" ? "nqm" : std::string(n));
        std::transform(id.begin(), id.end(), id.begin(), ::tolower);
        // The translation in use would give >TR:CHROME<, so finding >Chrome< proves the name was
        // not translated.
        EXPECT_NE(std::string::npos,
                  d.prop(id + "_chk_label", "label").find(std::string(">") + n + "<"))
            << id;
    }
    EXPECT_NE(std::string::npos, d.prop("chk_ip_chk_label", "label").find(">TR:IP ADDRESS<"));
    EXPECT_NE(std::string::npos, d.prop("combo_lang_chk_label", "label").find(">TR:LANGUAGE :<"));
    EXPECT_NE(std::string::npos, d.prop("setting_return_btn_label", "label").find(">TR:EXIT<"));
    EXPECT_NE(std::string::npos,
              d.prop("label_power_suspend_label_str", "label").find(">TR:SLEEP<"));
    // The version goes through translate like the other texts; its digits and dots stay, and only
    // the prefix is added.
    EXPECT_NE(std::string::npos, d.prop("label_version_msg_label_str", "label").find(">TR:4.2.1<"));
    // Every label property is marked translatable.
    EXPECT_EQ(d.count("//property[@name='label']"),
              d.count("//property[@name='label'][@translatable='yes']"));
    // The event box of this row holds a picture directly, not a label.
    EXPECT_EQ("GtkImage", d.str("//widget[@id='setting_apply_event']/child/widget/@class"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/kvtask/output_selected.png",
              d.prop("audio", "pixbuf"));
}

TEST(GladeDocument, LabelColoursAndSizes)
{
    Doc d(1920, 1080);
    // The property must be a direct child of the widget, so windows and boxes around a coloured
    // label do not match. Comparing whole lists also catches a second label in the same colour.
    std::vector<std::string> red =
        d.all("//widget[property[@name='label' and contains(., '#EE1111')]]/@id");
    std::vector<std::string> green =
        d.all("//widget[property[@name='label' and contains(., '#11EE11')]]/@id");
    EXPECT_EQ(std::vector<std::string>{"label_resolution_msg4_label_str"}, red);
    EXPECT_EQ(std::vector<std::string>{"label_ok_msg_label_str"}, green);
    EXPECT_NE(std::string::npos,
              d.prop("label_resolution_msg4_label_str", "label").find("Arial 32.000000px"));
    EXPECT_NE(std::string::npos,
              d.prop("label_power_return_label_str", "label").find("Arial 32.000000px"));
    EXPECT_NE(std::string::npos,
              d.prop("label_cropping_msg2_label_str", "label").find("Arial 24.000000px"));
    // This label comes without the title line that label_app has.
    EXPECT_EQ(0u, d.count("//widget[@id='label_power_return_label_bg']"));
    EXPECT_EQ("/usr/local/Stallhouse/kvlumbra/server/kvtask/Lumbra_title-line.png",
              d.prop("label_app_label_bg", "pixbuf"));
    // English texts come out as they are, in full.
    EXPECT_NE(
        std::string::npos,
        d.prop("label_cropping_msg2_label_str", "label")
            .find("aspect ratio of 16:9. Additionally, monitors will usually allow you to use "
                  "different settings to adjust the aspect ratio and content area shown on the "
                  "screen. You can try to adjust these settings to get Korvane Lumbra to fit "
                  "properly on your screen.</span>"));
    // Every picture path is absolute.
    for (const std::string &p : d.all("//property[@name='pixbuf']"))
        EXPECT_EQ('/', p[0]) << p;
}

TEST(GladeDocument, TextsAreEscapedForMarkupAndNeverCut)
{
    std::string long_text(300, 'w');
    // Replaces two texts only: one with markup characters and one of 300 bytes, longer than a
    // small fixed buffer would hold.
    Doc d(1920, 1080, {}, {}, [&](const char *s) {
        if (!strcmp(s, "Exit"))
            return std::string("Salir & <volver>");
        if (!strcmp(s, "General"))
            return long_text;
        return std::string(s);
    });
    // Two layers of escaping meet here. The label is Pango markup, so & and < must be entities
    // inside the property text. XPath has already undone the XML layer, so the &amp; seen here is
    // the one Pango will read.
    EXPECT_EQ("<span font_desc=\"Arial 26.000000px\" foreground=\"#EEEEEE\">Salir &amp; "
              "&lt;volver&gt;</span>",
              d.prop("setting_return_btn_label", "label"));
    EXPECT_NE(std::string::npos, d.prop("general_btn_label", "label").find(">" + long_text + "<"));
}

TEST(GladeDocument, UnusableTilesAreSkipped)
{
    std::string long_name(200, 'n');
    // Nine entries, three usable. "a&b" has a markup character, background, forward and empty_3
    // are taken by fixed widgets, one name is empty, and the second KODI repeats the first. Length
    // is no reason to skip, as the 200-byte name shows.
    Doc d(1920, 1080,
          {"KODI", "a&b", "background", "forward", "", "empty_3", "KODI", "Ok", long_name});
    std::vector<std::string> tiles;
    for (const std::string &id : d.all("//widget[@id='hbox1']/child/widget/@id"))
        tiles.push_back(id);
    // Drops the 25 fixed rows, which leaves only the tiles.
    tiles.erase(tiles.begin(), tiles.begin() + 25);
    EXPECT_EQ(
        (std::vector<std::string>{"KODI_alignment", "Ok_alignment", long_name + "_alignment"}),
        tiles);
    // A tile keeps the index it had in the input. Ok is the second tile in the tree but stands at
    // index 7 of the names, so skipped entries leave gaps in the positions.
    EXPECT_EQ("7", d.row_position("Ok"));
    // One match means that the fixed widget is there and no tile was added under the same id.
    EXPECT_EQ(1u, d.count("//widget[@id='background']"));
    EXPECT_EQ(1u, d.count("//widget[@id='forward']"));

    EXPECT_FALSE(kv_glade_tile_id_usable("x&y"));
    EXPECT_FALSE(kv_glade_tile_id_usable("hbox3"));
    // Ids of generated labels are reserved too, with their full suffix, not just the names of
    // boxes and rows.
    EXPECT_FALSE(kv_glade_tile_id_usable("label_ok_msg_label_str"));
    // A control character makes a name unusable, even where it is no markup character.
    EXPECT_FALSE(kv_glade_tile_id_usable("tab\there"));
    EXPECT_TRUE(kv_glade_tile_id_usable("web_News"));
    EXPECT_TRUE(kv_glade_is_fixed_id("combo_vmAct_combo_image_2"));
    EXPECT_TRUE(kv_glade_is_fixed_id("volStep_20"));
    // The steps end at 20, so the check knows the range of the numbers and does not accept every
    // id that starts with volStep_.
    EXPECT_FALSE(kv_glade_is_fixed_id("volStep_21"));
}

TEST(GladeVersion, OutputOfTheVersionCommand)
{
    struct Case {
        const char *out, *ver;
    };
    // The last character is dropped whatever it is, which suits output ending in a line feed. A
    // long version is held to 14 characters: "1.2.3.4.5.6.7." is what remains of nine parts. Empty
    // output and a lone line feed both give an empty version.
    const Case cases[] = {
        {"4.2.1\n", "4.2.1"},
        {"4.2.1", "4.2."},  // no final newline: the last character goes
        {"1.2.3.4.5.6.7.8.9\n", "1.2.3.4.5.6.7."},
        {"", ""},
        {"\n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ver, kv_version_from_output(c.out)) << c.out;
}

TEST(GladeFile, SavedWithDeclarationAndChecked)
{
    kvtest::TempDir dir;
    std::string path = dir / "kvtask.glade";
    char *names[] = {(char *)"KODI"};
    char *icons[] = {(char *)"/pics/kodi.png"};
    EXPECT_EQ(0, generate_glade((char *)path.c_str(), 1, names, icons));
    std::vector<std::string> lines = kvtest::read_lines(path);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", lines[0]);
    EXPECT_EQ("<glade-interface>", lines[1]);
    EXPECT_EQ("  <widget class=\"GtkWindow\" id=\"window_lumbra\">", lines[2]);

    testing::internal::CaptureStderr();
    // The directory does not exist, so the file cannot be created. The caller gets -1 and the
    // reason goes to stderr.
    EXPECT_EQ(-1, generate_glade((char *)"/nonexistent-kvtask-dir/kvtask.glade", 1, names, icons));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("cannot write"));
}

}  // namespace
