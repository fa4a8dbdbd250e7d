// Tile registry: ordering, duplicates, limits, filters, paging, snapshot
// and the reply formats of the D-Bus service.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "kvwm/registry.h"

namespace {

struct Tile {
    int order;
    std::string name;
    std::string sort;
};

// Registers a tile in the visible list and hands back the result of kvtask_register: 1 when taken,
// 0 when refused. The other columns get fixed, non-empty texts, so a test that needs an empty or
// odd column has to call kvtask_register itself.
int add(int order, const std::string &name, const std::string &sort = "",
        const std::string &envi = "e")
{
    return kvtask_register(order, name.c_str(), "icon", envi.c_str(), "exec", "desc", "ctrl",
                           "exit", sort.c_str());
}

std::vector<int> orders(const KvTaskList &l)
{
    std::vector<int> v;
    for (const KvTaskRecord &t : l)
        v.push_back(t.order);
    return v;
}

std::vector<std::string> names(const KvTaskList &l)
{
    std::vector<std::string> v;
    for (const KvTaskRecord &t : l)
        v.push_back(t.name);
    return v;
}

// Returns the list by value, so a test can keep the result as a "before" picture and compare it
// after later calls.
KvTaskList visible()
{
    return kvtask_registry().visible();
}
// A registry without a snapshot gives an empty list here. A test that must tell "no snapshot" from
// "empty snapshot" asks the registry directly, as EmptyNameIsRefused does.
KvTaskList snapshot()
{
    return kvtask_registry().snapshot().value_or(KvTaskList());
}

// The end is left out: range(0, 3) is {0, 1, 2}, which matches the orders that add_range(0, 3)
// registers.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// Tile i gets order i and name "t<i>", with an empty sort. A failed ASSERT_EQ returns from this
// helper only; the calling test goes on with the tiles added so far.
void add_range(int from, int to)
{
    for (int i = from; i < to; ++i)
        ASSERT_EQ(1, add(i, "t" + std::to_string(i)));
}

// Expects text in which every line, the last one too, ends in '\n'. "a\n\n" gives {"a", ""}, since
// empty lines count, and "" gives no lines. The number of entries is therefore the number of rows
// in a reply column.
std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        out.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// The tests share one registry, reached through kvtask_registry() and the kvtask_ functions.
// Clearing it on both sides of a test gives each one empty lists and no snapshot, whatever order
// the tests run in.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { kvtask_registry_clear(); }
    void TearDown() override { kvtask_registry_clear(); }
};

// The orders arrive as 5, 3, 5, 0, 9. The second 5 lands behind the first, so tiles of equal order
// keep the sequence in which they were registered.
TEST_F(Registry, InsertKeepsOrderAndTiesGoAfter)
{
    EXPECT_EQ(1, add(5, "five"));
    EXPECT_EQ(1, add(3, "three"));
    EXPECT_EQ(1, add(5, "five-b"));
    EXPECT_EQ(1, add(0, "zero"));
    EXPECT_EQ(1, add(9, "nine"));
    EXPECT_EQ((std::vector<std::string>{"zero", "three", "five", "five-b", "nine"}),
              names(visible()));
}

TEST_F(Registry, DuplicateNamesAreRefusedPerList)
{
    add_range(0, 24);
    kvtask_switch("forward", 5);  // the duplicate stands anywhere in the list
    // After the rotation by 5 the list runs t5 to t23, then t0 to t4, so t23 is at index 18 and t3
    // at index 22. Order 50 is free, which leaves the name as the only ground for refusal.
    std::vector<int> before = orders(visible());
    EXPECT_EQ(0, add(50, "t3"));
    EXPECT_EQ(0, add(50, "t23"));
    EXPECT_EQ(before, orders(visible()));
    EXPECT_EQ(1, add(50, "T3")) << "names compare case-sensitively";

    // The same name once in the hidden list, never twice there.
    EXPECT_EQ(1, kvtask_invisible_register(1, "t3", "", "", "", "", "", "", ""));
    // The order differs from the first hidden "t3", so only the name clashes. The visible "t3" did
    // not stand in the way of the first one: each list checks its own names.
    EXPECT_EQ(0, kvtask_invisible_register(2, "t3", "", "", "", "", "", "", ""));
    EXPECT_EQ(1, kvtask_count(true));
}

