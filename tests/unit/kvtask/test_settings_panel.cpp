// Settings panel as data: the scaled geometry, where each page puts its
// rows and labels, the arrow-key links of the menu and of every page (with
// and without the VM page), what a redraw of the focused item does, and the
// VM page test on the tile-order file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kvtask/settings_panel.h"

namespace {

typedef std::map<std::string, NavLinks> LinkMap;

LinkMap by_name(const std::vector<NavLinks> &links)
{
    LinkMap m;
    for (const NavLinks &l : links) {
        EXPECT_EQ(m.count(l.name), 0u) << "linked twice: " << l.name;
        m[l.name] = l;
    }
    return m;
}

// left, top, right, down
void expect_links(const LinkMap &m, const std::string &name, const char *l, const char *t,
                  const char *r, const char *d)
{
    auto it = m.find(name);
    ASSERT_NE(it, m.end()) << name;
    EXPECT_EQ(it->second.left, l) << name;
    EXPECT_EQ(it->second.top, t) << name;
    EXPECT_EQ(it->second.right, r) << name;
    EXPECT_EQ(it->second.down, d) << name;
}

std::map<std::string, std::pair<int, int>> spots(const std::vector<SettingsSpot> &v)
{
    std::map<std::string, std::pair<int, int>> m;
    for (const SettingsSpot &s : v)
        m[s.id] = {s.x, s.y};
    return m;
}

TEST(SettingsPanel, GeometryScalesAndTruncates)
{
    SettingsGeometry g = settings_geometry(1920, 1080);
    EXPECT_EQ(g.menu_x, 15);
    EXPECT_EQ(g.menu_step, 90);
    EXPECT_EQ(g.side_w, 450);
    EXPECT_EQ(g.row_x, 550);
    EXPECT_EQ(g.y0, 100);
    EXPECT_EQ(g.y1, 75);
    EXPECT_EQ(g.apply_x, 960);
    EXPECT_EQ(g.apply_y, 920);
    EXPECT_EQ(g.park_x, 1920);
    EXPECT_EQ(g.park_y, 1080);
    g = settings_geometry(1366, 768);
    EXPECT_EQ(g.menu_x, 10);     // 10.67
    EXPECT_EQ(g.menu_step, 64);  // 64.0
    EXPECT_EQ(g.side_w, 320);    // 320.16
    EXPECT_EQ(g.row_x, 391);     // 391.3
    EXPECT_EQ(g.y0, 71);         // 71.1
    EXPECT_EQ(g.apply_x, 683);
    EXPECT_EQ(g.apply_y, 768 - 113);  // 113.8
    EXPECT_EQ(settings_menu_spot(g, 768, "location").y, 6 * 64);
    EXPECT_EQ(settings_menu_spot(g, 768, "setting_return").y, 768 - 64);
}

TEST(SettingsPanel, ItemsAndLabels)
{
    ASSERT_EQ(settings_item_names().size(), (size_t)SETTINGS_ITEM_COUNT);
    EXPECT_EQ(settings_item_index("vmhost"), 7);
    EXPECT_EQ(settings_item_index("setting_apply"), 9);
    EXPECT_EQ(settings_item_index("chk_nqm"), SETTINGS_FIRST_ROW);
    EXPECT_EQ(settings_item_index("combo_lang"), SETTINGS_FIRST_COMBO);
    EXPECT_EQ(settings_item_index("combo_vmAct"), 31);
    EXPECT_EQ(settings_item_index("lumbrasetting"), -1);
    ASSERT_EQ(settings_label_names().size(), 20u);
    EXPECT_EQ(settings_label_names()[SETTINGS_TITLE_LABELS - 1], "label_vmhost");
}

TEST(SettingsPanel, MenuLinksWithAndWithoutTheVmPage)
{
    LinkMap with = by_name(settings_menu_links(true));
    expect_links(with, "general", "", "setting_return", "", "resolution");
    expect_links(with, "audio", "", "overscan", "", "defaultapp");
    expect_links(with, "location", "", "screensaver", "", "vmhost");
    expect_links(with, "vmhost", "", "location", "", "setting_return");
    expect_links(with, "setting_return", "", "vmhost", "", "general");
    LinkMap without = by_name(settings_menu_links(false));
    expect_links(without, "location", "", "screensaver", "", "setting_return");
    expect_links(without, "vmhost", "", "", "", "");
    expect_links(without, "setting_return", "", "location", "", "general");
}

TEST(SettingsPanel, GeneralPage)
{
    const SettingsGeometry g = settings_geometry(1920, 1080);
    const SettingsPage p = settings_page_layout("general", g, 60, false, false);
    auto rows = spots(p.rows);
    auto lines = spots(p.row_lines);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows["chk_nqm"], std::make_pair(550, 100));
    EXPECT_EQ(rows["chk_power"], std::make_pair(550, 100 + 8 * 60));
    EXPECT_EQ(lines["chk_power_chk_bg"], std::make_pair(450, 100 + 8 * 60));
    EXPECT_EQ(rows["chk_hide_app"], std::make_pair(4096, 2160));  // never on screen
    EXPECT_EQ(lines["chk_hide_app_chk_bg"], std::make_pair(4096, 2160));
    EXPECT_EQ(spots(p.label_texts)["label_hidding_label_str"], std::make_pair(550, 0));
    EXPECT_EQ(spots(p.label_lines)["label_hidding_label_bg"], std::make_pair(450, 0));

