// Settings panel as data: the scaled geometry, where each page puts its
// rows and labels, what the arrow keys reach in the menu and on every page
// (with and without the VM page), what a redraw of the focused item does,
// and the VM page test on the tile-order file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvtask/screens/settings_panel.h"

namespace {

typedef std::map<std::string, NavLinks> LinkMap;

// The links in force while a page is shown: the menu's, with the page's
// own links over them (they include the page's menu item).
LinkMap links_of(const std::vector<NavLinks> &menu, const std::vector<NavLinks> &page = {})
{
    LinkMap m;
    for (const NavLinks &l : menu)
        m[l.name] = l;
    for (const NavLinks &l : page)
        m[l.name] = l;
    return m;
}

// Where one arrow key (L, U, R, D) leads from an item; no link: it stays.
std::string step(const LinkMap &m, const std::string &from, char key)
{
    auto it = m.find(from);
    if (it == m.end())
        return from;
    const NavLinks &l = it->second;
    const std::string &to = key == 'L'   ? l.left
                            : key == 'U' ? l.top
                            : key == 'R' ? l.right
                                         : l.down;
    return to.empty() ? from : to;
}

// The items focused one after another by a sequence of keys.
std::vector<std::string> walk(const LinkMap &m, std::string from, const std::string &keys)
{
    std::vector<std::string> seen;
    for (char k : keys)
        seen.push_back(from = step(m, from, k));
    return seen;
}

// Every item the arrow keys can reach from an item.
std::set<std::string> reachable(const LinkMap &m, const std::string &from)
{
    std::set<std::string> seen{from};
    std::vector<std::string> todo{from};
    while (!todo.empty()) {
        std::string at = todo.back();
        todo.pop_back();
        for (char k : std::string("LURD")) {
            std::string to = step(m, at, k);
            if (seen.insert(to).second)
                todo.push_back(to);
        }
    }
    return seen;
}

const std::vector<std::string> kMenu = {"general",    "resolution",  "overscan", "audio",
                                        "defaultapp", "screensaver", "location", "vmhost"};

// Every item a user reaches is one the panel knows (and so draws).
void expect_known_items(const std::set<std::string> &items, const std::string &page)
{
    for (const std::string &name : items) {
        bool menu =
            std::find(kMenu.begin(), kMenu.end(), name) != kMenu.end() || name == "setting_return";
        EXPECT_TRUE(menu || settings_item_index(name) >= 0) << name << " on page " << page;
    }
}

// A page by keys: Right from its menu item enters the first row, Down goes
// through the rows to Apply and round again, Up from the first row reaches
// Apply, Left from Apply leads back to the menu item.
void expect_page_by_keys(const std::string &page, const SettingsPage &p, bool vm_page,
                         const std::vector<std::string> &rows)
{
    LinkMap m = links_of(settings_menu_links(vm_page), p.links);
    std::vector<std::string> want = {rows[0]};
    for (size_t i = 1; i < rows.size(); i++)
        want.push_back(rows[i]);
    want.push_back("setting_apply");
    want.push_back(rows[0]);
    EXPECT_EQ(walk(m, page, "R" + std::string(rows.size() + 1, 'D')), want) << page;
    EXPECT_EQ(walk(m, rows[0], "U"), std::vector<std::string>{"setting_apply"}) << page;
    EXPECT_EQ(walk(m, "setting_apply", "L"), std::vector<std::string>{page}) << page;
    std::set<std::string> all = reachable(m, page);
    for (const std::string &r : rows)
        EXPECT_EQ(all.count(r), 1u) << r << " on page " << page;
    expect_known_items(all, page);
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

TEST(SettingsPanel, MenuByKeys)
{
    // Down goes through the menu to Exit and round to the first item; Up
    // comes back the same way.
    LinkMap with = links_of(settings_menu_links(true));
    std::vector<std::string> down(kMenu.begin() + 1, kMenu.end());
    down.push_back("setting_return");
    down.push_back("general");
    EXPECT_EQ(walk(with, "general", std::string(9, 'D')), down);
    std::vector<std::string> up(kMenu.rbegin(), kMenu.rend());
    up.push_back("setting_return");
    EXPECT_EQ(walk(with, "setting_return", std::string(9, 'U')), up);
    EXPECT_EQ(walk(with, "audio", "LR"), (std::vector<std::string>{"audio", "audio"}));
    // Without the VM page, location leads to Exit and the VM item is out of reach.
    LinkMap without = links_of(settings_menu_links(false));
    EXPECT_EQ(walk(without, "location", "DDU"),
              (std::vector<std::string>{"setting_return", "general", "setting_return"}));
    EXPECT_EQ(reachable(without, "general").count("vmhost"), 0u);
    EXPECT_EQ(reachable(with, "general").count("vmhost"), 1u);
    // The home screen's settings button is no item of the panel.
    EXPECT_EQ(settings_item_index("lumbrasetting"), -1);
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

    expect_page_by_keys("general", p, false,
                        {"chk_nqm", "chk_chrome", "chk_chromium", "chk_netflix", "chk_youtube",
                         "chk_ip", "chk_timer", "chk_hostname", "chk_power"});
    LinkMap m = links_of(settings_menu_links(false), p.links);
    EXPECT_EQ(reachable(m, "general").count("chk_hide_app"), 0u);  // never on screen, never reached
    EXPECT_EQ(walk(m, "chk_timer", "L"), std::vector<std::string>{"general"});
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
        expect_page_by_keys(c.page, p, true, {c.row});
        LinkMap m = links_of(settings_menu_links(true), p.links);
        EXPECT_EQ(walk(m, c.page, "UDD"), (std::vector<std::string>{c.up, c.page, c.down}))
            << c.page;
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
    expect_page_by_keys("screensaver", p, false, {"combo_ssaver", "combo_wait"});

    for (bool vm : {true, false}) {
        p = settings_page_layout("location", g, 40, vm, false);
        rows = spots(p.rows);
        EXPECT_EQ(rows["combo_lang"].second, 100);
        EXPECT_EQ(rows["combo_input"].second, 100 + 3 * 40);
        EXPECT_EQ(spots(p.label_texts)["label_input_label_str"], std::make_pair(550, 75 + 2 * 40));
        EXPECT_EQ(spots(p.label_lines)["label_input_label_bg"], std::make_pair(450, 75 + 2 * 40));
        expect_page_by_keys("location", p, vm, {"combo_lang", "combo_input"});
        EXPECT_EQ(walk(links_of(settings_menu_links(vm), p.links), "location", "D"),
                  std::vector<std::string>{vm ? "vmhost" : "setting_return"});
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
    expect_page_by_keys("vmhost", p, true, {"chk_vmhost", "combo_vmName", "combo_vmAct"});
    // The machine's state is shown, never focused.
    EXPECT_EQ(reachable(links_of(settings_menu_links(true), p.links), "vmhost").count("combo_vmSt"),
              0u);

    p = settings_page_layout("vmhost", g, 30, true, false);
    EXPECT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(spots(p.label_texts).count("label_vmhost_label_str"), 0u);
    EXPECT_EQ(spots(p.label_texts).count("label_hidding_label_str"), 1u);
    expect_page_by_keys("vmhost", p, true, {"chk_vmhost"});  // no machines: the switch alone
}

TEST(SettingsPanel, WhatTheFocusArrivingOnAnItemDoes)
{
    struct Case {
        const char *name, *last;
        SettingsFocusAction want;
    } cases[] = {
        {"general", "", SETTINGS_FOCUS_BUILD_PAGE},
        {"general", "general", SETTINGS_FOCUS_OTHER},  // back from its rows: no rebuild
        {"resolution", "general", SETTINGS_FOCUS_BUILD_PAGE},
        {"general", "setting_return", SETTINGS_FOCUS_BUILD_PAGE},
        {"general", "volStep_3", SETTINGS_FOCUS_BUILD_PAGE},  // the volume bar's use
        {"setting_return", "location", SETTINGS_FOCUS_EXIT},
        {"setting_return", "setting_return", SETTINGS_FOCUS_OTHER},
        {"chk_nqm", "general", SETTINGS_FOCUS_ROW},
        {"combo_vmAct", "vmhost", SETTINGS_FOCUS_ROW},
        {"setting_apply", "general", SETTINGS_FOCUS_OTHER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(settings_focus_action(c.name, c.last), c.want) << c.name << " after " << c.last;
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
        {"x * VirtualBoxes\n", true},                                // anywhere in the line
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
