// Home-screen navigation rules as data, the position table, and applying
// links to a widget table.  No GTK calls here.
#include "kvtask/logic/navigation_graph.h"

#include <glib.h>

#include <cstring>

namespace {

std::string filter_name(int i)
{
    return NAV_FILTER_PREFIX + std::to_string(i);
}
std::string page_name(int i)
{
    return NAV_PAGE_PREFIX + std::to_string(i);
}

bool several_pages(int total_page)
{
    // A count of zero or less is treated like a single page.
    return total_page >= 2;
}

// Returns a reference, so the empty result has to be a static object that outlives the call.
// Positions outside the table give "", which lets the link rules compute neighbours without range
// checks of their own.
const std::string &slot(const std::vector<std::string> &names, int p)
{
    static const std::string none;
    return p >= 0 && p < static_cast<int>(names.size()) ? names[p] : none;
}

}  // namespace

std::vector<NavLinks> nav_app_links(const std::vector<std::string> &names, int total_page)
{
    std::vector<NavLinks> out;
    const bool several = several_pages(total_page);
    for (int p = 0; p < NAV_SLOTS; p++) {
        const std::string &self = slot(names, p);
        // Only the tile itself is skipped; a neighbour that points at an empty slot stays "" and
        // the key then leads nowhere instead of jumping over the gap.
        if (self.empty())
            continue;
        const int row = p / NAV_COLUMNS;
        const int col = p % NAV_COLUMNS;
        NavLinks l;
        l.name = self;
        l.top = row == 0 ? filter_name(0) : slot(names, p - NAV_COLUMNS);
        // From the bottom row the step goes back two rows in the same column: position 9 leads to
        // 9 - 8 = 1.
        l.down = row < NAV_ROWS - 1 ? slot(names, p + NAV_COLUMNS)
                                    : slot(names, p - (NAV_ROWS - 1) * NAV_COLUMNS);
        // On a single page position 4 wraps left to 7; with several pages it leads to the backward
        // arrow.
        if (col > 0)
            l.left = slot(names, p - 1);
        else
            l.left = several ? NAV_BACKWARD : slot(names, p + NAV_COLUMNS - 1);
        // The mirror case: position 7 wraps right to 4, or leads to the forward arrow.
        if (col < NAV_COLUMNS - 1)
            l.right = slot(names, p + 1);
        else
            l.right = several ? NAV_FORWARD : slot(names, p - (NAV_COLUMNS - 1));
        out.push_back(l);
    }
    return out;
}

std::vector<NavLinks> nav_arrow_links(int total_page, const std::string &row_first,
                                      const std::string &row_last)
{
    // Both entries are returned even for a single page, with empty neighbours, so that
    // nav_apply_links clears links left from an earlier layout.
    NavLinks back{NAV_BACKWARD, "", "", "", ""};
    NavLinks fwd{NAV_FORWARD, "", "", "", ""};
    if (several_pages(total_page)) {
        // Outward, the two arrows lead to each other, which closes the horizontal ring around the
        // row. Neither has a link downwards.
        back.left = NAV_FORWARD;
        back.top = filter_name(0);
        back.right = row_first;
        fwd.left = row_last;
        fwd.top = filter_name(0);
        fwd.right = NAV_BACKWARD;
    }
    return {back, fwd};
}

std::vector<NavLinks> nav_filter_links(int total_page, const std::string &first_tile)
{
    std::vector<NavLinks> out;
    for (int i = 0; i < NAV_FILTER_TABS; i++) {
        NavLinks l;
        l.name = filter_name(i);
        l.top = NAV_SETTINGS_BUTTON;
        l.down = first_tile;
        // The tab row does not wrap: the first tab has no left neighbour, and the last one
        // continues to page_0 only when there are several pages.
        if (i > 0)
            l.left = filter_name(i - 1);
        if (i < NAV_FILTER_TABS - 1)
            l.right = filter_name(i + 1);
        else if (several_pages(total_page))
            l.right = page_name(0);
        out.push_back(l);
    }
    return out;
}

std::vector<NavLinks> nav_page_links(int total_page, const std::string &first_tile)
{
    std::vector<NavLinks> out;
    for (int i = 0; i < NAV_PAGE_DOTS; i++) {
        NavLinks l;
        l.name = page_name(i);
        // Dots beyond the last page still get an entry, with empty links, so applying it removes
        // their old ones. With three pages page_0 leads left to filter_2 and page_2 has no right
        // neighbour.
        if (several_pages(total_page) && i < total_page) {
            l.top = NAV_SETTINGS_BUTTON;
            l.down = first_tile;
            l.left = i == 0 ? filter_name(NAV_FILTER_TABS - 1) : page_name(i - 1);
            if (i + 1 != total_page)
                l.right = page_name(i + 1);
        }
        out.push_back(l);
    }
    return out;
}

std::vector<NavLinks> nav_home_links(const std::vector<std::string> &names, int total_page,
                                     const std::string &row_first, const std::string &row_last)
{
    std::vector<NavLinks> out = nav_app_links(names, total_page);
    auto append = [&out](std::vector<NavLinks> v) { out.insert(out.end(), v.begin(), v.end()); };
    append(nav_arrow_links(total_page, row_first, row_last));
    // Tabs and dots lead down to position 0 only; if that slot is empty they have no down link.
    append(nav_filter_links(total_page, slot(names, 0)));
    append(nav_page_links(total_page, slot(names, 0)));
    return out;
}

static KvWidget *lookup(GHashTable *widgets, const std::string &name)
{
    if (!widgets || name.empty())
        return nullptr;
    return static_cast<KvWidget *>(g_hash_table_lookup(widgets, name.c_str()));
}

void nav_apply_links(GHashTable *widgets, const std::vector<NavLinks> &links)
{
    for (const NavLinks &l : links) {
        KvWidget *self = lookup(widgets, l.name);
        if (!self)
            continue;
        // All four directions are set together, so a neighbour missing from the table replaces an
        // older link with null. The arguments go left, top, right, down, as in NavLinks.
        kv_navigate_button_set_directions(self, lookup(widgets, l.left), lookup(widgets, l.top),
                                          lookup(widgets, l.right), lookup(widgets, l.down));
    }
}

std::vector<std::string> nav_page_names(char **kvtask_name)
{
    std::vector<std::string> names(NAV_SLOTS);
    // A non-null array must have NAV_SLOTS readable entries; a null entry is an empty slot and
    // does not end the list.
    if (kvtask_name)
        for (int i = 0; i < NAV_SLOTS; i++)
            names[i] = kvtask_name[i] ? kvtask_name[i] : "";
    return names;
}