    LinkMap m = by_name(p.links);
    expect_links(m, "general", "", "setting_return", "chk_nqm", "resolution");
    expect_links(m, "chk_nqm", "general", "setting_apply", "", "chk_chrome");
    expect_links(m, "chk_timer", "general", "chk_ip", "", "chk_hostname");
    expect_links(m, "chk_power", "general", "chk_hostname", "", "setting_apply");
    expect_links(m, "chk_hide_app", "general", "chk_power", "", "setting_apply");
    expect_links(m, "setting_apply", "general", "chk_power", "", "chk_nqm");
}

TEST(SettingsPanel, OneRowPagesTakeTheirMenuNeighbours)
{
    const SettingsGeometry g = settings_geometry(1920, 1080);
    struct Case {
        const char *page, *row, *up, *down;
    } cases[] = {
        {"resolution", "combo_res", "general", "overscan"},
        {"overscan", "combo_crop", "resolution", "audio"},
        {"audio", "combo_audio", "overscan", "defaultapp"},
        {"defaultapp", "combo_app", "audio", "screensaver"},
    };
    for (const Case &c : cases) {
        const SettingsPage p = settings_page_layout(c.page, g, 50, true, true);
        ASSERT_EQ(p.rows.size(), 1u) << c.page;
        EXPECT_EQ(p.rows[0].id, c.row);
        EXPECT_EQ(p.rows[0].y, 100 + 3 * 50) << c.page;
        LinkMap m = by_name(p.links);
        expect_links(m, c.page, "", c.up, c.row, c.down);
        expect_links(m, c.row, "", "setting_apply", "", "setting_apply");
        expect_links(m, "setting_apply", c.page, c.row, "", c.row);
    }
    auto texts = spots(settings_page_layout("overscan", g, 50, true, true).label_texts);
    EXPECT_EQ(texts["label_cropping_msg1_label_str"], std::make_pair(550, 100));
    EXPECT_EQ(texts["label_cropping_msg2_label_str"], std::make_pair(550, 100 + 7 * 50));
    EXPECT_TRUE(settings_page_layout("nosuchpage", g, 50, true, true).rows.empty());
}

TEST(SettingsPanel, ScreensaverAndLocationPages)
{
    const SettingsGeometry g = settings_geometry(1920, 1080);
    SettingsPage p = settings_page_layout("screensaver", g, 40, false, false);
    auto rows = spots(p.rows);
    EXPECT_EQ(rows["combo_ssaver"].second, 100 + 3 * 40);
    EXPECT_EQ(rows["combo_wait"].second, 100 + 4 * 40);
    LinkMap m = by_name(p.links);
    expect_links(m, "screensaver", "", "defaultapp", "combo_ssaver", "location");
    expect_links(m, "combo_wait", "", "combo_ssaver", "", "setting_apply");
    expect_links(m, "setting_apply", "screensaver", "combo_wait", "", "combo_ssaver");

    for (bool vm : {true, false}) {
        p = settings_page_layout("location", g, 40, vm, false);
        rows = spots(p.rows);
        EXPECT_EQ(rows["combo_lang"].second, 100);
        EXPECT_EQ(rows["combo_input"].second, 100 + 3 * 40);
        EXPECT_EQ(spots(p.label_texts)["label_input_label_str"], std::make_pair(550, 75 + 2 * 40));
        EXPECT_EQ(spots(p.label_lines)["label_input_label_bg"], std::make_pair(450, 75 + 2 * 40));
        m = by_name(p.links);
        expect_links(m, "location", "", "screensaver", "combo_lang", vm ? "vmhost" : "setting_return");
        expect_links(m, "combo_lang", "", "setting_apply", "", "combo_input");
        expect_links(m, "setting_apply", "location", "combo_input", "", "combo_lang");
    }
}

