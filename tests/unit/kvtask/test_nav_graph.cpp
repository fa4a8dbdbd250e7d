// Home-screen navigation graph applied to a table of KvWidget records:
// one, two, three and six pages; rows, wrap, page arrows, filter tabs, dots.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvtask/screens/navigation.h"

namespace {

// Checks which widget each direction leads to once a page of tiles has been laid out. A Graph owns
// the widgets and their lookup table; layout() records the tile positions, then has
// nav_set_home_directions write neighbour pointers into the widgets, and check() reads them back
// as names through link(). The position table is shared by the whole process and outlives a Graph,
// so tests clear it before relying on it. The last tests skip the widgets and query the link rules
// and the position table directly.
enum Dir { L, U, R, D };

// A widget table like the launcher's: tiles, arrows, tabs, dots, buttons.
class Graph {
public:
    explicit Graph(int tiles)
    {
        // No destroy functions are given, so the table borrows its keys and values; widgets_ and
        // the GString names own them.
        table_ = g_hash_table_new(g_str_hash, g_str_equal);
        for (int i = 0; i < tiles; i++)
            add("T" + std::to_string(i));
        for (const char *n : {"backward", "forward", "lumbrasetting", "powersetting"})
            add(n);
        for (int i = 0; i < 3; i++)
            add("filter_" + std::to_string(i));
        for (int i = 0; i < 6; i++)
            add("page_" + std::to_string(i));
    }
    ~Graph()
    {
        // The table goes first because its keys are the name buffers freed just below.
        g_hash_table_destroy(table_);
        for (auto &w : widgets_)
            g_string_free(w->name, TRUE);
    }

    // Lays out the page whose first tile is T(first), with `slots` tiles
    // filled, the way the layout does it: position table, then the links.
    void layout(int first, int slots, int total_page, int row = 0)
    {
        // Resetting every slot keeps a fuller earlier page from leaking into this one. slots must
        // not exceed NAV_SLOTS, since the loop below writes without a bounds check.
        names_.assign(NAV_SLOTS, "");
        for (int i = 0; i < slots; i++)
            names_[i] = "T" + std::to_string(first + i);
        std::vector<char *> ptrs;
        for (auto &n : names_) {
            // The pointer difference is the slot index. Empty slots are not saved, so the position
            // table keeps whatever an earlier layout stored there, while the pointer list still
            // gets an empty string for that slot.
            if (!n.empty())
                save_app_order(n.c_str(), static_cast<int>(&n - &names_[0]));
            // The pointers stay valid for the call because names_ is not resized or changed after
            // they are taken.
            ptrs.push_back(const_cast<char *>(n.c_str()));
        }
        nav_set_home_directions(table_, ptrs.data(), total_page, row);
    }

    // Name of the neighbour of `name` in `dir`, "-" for none.
    std::string link(const std::string &name, Dir dir) const
    {
        auto *w = static_cast<KvWidget *>(g_hash_table_lookup(table_, name.c_str()));
        // A name missing from the table gives "?" instead of "-", so a misspelt widget cannot pass
        // as one without a neighbour.
        if (!w)
            return "?";
        KvWidget *n = dir == L   ? w->w_left
                      : dir == U ? w->w_top
                      : dir == R ? w->w_right
                                 : w->w_down;
        return n ? n->name->str : "-";
    }

    GHashTable *table() { return table_; }

private:
    void add(const std::string &name)
    {
        auto w = std::make_unique<KvWidget>();
        *w = KvWidget{};
        w->name = g_string_new(name.c_str());
        // The key is the widget's own name buffer, so the name must not change or be reallocated
        // while the entry is in the table.
        g_hash_table_insert(table_, w->name->str, w.get());
        widgets_.push_back(std::move(w));
    }