// Tiles are found by name prefix: an empty name is refused in both lists.
TEST_F(Registry, EmptyNameIsRefused)
{
    EXPECT_EQ(0, add(0, ""));
    EXPECT_EQ(0, kvtask_invisible_register(0, "", "", "", "run", "", "", "", ""));
    EXPECT_EQ(0, kvtask_count(false));
    EXPECT_EQ(0, kvtask_count(true));
    // A refused registration must not create a snapshot either, not even an empty one.
    EXPECT_FALSE(kvtask_registry().snapshot().has_value());
    EXPECT_EQ(1, add(0, " ")) << "a blank is a name";
}

// The list replies hold one line per task: line ends in desc and sort become
// blanks and the task is kept; a line break in a text that becomes a command,
// a path or a name refuses the task; tabs are kept everywhere.
TEST_F(Registry, EveryColumnHasOneLinePerTask)
{
    struct Case {
        const char *what;
        KvTaskArgs a;
        int result;
    };
    auto args = [](const char *name) {
        KvTaskArgs a;
        a.name = name;
        a.icon = "/i.png";
        a.exec = "run";
        a.desc = "d";
        return a;
    };
    std::vector<Case> cases;
    // The label is also the tile's name. This keeps the names distinct, so no case fails as a
    // duplicate, and it lets "name\tTab" and "name\nline" test the name column with a setter that
    // does nothing.
    auto with = [&](const char *what, int result, const std::function<void(KvTaskArgs &)> &set) {
        KvTaskArgs a = args(what);
        set(a);
        cases.push_back({what, a, result});
    };
    with("desc lines", 1, [](KvTaskArgs &a) { a.desc = "first\nsecond\r\nthird\r"; });
    with("sort line", 1, [](KvTaskArgs &a) { a.sort = "1\n"; });
    with("desc only line ends", 1, [](KvTaskArgs &a) { a.desc = "\n\n"; });
    with("tabs", 1, [](KvTaskArgs &a) {
        a.exec = "run\t--x";
        a.envi = "/e\tnv";
        a.ctrl = "c\tl";
        a.exit = "/ex\tit";
        a.icon = "/i\t.png";
    });
    with("name\tTab", 1, [](KvTaskArgs &) {});
    with("exec line", 0, [](KvTaskArgs &a) { a.exec = "run\nreboot"; });
    with("icon line", 0, [](KvTaskArgs &a) { a.icon = "/i\n.png"; });
    with("envi cr", 0, [](KvTaskArgs &a) { a.envi = "/e\r"; });
    with("ctrl esc", 0, [](KvTaskArgs &a) { a.ctrl = "c\x1b"; });
    with("exit del", 0, [](KvTaskArgs &a) { a.exit = "/x\x7f"; });
    with("name\nline", 0, [](KvTaskArgs &) {});

    int order = 0;
    // Each case goes into both lists with the same arguments, its index being its order. The
    // accepted cases come first, at indexes 0 to 4, so the rows checked below stand in the order
    // of the table.
    for (Case &c : cases) {
        c.a.order = order++;
        EXPECT_EQ(c.result, kvtask_register(c.a.order, c.a.name, c.a.icon, c.a.envi, c.a.exec,
                                            c.a.desc, c.a.ctrl, c.a.exit, c.a.sort))
            << c.what;
        EXPECT_EQ(c.result,
                  kvtask_invisible_register(c.a.order, c.a.name, c.a.icon, c.a.envi, c.a.exec,
                                            c.a.desc, c.a.ctrl, c.a.exit, c.a.sort))
            << c.what << " (hidden)";
    }
    for (bool invisible : {false, true}) {
        std::string cols[KVTASK_COLUMNS];
        kvtask_list_reply(invisible, cols);
        // A line break left in one column would give it more lines than there are tasks and shift
        // its rows against the other columns.
        for (int i = 0; i < KVTASK_COLUMNS; ++i)
            EXPECT_EQ(lines(cols[i]).size(), size_t(kvtask_count(invisible)))
                << "column " << i << (invisible ? " (hidden)" : "");
        EXPECT_EQ(5, kvtask_count(invisible));
        // "\r\n" counts as one line end and gives one blank, while "\n\n" gives two. A break at
        // the end becomes a blank as well and is not trimmed.
        EXPECT_EQ(lines(cols[5]),
                  (std::vector<std::string>{"first second third ", "d", "  ", "d", "d"}));
        EXPECT_EQ(lines(cols[8]), (std::vector<std::string>{"NONE", "1 ", "NONE", "NONE", "NONE"}));
        // Row 3 is the "tabs" case; its tab comes through unchanged.
        EXPECT_EQ(lines(cols[4])[3], "run\t--x");
    }
    EXPECT_EQ(1, kvtask_sort_by(1)) << "a sort of \"1\\n\" still reads as video";
    EXPECT_EQ("sort line", visible().front().name);
}