TEST(SettingsPanel, VmPageWithAndWithoutMachines)
{
    const SettingsGeometry g = settings_geometry(1920, 1080);
    SettingsPage p = settings_page_layout("vmhost", g, 30, true, true);
    auto rows = spots(p.rows);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows["chk_vmhost"].second, 100);
    EXPECT_EQ(rows["combo_vmName"].second, 100 + 4 * 30);
    EXPECT_EQ(rows["combo_vmSt"].second, 100 + 5 * 30);
    EXPECT_EQ(rows["combo_vmAct"].second, 100 + 6 * 30);
    EXPECT_EQ(spots(p.label_texts)["label_vmhost_label_str"], std::make_pair(550, 100 + 60 + 15));
    LinkMap m = by_name(p.links);
    EXPECT_EQ(m.count("combo_vmSt"), 0u);  // shown, never focused
    expect_links(m, "vmhost", "", "location", "chk_vmhost", "setting_return");
    expect_links(m, "chk_vmhost", "vmhost", "setting_apply", "", "combo_vmName");
    expect_links(m, "combo_vmName", "", "chk_vmhost", "", "combo_vmAct");
    expect_links(m, "combo_vmAct", "", "combo_vmName", "", "setting_apply");
    expect_links(m, "setting_apply", "vmhost", "combo_vmAct", "", "chk_vmhost");

    p = settings_page_layout("vmhost", g, 30, true, false);
    EXPECT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(spots(p.label_texts).count("label_vmhost_label_str"), 0u);
    EXPECT_EQ(spots(p.label_texts).count("label_hidding_label_str"), 1u);
    m = by_name(p.links);
    expect_links(m, "chk_vmhost", "vmhost", "setting_apply", "", "setting_apply");
    expect_links(m, "setting_apply", "vmhost", "chk_vmhost", "", "chk_vmhost");
}

TEST(SettingsPanel, WhatARedrawOfTheFocusedItemDoes)
{
    struct Case {
        const char *name, *last;
        SettingsExposeAction want;
    } cases[] = {
        {"general", "", SETTINGS_EXPOSE_BUILD_PAGE},
        {"general", "general", SETTINGS_EXPOSE_OTHER},       // back from its rows: no rebuild
        {"resolution", "general", SETTINGS_EXPOSE_BUILD_PAGE},
        {"general", "setting_return", SETTINGS_EXPOSE_BUILD_PAGE},
        {"general", "volStep_3", SETTINGS_EXPOSE_BUILD_PAGE},  // the volume bar's use
        {"setting_return", "location", SETTINGS_EXPOSE_EXIT},
        {"setting_return", "setting_return", SETTINGS_EXPOSE_OTHER},
        {"chk_nqm", "general", SETTINGS_EXPOSE_ROW},
        {"combo_vmAct", "vmhost", SETTINGS_EXPOSE_ROW},
        {"setting_apply", "general", SETTINGS_EXPOSE_OTHER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(settings_expose_action(c.name, c.last), c.want) << c.name << " after " << c.last;
}

TEST(SettingsPanel, VmPageNeedsAVirtualBoxLine)
{
    char path[] = "/tmp/test_settings_order_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string content;
        bool want;
    } cases[] = {
        {"* Kodi\nhttp://x web_news\n", false},
        {"* Kodi\n* VirtualBox\n", true},
        {"x * VirtualBoxes\n", true},                          // anywhere in the line
        {std::string(3000, 'a') + "* VirtualBox\n* Kodi\n", false},  // beyond 2047 bytes: skipped
        {"", false},
    };
    for (const Case &c : cases) {
        FILE *fp = fopen(path, "w");
        ASSERT_NE(fp, nullptr);
        fputs(c.content.c_str(), fp);
        fclose(fp);
        EXPECT_EQ(settings_vm_page_in(path), c.want) << c.content.substr(0, 40);
    }
    unlink(path);
    EXPECT_FALSE(settings_vm_page_in(path));  // missing file
}

}  // namespace