    GHashTable *table_;
    // Each widget is allocated separately, so the raw pointers held by the table and by neighbour
    // links survive growth of this vector.
    std::vector<std::unique_ptr<KvWidget>> widgets_;
    std::vector<std::string> names_;
};

struct Case {
    const char *what;
    const char *widget;
    Dir dir;
    const char *expected;
};

void check(const Graph &g, const std::vector<Case> &cases)
{
    // EXPECT_EQ rather than ASSERT_EQ, so one wrong link does not hide the cases after it.
    for (const Case &c : cases)
        EXPECT_EQ(g.link(c.widget, c.dir), c.expected) << c.what << " (" << c.widget << ")";
}

class NavGraph : public ::testing::Test {
protected:
    // Without this, tile names saved by an earlier test could turn up as the row targets of the
    // arrows.
    void SetUp() override { nav_clear_app_order(); }
};

TEST_F(NavGraph, OnePageWrapsWithinRowsAndLeavesArrowsAndDotsUnlinked)
{
    Graph g(12);
    g.layout(0, 12, 1);
    // Positions run four to a row: T4 to T7 are the middle row, so left from T4 wraps to T7. T9 is
    // row 2, column 1, and down from it wraps to T1 in the same column.
    check(g, {
                 {"left from column 0 wraps in the row", "T4", L, "T7"},
                 {"right from column 3 wraps in the row", "T11", R, "T8"},
                 {"inner left", "T5", L, "T4"},
                 {"inner right", "T5", R, "T6"},
                 {"top row goes up to the first tab", "T2", U, "filter_0"},
                 {"middle row up", "T6", U, "T2"},
                 {"down from top row", "T1", D, "T5"},
                 {"bottom row wraps to the top row", "T9", D, "T1"},
                 {"backward unlinked", "backward", L, "-"},
                 {"backward unlinked", "backward", R, "-"},
                 {"forward unlinked", "forward", U, "-"},
                 {"last tab has no right on one page", "filter_2", R, "-"},
                 {"tab up to settings", "filter_1", U, "lumbrasetting"},
                 {"tab down to first tile", "filter_2", D, "T0"},
                 {"first tab no left", "filter_0", L, "-"},
                 {"tabs chain", "filter_0", R, "filter_1"},
                 {"tabs chain back", "filter_2", L, "filter_1"},
                 {"dot 0 unlinked", "page_0", L, "-"},
                 {"dot 0 unlinked", "page_0", D, "-"},
                 {"dot 5 unlinked", "page_5", U, "-"},
             });
}

TEST_F(NavGraph, TwoPagesLeadSidewaysToTheArrowsAndBackIntoTheRow)
{
    Graph g(24);
    // Row 1 starts at position 1 * 4 = 4 and ends at 7, hence T4 and T7 as the tiles the arrows
    // lead back to.
    g.layout(0, 12, 2, 1);
    check(g, {
                 {"column 0 left goes to backward", "T4", L, "backward"},
                 {"column 3 right goes to forward", "T11", R, "forward"},
                 {"backward right returns into row 1", "backward", R, "T4"},
                 {"forward left returns into row 1", "forward", L, "T7"},
                 {"backward left", "backward", L, "forward"},
                 {"forward right", "forward", R, "backward"},
                 {"arrows up", "backward", U, "filter_0"},
                 {"arrows up", "forward", U, "filter_0"},
                 {"arrows no down", "forward", D, "-"},
                 {"last tab to the first dot", "filter_2", R, "page_0"},
                 {"dot 0 left to last tab", "page_0", L, "filter_2"},
                 {"dot 0 right", "page_0", R, "page_1"},
                 {"last page's dot has no right", "page_1", R, "-"},
                 {"dot up", "page_1", U, "lumbrasetting"},
                 {"dot down", "page_1", D, "T0"},
                 {"dot of a missing page", "page_2", L, "-"},
             });

    // The second page: tiles 12-23 at positions 0-11; row 2 leads back.
    g.layout(12, 12, 2, 2);
    // Links follow positions, not tile numbers: T20 sits at position 20 - 12 = 8, the first of row
    // 2, so down from it wraps to position 0, which is T12.
    check(g, {
                 {"second page wraps down", "T20", D, "T12"},
                 {"backward into row 2", "backward", R, "T20"},
                 {"forward into row 2", "forward", L, "T23"},
                 {"tabs down to the page's first tile", "filter_0", D, "T12"},
             });
}

TEST_F(NavGraph, ThreeAndSixPagesLinkOnlyTheirDots)
{
    Graph g(72);
    g.layout(0, 12, 3);
    check(g, {
                 {"third dot ends the row", "page_2", R, "-"},
                 {"third dot left", "page_2", L, "page_1"},
                 {"fourth dot unlinked", "page_3", L, "-"},
                 {"sixth dot unlinked", "page_5", D, "-"},
             });
    // Tile 60 is 5 * 12, the first tile of the sixth page. The same widgets are linked again, so
    // page_5 has to gain the links it lacked with three pages.
    g.layout(60, 12, 6);
    check(g, {
                 {"sixth dot linked", "page_5", L, "page_4"},
                 {"sixth dot has no right", "page_5", R, "-"},
                 {"fifth dot right", "page_4", R, "page_5"},
                 {"dots down to the page's first tile", "page_3", D, "T60"},
             });
    // Back to one page (a filter with few tiles): dots and arrows unlinked.
    g.layout(0, 12, 1);
    // These widgets were just part of a six-page layout, so "-" here shows that old pointers are
    // cleared and not merely left unset.
    check(g, {
                 {"dot unlinked again", "page_1", L, "-"},
                 {"arrow unlinked again", "forward", L, "-"},
                 {"tab ends the row again", "filter_2", R, "-"},
             });
}

TEST_F(NavGraph, EmptySlotsAndUnknownNamesGiveNoNeighbour)
{
    Graph g(5);
    g.layout(0, 5, 1);
    // T0 to T3 fill the top row and T4 stands alone in the next. Down from T1 aims at slot 5, down
    // from T4 at slot 8 and left from T4 at slot 7; all are empty, and the search does not go on
    // to a filled slot.
    check(g, {
                 {"down into an empty slot", "T1", D, "-"},
                 {"down from the middle row into an empty slot", "T4", D, "-"},
                 {"left wrap into an empty slot", "T4", L, "-"},
                 {"right wrap within the full row", "T3", R, "T0"},
                 {"up from the middle row", "T4", U, "T0"},
             });
}

TEST_F(NavGraph, ArrowsUseThePositionTableForTheirRow)
{
    // The arrows read the position table, which keeps names of slots the
    // newest page left empty.
    Graph g(24);
    g.layout(0, 12, 2);
    // This overwrites positions 0 to 5 with T12 to T17. Row 2 covers positions 8 to 11, so its
    // ends still read T8 and T11 from the first layout.
    g.layout(12, 6, 2, 2);  // slots 6-11 empty: table still has T8 and T11
    check(g, {
                 {"backward into row 2 from the table", "backward", R, "T8"},
                 {"forward into row 2 from the table", "forward", L, "T11"},
             });
}

TEST(NavLinks, RulesAsData)
{
    std::vector<std::string> names(12);
    for (int i = 0; i < 12; i++)
        names[i] = "a" + std::to_string(i);
    // The rules take plain names and return names, with no widget table involved; a0 and a3 are
    // the ends of the top row, passed as the arrows' targets.
    auto links = nav_home_links(names, 2, "a0", "a3");
    // 12 tiles, 2 arrows, 3 tabs, 6 dots, in that order.
    ASSERT_EQ(links.size(), 23u);
    // Group starts are running sums: tiles at 0, arrows at 12, tabs at 12 + 2 = 14, dots at 14 + 3
    // = 17. All six dots get an entry even with two pages.
    EXPECT_EQ(links[0].name, "a0");
    EXPECT_EQ(links[12].name, "backward");
    EXPECT_EQ(links[14].name, "filter_0");
    EXPECT_EQ(links[17].name, "page_0");
    EXPECT_EQ(links[0].left, "backward");
    EXPECT_EQ(links[8].down, "a0");
}

TEST(PositionTable, OrdersOutsideThePageAreIgnored)
{
    // Plain TEST has no fixture to clear the shared table, so it is done here.
    nav_clear_app_order();
    save_app_order("News", 3);
    // 12 and -1 are the nearest positions outside the valid 0 to 11; neither save may leave an
    // entry that a lookup by name can find.
    save_app_order("Lost", 12);
    save_app_order("Lost", -1);
    EXPECT_EQ(get_order_of_app("News"), 3);
    EXPECT_EQ(get_order_of_app("Lost"), -1);
    EXPECT_EQ(get_order_of_app("Nope"), -1);
    EXPECT_STREQ(get_app_of_order(3), "News");
    // Out-of-range positions read as an empty string, not null.
    EXPECT_STREQ(get_app_of_order(12), "");
    EXPECT_STREQ(get_app_of_order(-1), "");
    // A name longer than an entry is stored cut.
    std::string long_name(300, 'x');
    save_app_order(long_name.c_str(), 0);
    // One byte of the entry is left for the terminating NUL.
    EXPECT_EQ(std::string(get_app_of_order(0)), std::string(NAV_ORDER_NAME_BYTES - 1, 'x'));
}

}  // namespace