TEST_F(Registry, TextLongerThanItsFieldIsRefusedNeverCut)
{
    // The limits are tried from both sides: SIZE - 1 characters fit and SIZE characters do not.
    // For envi only the refusal is tried.
    struct Case {
        const char *what;
        int field;  // 0 name, 1 exec, 2 sort, 3 envi
        size_t len;
        int result;
    } cases[] = {
        {"name fits", 0, KVTASK_TEXT_SIZE - 1, 1}, {"name too long", 0, KVTASK_TEXT_SIZE, 0},
        {"exec fits", 1, KVTASK_EXEC_SIZE - 1, 1}, {"exec too long", 1, KVTASK_EXEC_SIZE, 0},
        {"sort fits", 2, KVTASK_SORT_SIZE - 1, 1}, {"sort too long", 2, KVTASK_SORT_SIZE, 0},
        {"envi too long", 3, KVTASK_TEXT_SIZE, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string big(c.len, 'x');
        // Cases that test another field get a name of their own, "n<index>", so they can't be
        // refused as duplicates.
        std::string name = c.field == 0 ? big : "n" + std::to_string(n);
        std::string exec = c.field == 1 ? big : "run";
        std::string sort = c.field == 2 ? std::string(c.len, '1') : "";
        std::string envi = c.field == 3 ? big : "";
        int r = kvtask_register(n, name.c_str(), "", envi.c_str(), exec.c_str(), "", "", "",
                                sort.c_str());
        EXPECT_EQ(c.result, r) << c.what;
        r = kvtask_invisible_register(n, name.c_str(), "", envi.c_str(), exec.c_str(), "", "", "",
                                      sort.c_str());
        EXPECT_EQ(c.result, r) << c.what << " (hidden)";
        ++n;
    }
    // What was accepted is stored whole.
    for (const KvTaskRecord &t : visible()) {
        // The other tiles have the exec "run", three characters long, so this picks out the one
        // with the longest permitted exec.
        if (t.exec.size() > 3) {
            EXPECT_EQ(size_t(KVTASK_EXEC_SIZE - 1), t.exec.size());
        }
    }
    // Three cases expect 1: the name, the exec and the sort that just fit. The refused ones leave
    // no entry behind.
    EXPECT_EQ(3, kvtask_count(false));
}

TEST_F(Registry, Filters)
{
    // 13 real tiles: orders 0..12, five of them video ("1"), two social.
    const char *sorts[13] = {"1", "", "2", "1", "0", "abc", "1", "", "2", " 1", "", "", "1"};
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(1, add(i, "t" + std::to_string(i), sorts[i]));

    EXPECT_EQ(1, kvtask_sort_by(0));
    EXPECT_EQ(range(0, 13), orders(visible())) << "filter 0: the tiles, no placeholders";

    EXPECT_EQ(1, kvtask_sort_by(1));
    std::vector<std::string> expect = {"t0", "t3", "t6", "t9", "t12"};
    // Five matches are filled up to a page of twelve with seven placeholders. Placeholder i has
    // order 73 + i, so these run from 73 to 79 and stand behind the real tiles.
    for (int i = 0; i < 7; ++i)
        expect.push_back("empty_" + std::to_string(i));
    EXPECT_EQ(expect, names(visible()));
    EXPECT_EQ((std::vector<int>{0, 3, 6, 9, 12, 73, 74, 75, 76, 77, 78, 79}), orders(visible()));
    EXPECT_EQ(KVTASK_PLACEHOLDER_ICON, visible()[5].icon);

    EXPECT_EQ(1, kvtask_sort_by(7));
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back("empty_" + std::to_string(i));
    EXPECT_EQ(twelve, names(visible())) << "no match: a page of placeholders";

    EXPECT_EQ(1, kvtask_sort_by(0));
    // The list held only twelve placeholders just before, so the 13 tiles can't come from it.
    EXPECT_EQ(13, kvtask_count(false)) << "filter 0 gives back the snapshot";
}

// Exactly twelve matches already fill a page. This is the edge at which the filling must add
// nothing; the thirteenth tile has another sort and stays hidden.
TEST_F(Registry, TwelveMatchesGetNoPlaceholder)
{
    for (int i = 0; i < 12; ++i)
        add(i, "v" + std::to_string(i), "2");
    add(12, "other", "1");
    EXPECT_EQ(1, kvtask_sort_by(2));
    EXPECT_EQ(range(0, 12), orders(visible()));
}

// With no tiles to filter, filter 1 reports 0 and adds no placeholders, unlike a filter that finds
// no match among existing tiles. Filter 0 reports 1 even here.
TEST_F(Registry, FilterOnEmptyRegistry)
{
    EXPECT_EQ(0, kvtask_sort_by(1));
    EXPECT_EQ(1, kvtask_sort_by(0));
    EXPECT_EQ(0, kvtask_count(false));
}

// Rotating forward by n moves the first n tiles to the end, and backward undoes it. A page switch
// instead looks for the tile of order (page - 1) * 12 and rotates the list until that tile is in
// front.
TEST_F(Registry, RotationAndPages)
{
    add_range(0, 24);
    kvtask_switch("forward", 12);
    EXPECT_EQ(12, kvtask_first_order());
    kvtask_switch("backward", 12);
    EXPECT_EQ(0, kvtask_first_order());
    kvtask_switch("backward", 12);
    EXPECT_EQ(12, kvtask_first_order()) << "backward 12 on 24 tasks shows the other page";
    kvtask_switch("backward", 1);
    EXPECT_EQ(11, kvtask_first_order());
    // An unknown direction leaves the list as it is.
    kvtask_switch("sideways", 3);
    EXPECT_EQ(11, kvtask_first_order());

    // A huge amount rotates by the remainder, at once.
    kvtask_sort_by(0);
    kvtask_switch("forward", INT_MAX);
    // INT_MAX % 24 is 7, so tile 7 comes to the front. Going back by the same amount uses the same
    // remainder and ends at tile 0.
    EXPECT_EQ(INT_MAX % 24, kvtask_first_order());
    kvtask_switch("backward", INT_MAX);
    EXPECT_EQ(0, kvtask_first_order());
    // A negative amount does nothing; it is not taken as a rotation the other way.
    kvtask_switch("forward", -5);
    EXPECT_EQ(0, kvtask_first_order());

    EXPECT_EQ(1, kvtask_switch2page(2));
    EXPECT_EQ(12, kvtask_first_order());
    std::vector<int> now = orders(visible());
    // None of these four calls finds a target: pages 0 and -3 are below the first page, and page 3
    // would need order 24 while the last tile has order 23. The list must stay as page 2 left it.
    kvtask_switch2page(0);
    kvtask_switch2page(-3);
    kvtask_switch2page(INT_MAX);  // (page - 1) * 12 does not overflow; no such order
    kvtask_switch2page(3);
    EXPECT_EQ(now, orders(visible()));
    kvtask_switch2page(1);
    EXPECT_EQ(range(0, 24), orders(visible()));
}

// The filter leaves tile 5 and eleven placeholders, of orders 73 to 83. Page 2 looks for order 12,
// which is not among them, so the list must not turn.
TEST_F(Registry, PageOnFilteredListWithoutTarget)
{
    add_range(0, 24);
    // Only tile 5 is video.
    kvtask_remove_by_order(5);
    add(5, "video", "1");
    kvtask_sort_by(1);
    std::vector<int> before = orders(visible());
    kvtask_switch2page(2);
    EXPECT_EQ(before, orders(visible()));
}

TEST_F(Registry, OneTaskAndEmptyRotation)
{
    // Rotating an empty list still reports 1.
    EXPECT_EQ(1, kvtask_switch("forward", 12));  // empty: no task
    add(4, "only");
    kvtask_switch("forward", 7);
    kvtask_switch("backward", 3);
    // Page 1 looks for order 0, but the only tile has order 4, so the list stays put.
    kvtask_switch2page(1);
    EXPECT_EQ((std::vector<std::string>{"only"}), names(visible()));
}

// Removal returns 0 when the list is empty, but 1 for an order that no tile has. It changes the
// visible list alone; the snapshot keeps the tile, and filter 0 restores it.
TEST_F(Registry, RemovalAndItsReturn)
{
    EXPECT_EQ(0, kvtask_remove_by_order(3)) << "empty list";
    add_range(0, 5);
    EXPECT_EQ(1, kvtask_remove_by_order(42));
    EXPECT_EQ(range(0, 5), orders(visible()));
    EXPECT_EQ(1, kvtask_remove_by_order(2));
    EXPECT_EQ((std::vector<int>{0, 1, 3, 4}), orders(visible()));
    kvtask_sort_by(0);
    EXPECT_EQ(range(0, 5), orders(visible())) << "the snapshot brings it back";
}

TEST_F(Registry, SnapshotRules)
{
    add_range(0, 3);
    add(73, "late-placeholder");
    EXPECT_EQ(range(0, 3), orders(snapshot())) << "orders above 72 leave the snapshot";
    // Order 72 is the highest that renews the snapshot. The renewal copies the whole visible list,
    // so the tile of order 73, left out a moment ago, now comes in with it.
    add(72, "last-real");
    EXPECT_EQ((std::vector<int>{0, 1, 2, 72, 73}), orders(snapshot()));

    // The hidden list never touches the snapshot.
    kvtask_invisible_register(0, "h", "", "", "", "", "", "", "");
    EXPECT_EQ(5u, names(snapshot()).size());
}

// A registration while a filter is applied shows the new tile in the
// filtered list and keeps every tile the filter hides: the snapshot gains
// the new tile instead of becoming the filtered list.
TEST_F(Registry, RegistrationWhileFilteredKeepsTheHiddenTiles)
{
    struct Case {
        const char *what;
        int filter;
        int order;
        const char *sort;
        std::vector<std::string> filtered;  // the visible list right after the add
        std::vector<std::string> all;       // after filter 0
    } cases[] = {
        {"filter matching nothing",
         13,
         3,
         "",
         {"new", "empty_0", "empty_1", "empty_2", "empty_3", "empty_4", "empty_5", "empty_6",
          "empty_7", "empty_8", "empty_9", "empty_10", "empty_11"},
         {"a", "b", "new", "c"}},
        {"video filter, new video tile",
         1,
         1,
         "1",
         {"a", "new", "c", "empty_0", "empty_1", "empty_2", "empty_3", "empty_4", "empty_5",
          "empty_6", "empty_7", "empty_8", "empty_9"},
         {"a", "new", "b", "c"}},
        {"placeholder order leaves the snapshot",
         1,
         80,
         "1",
         {"a", "c", "empty_0", "empty_1", "empty_2", "empty_3", "empty_4", "empty_5", "empty_6",
          "empty_7", "new", "empty_8", "empty_9"},
         {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        // All cases run inside one test, so the fixture's clearing doesn't separate them.
        kvtask_registry_clear();
        add(0, "a", "1");
        add(2, "b", "2");
        add(4, "c", "1");
        // Filter 13 matches nothing and leaves twelve placeholders; filter 1 leaves "a", "c" and
        // ten. The new tile joins them and no placeholder makes room, so each filtered list has 13
        // entries.
        kvtask_sort_by(c.filter);
        EXPECT_EQ(1, add(c.order, "new", c.sort)) << c.what;
        // In the third case order 80 equals that of empty_7 (73 + 7), and a tie goes after, which
        // puts "new" between empty_7 and empty_8.
        EXPECT_EQ(c.filtered, names(visible())) << c.what;
        // "b" is not in the visible list under either filter, so the duplicate check has to look
        // at the snapshot too.
        EXPECT_EQ(0, add(9, "b")) << c.what << ": a hidden tile's name stays taken";
        EXPECT_EQ(1, kvtask_sort_by(0));
        EXPECT_EQ(c.all, names(visible())) << c.what;
        kvtask_sort_by(2);
        EXPECT_EQ("b", visible().front().name) << c.what << ": the next filter still finds it";
    }
}

// The reply columns are built once per change and equal a fresh build.
TEST_F(Registry, ColumnsAreKeptUntilTheRegistryChanges)
{
    add_range(0, 3);
    KvTaskRegistry &r = kvtask_registry();
    KvTaskColumns first = r.list_reply(false);
    // Read after the first reply, so that the build made for that reply is already counted.
    int builds = r.columns_builds();
    EXPECT_EQ(first, r.list_reply(false));
    EXPECT_EQ(builds, r.columns_builds()) << "no change, no rebuild";

    // The changes build on each other, so their sequence matters: the page switch undoes the
    // rotation, the removal takes away the tile just registered, and filter 5 matches nothing,
    // which brings empty_0 to the front.
    struct Change {
        const char *what;
        void (*apply)();
        std::string first_name;
    } changes[] = {
        {"rotation", [] { kvtask_switch("forward", 1); }, "t1"},
        {"page", [] { kvtask_switch2page(1); }, "t0"},
        {"registration", [] { add(-1, "minus"); }, "minus"},
        {"removal", [] { kvtask_remove_by_order(-1); }, "t0"},
        {"filter", [] { kvtask_sort_by(5); }, "empty_0"},
    };
    for (const Change &c : changes) {
        c.apply();
        KvTaskColumns cols = r.list_reply(false);
        // The line end is part of the comparison, so a longer name that only begins with the
        // expected one does not pass.
        EXPECT_EQ(c.first_name + "\n", cols[1].substr(0, c.first_name.size() + 1)) << c.what;
        EXPECT_EQ((int)r.visible().size(), (int)lines(cols[1]).size()) << c.what;
    }
}

// Texts that are not valid UTF-8 are cleaned once, at registration; the
// reply equals cleaning the whole column at once, byte for byte.
TEST_F(Registry, ColumnsAreValidUtf8)
{
    // The names are one valid text, an impossible byte, a three-byte sequence cut after two bytes,
    // and a lone lead byte. Each bad byte becomes one '?', so "cut" gets two. The lone lead byte
    // must not swallow the line end that follows it in the column.
    const char *names[] = {"caf\xc3\xa9", "bad\xff", "cut\xe2\x82", "\xc3", "plain"};
    int order = 0;
    for (const char *n : names)
        ASSERT_EQ(1, kvtask_register(order++, n, "\xfe", "", "x\x80y", "", "", "", ""));
    std::string raw_names;
    for (const char *n : names)
        raw_names += std::string(n) + "\n";
    std::string cols[KVTASK_COLUMNS];
    kvtask_list_reply(false, cols);
    EXPECT_EQ(kv_utf8_clean(raw_names), cols[1]);
    EXPECT_EQ("caf\xc3\xa9\nbad?\ncut??\n?\nplain\n", cols[1]);
    EXPECT_EQ("?\n?\n?\n?\n?\n", cols[2]);
    EXPECT_EQ("NONE\nNONE\nNONE\nNONE\nNONE\n", cols[3]);
    for (const std::string &c : cols)
        EXPECT_TRUE(kv_utf8_valid(c.c_str()));
    std::string envi, exec;
    // The lookup takes the raw name, since cleaning affects the reply columns and not the stored
    // texts.
    ASSERT_TRUE(kvtask_lookup_environment(false, "bad\xff", &envi, &exec));
    EXPECT_EQ("x\x80y", exec) << "the starter gets the text as registered";
}

TEST_F(Registry, RepliesOfAnEmptyRegistry)
{
    std::string cols[9];
    kvtask_list_reply(false, cols);
    for (const std::string &c : cols)
        EXPECT_EQ("", c);
    kvtask_list_reply(true, cols);
    for (const std::string &c : cols)
        EXPECT_EQ("", c);
    EXPECT_EQ("", kvtask_names_reply());
    // -1 stands for "no task".
    EXPECT_EQ(-1, kvtask_first_order());
    EXPECT_EQ(0, kvtask_count(false));
    EXPECT_EQ(0, kvtask_count(true));
}

TEST_F(Registry, ColumnsWriteNoneAndCutTheOrder)
{
    kvtask_register(1, "a", "i1", "/e1", "x1", "d1", "c1", "q1", "1");
    kvtask_register(12345, "b", "i2", "", "x2", "", "", "", "");
    kvtask_register(-7, "c", "", "", "", "", "", "", "");
    std::string cols[9];
    kvtask_list_reply(false, cols);
    // The order column holds at most four characters, so 12345 is written as 1234. Sorting uses
    // the full number. An empty text in another column becomes NONE, which keeps its row in place.
    EXPECT_EQ("-7\n1\n1234\n", cols[0]);
    EXPECT_EQ("c\na\nb\n", cols[1]);
    EXPECT_EQ((std::vector<std::string>{"NONE", "/e1", "NONE"}), lines(cols[3]));
    EXPECT_EQ((std::vector<std::string>{"NONE", "1", "NONE"}), lines(cols[8]));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(3u, lines(cols[i]).size()) << "column " << i;

    kvtask_invisible_register(0, "h0", "", "/e", "", "", "", "", "");
    kvtask_invisible_register(1, "h1", "", "", "", "", "", "", "");
    kvtask_list_reply(true, cols);
    EXPECT_EQ((std::vector<std::string>{"/e", "NONE"}), lines(cols[3]));
}

TEST_F(Registry, NamesAreTheFirstTwelve)
{
    // Two tiles more than the reply can hold. After the rotation by 12 the reply starts at t12, so
    // it follows the current list and not the order numbers.
    add_range(0, 14);
    std::vector<std::string> got = lines(kvtask_names_reply());
    ASSERT_EQ(12u, got.size());
    EXPECT_EQ("t0", got.front());
    EXPECT_EQ("t11", got.back());
    kvtask_switch("forward", 12);
    EXPECT_EQ("t12", lines(kvtask_names_reply()).front());
}

// The tile's name must be a prefix of the searched text, ignoring case: "XBMC" is found for "xbmc
// --fullscreen", but not for "XBM", which is shorter than the name. Registration, in contrast,
// compares names with case. The visible and the hidden list are searched separately.
TEST_F(Registry, LookupByNamePrefix)
{
    add(0, "XBMC", "", "/xbmc/env");
    kvtask_invisible_register(0, "kvplayer", "", "/kvp/env", "play", "", "", "", "");
    std::string envi, exec;
    EXPECT_TRUE(kvtask_lookup_environment(false, "xbmc --fullscreen", &envi, &exec));
    EXPECT_EQ("/xbmc/env", envi);
    EXPECT_EQ("exec", exec);
    EXPECT_FALSE(kvtask_lookup_environment(false, "XBM", &envi, &exec));
    // A miss clears the output, so the path from the lookup before does not linger.
    EXPECT_EQ("", envi);
    EXPECT_FALSE(kvtask_lookup_environment(false, "kvplayer", &envi, &exec));
    EXPECT_TRUE(kvtask_lookup_environment(true, "kvplayer", &envi, &exec));
    EXPECT_EQ("/kvp/env", envi);
}

}  // namespace
