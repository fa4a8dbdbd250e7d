// The focus graph of the home screen as plain data: which widget the
// remote's arrow keys lead to from each tile, page arrow, filter tab and
// page dot (nav_*_links: widget name -> the four neighbour names), and
// nav_apply_links, which sets them on the records of a widget table, so
// the rules can be checked without a screen.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "kvtask/base/window_system.h"

// Positions of one page: 4 columns by 3 rows, position = row * 4 + column.
enum {
    NAV_COLUMNS = 4,
    NAV_ROWS = 3,
    NAV_SLOTS = NAV_COLUMNS * NAV_ROWS,
    NAV_PAGE_DOTS = 6,
    NAV_FILTER_TABS = 3,
    NAV_ORDER_NAME_BYTES = 128,  // one entry of the position table
};

// Names of the fixed home-screen items the graph links to.
#define NAV_BACKWARD        "backward"
#define NAV_FORWARD         "forward"
#define NAV_FILTER_PREFIX   "filter_"
#define NAV_PAGE_PREFIX     "page_"
#define NAV_SETTINGS_BUTTON "lumbrasetting"
#define NAV_POWER_BUTTON    "powersetting"

// The four neighbours of one widget, by name; "" means none.
struct NavLinks {
    std::string name;
    std::string left;
    std::string top;
    std::string right;
    std::string down;
};

// ------------------------------------------------------------ pure rules
// names: the 12 tile names of the page in position order ("" for an empty
// slot).  total_page < 2 means a single page.

// Tiles: up to the filter tabs from row 0, down wraps from the bottom row to
// the top row; sideways wrap within the row on one page, else lead to the
// page arrows.  Empty slots get no entry.
std::vector<NavLinks> nav_app_links(const std::vector<std::string> &names, int total_page);
// Page arrows; row_first/row_last are the tiles at positions 4r and 4r+3 of
// the row r the user came from.  Without several pages they have no links.
std::vector<NavLinks> nav_arrow_links(int total_page, const std::string &row_first,
                                      const std::string &row_last);
// Filter tabs; first_tile is the tile at position 0.
std::vector<NavLinks> nav_filter_links(int total_page, const std::string &first_tile);
// The six page dots; only the dots of existing pages are linked, and only
// when there are several pages.
std::vector<NavLinks> nav_page_links(int total_page, const std::string &first_tile);
// All of the above in the order tiles, arrows, tabs, dots.
std::vector<NavLinks> nav_home_links(const std::vector<std::string> &names, int total_page,
                                     const std::string &row_first, const std::string &row_last);

// The 12 names of a page as strings (NULL entries and a NULL array as "").
std::vector<std::string> nav_page_names(char **kvtask_name);

// Sets the links on the records of `widgets` (name -> KvWidget*).  An entry
// whose widget is not in the table is skipped; a neighbour name that is not
// in the table gives a NULL link.
void nav_apply_links(GHashTable *widgets, const std::vector<NavLinks> &links);
