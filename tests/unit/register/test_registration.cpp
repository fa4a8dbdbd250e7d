// Whole registration runs against an in-memory kvwm: scan order, orders
// from the tile-order file, placeholders, pruning, hidden tiles and the
// cases where kvwm does not answer.
#include "kvtask/register/registration.h"
#include "kvtask/register/tile_icon.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <set>

namespace {

// kvwm's registry as kvregister sees it.
struct FakeKvwm {
    // While this is false, every add returns KV_CALL_NO_REPLY before storing anything and the
    // count call reports failure, so both lists stay empty.
    bool answers = true;
    std::set<std::string> silent_for;  // names whose registration gets no reply
    std::vector<KvTaskFields> visible, hidden;

    // Silence is checked before duplicates, so a silent name is never stored and never refused.
    // Names are unique within one list only; the same name could stand in both visible and hidden.
    KvCallResult add(std::vector<KvTaskFields> *list, const KvTaskFields &f)
    {
        if (!answers || silent_for.count(f.name))
            return KV_CALL_NO_REPLY;
        for (const KvTaskFields &t : *list)
            if (t.name == f.name)
                return KV_CALL_REFUSED;
        list->push_back(f);
        return KV_CALL_ACCEPTED;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const KvTaskFields &t : visible)
            n.push_back(t.name);
        return n;
    }
    // Orders start at 0, so -1 can only mean that the name is not in the visible list. Hidden
    // tiles are not searched.
    int order_of(const std::string &name) const
    {
        for (const KvTaskFields &t : visible)
            if (t.name == name)
                return t.order;
        return -1;
    }
};

class Registration : public TempDirTest {
protected:
    void SetUp() override
    {
        // The base class creates the temporary folder that path() builds on, so it has to run
        // first.
        TempDirTest::SetUp();
        root = path("Stallhouse");
        // write_text() does not create folders, so the tests that store an order file depend on
        // app_conf being there.
        make_dirs(root + "/kvlumbra/etc/app_conf");
        make_dirs(root + "/kvlumbra/server/image");
    }

    // Runs one registration and returns its restart flag.
    int register_all(FakeKvwm *kvwm)
    {
        // Counters and callbacks start afresh on each call, while the files under root stay. A
        // second call in one test therefore starts from the order file the first one left.
        run = KvRegisterRun();
        run.paths = kv_register_paths(root);
        // The count is written even when kvwm is set not to answer; the return value alone tells
        // the caller whether it may be used.
        run.kvwm.num = [kvwm](int *n) {
            *n = (int)kvwm->visible.size();
            return kvwm->answers;
        };
        // The int argument is ignored. The position a test checks is the order field inside the
        // stored tile.
        run.kvwm.add = [kvwm](const KvTaskFields &f, int) { return kvwm->add(&kvwm->visible, f); };
        run.kvwm.invisible_add = [kvwm](const KvTaskFields &f) {
            return kvwm->add(&kvwm->hidden, f);
        };
        icons.clear();
        // Only the path is recorded, in call order, so no picture file has to exist. The list was
        // cleared just before and describes the latest run alone.
        run.make_icon = [this](const std::string &p) { icons.push_back(p); };
        return kv_register_all(&run);
    }

    // Writes a descriptor into <root>/<pkg>/kvlumbra/<file>.
    std::string descriptor(const std::string &pkg, const std::string &file, const std::string &name,
                           const std::string &show = "\"true\"", const std::string &extra = "")
    {
        std::string dir = root + "/" + pkg + "/kvlumbra";
        make_dirs(dir);
        // show goes in as raw JSON: "\"true\"" gives a string, while "false" gives a bare boolean.
        // extra follows it and must begin with a comma; it may repeat a key that was already
        // written. The icon path names a file that is not created.
        write_text(dir + "/" + file, "{\"app\": {\"name\": \"" + name + "\", \"icon\": \"" + dir +
                                         "/" + name + ".png\", \"exec\": \"run " + name +
                                         "\", \"desc\": \"d\", \"show\": " + show + extra + "}}\n");
        return dir + "/" + file;
    }

    std::string order_path() const { return root + "/kvlumbra/etc/app_conf/app_order"; }
    // A missing file and an empty one both read as "", so a test that must tell them apart uses
    // file_exists().
    std::string order_file() const { return read_text(order_path()); }

    std::string root;
    KvRegisterRun run;
    std::vector<std::string> icons;
};

// Both ends are included: 5 to 11 gives seven names, and a start beyond the end gives none.
std::vector<std::string> placeholders(int from, int to)
{
    std::vector<std::string> v;
    for (int i = from; i <= to; i++)
        v.push_back("Unpin-" + std::to_string(i));
    return v;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Registration, PackagesInByteOrderOwnTilesLastThenPlaceholders)
{
    // Written in reverse, so finding Beta1 before Beta2 shows that a.json and b.json were sorted
    // by file name and not taken in order of creation.
    descriptor("beta", "b.json", "Beta2");
    descriptor("beta", "a.json", "Beta1");
    descriptor("alpha", "x.json", "alpha");
    descriptor("Zeta", "z.json", "Zeta");  // 'Z' sorts before 'a'
    // The extra text adds a second "exec" key. The address in the expected order line comes from
    // this one, so the later key has to win.
    descriptor("kvlumbra", "web_News.json", "web_News", "\"true\"",
               ", \"exec\": \"chromium-browser http://n.example --window-size=1,1\"");
    descriptor("gamma", "app.JSON", "Upper");      // extension is case-sensitive
    make_dirs(root + "/gamma/kvlumbra/dir.json");  // a folder is not a descriptor
    descriptor("gamma", "notes.txt", "Text");
    make_dirs(root + "/gamma/kvlumbra/deeper");
    descriptor("gamma/kvlumbra/deeper", "d.json", "Deep");  // sub-folders are not searched

    FakeKvwm kvwm;
    EXPECT_EQ(register_all(&kvwm), 0);
    std::vector<std::string> tiles = {"Zeta", "alpha", "Beta1", "Beta2", "web_News"};
    // Five tiles leave seven places on a page of twelve. Placeholders are numbered by the position
    // they fill, hence 5 to 11 and not 0 to 6.
    EXPECT_EQ(kvwm.names(), concat(tiles, placeholders(5, 11)));
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(kvwm.visible[i].order, i);
    EXPECT_EQ(order_file(), "* Zeta\n* alpha\n* Beta1\n* Beta2\nhttp://n.example web_News\n");
    // Placeholders count as registered too: 5 tiles + 7 placeholders = 12.
    EXPECT_EQ(run.register_num, 12);

    // Every visible tile and every placeholder got its picture made.
    EXPECT_EQ(icons.size(), 12u);
    EXPECT_EQ(icons[0], root + "/Zeta/kvlumbra/Zeta.png");
    EXPECT_EQ(icons[5], root + "/kvlumbra/server/image/add.png");
    const KvTaskFields &unpin = kvwm.visible[5];
    EXPECT_EQ(unpin.icon, root + "/kvlumbra/server/image/add.png");
    EXPECT_EQ(unpin.desc, "You can add korvane pkg into the kvlumbra.");
    EXPECT_EQ(unpin.exec, "");
}

TEST_F(Registration, NothingInstalledGivesOnePageOfPlaceholders)
{
    FakeKvwm kvwm;
    EXPECT_EQ(register_all(&kvwm), 0);
    EXPECT_EQ(kvwm.names(), placeholders(0, 11));
    EXPECT_EQ(kvwm.visible[11].order, 11);
    EXPECT_FALSE(file_exists(order_path()));  // placeholders have no order lines
}

TEST_F(Registration, WholePagesGetNoPlaceholders)
{
    // Starting at 10 keeps every number at two digits, so byte order equals number order and T21
    // comes last. With t2 and t10, t10 would sort first.
    for (int i = 0; i < 12; i++)
        descriptor("pkg", "t" + std::to_string(10 + i) + ".json", "T" + std::to_string(10 + i));
    FakeKvwm kvwm;
    register_all(&kvwm);
    // Twelve tiles fill the page exactly; a further page made only of placeholders must not be
    // started.
    EXPECT_EQ(kvwm.visible.size(), 12u);
    EXPECT_EQ(kvwm.visible.back().name, "T21");
}

TEST_F(Registration, StoredOrderIsUsedAndStaleLinesDropped)
{
    descriptor("a", "a.json", "A");
    descriptor("b", "b.json", "B");
    descriptor("c", "c.json", "New");
    // web_X has no descriptor, yet its line survives: lines that begin with an address are not
    // matched against the registered tiles.
    write_text(order_path(), "* B\n* Gone\nhttp://x web_X\n* A\n");
    FakeKvwm kvwm;
    // Orders are positions in the file as it was read: B 0, Gone 1, web_X 2, A 3, then New
    // appended at 4. Dropping Gone afterwards leaves A at position 2, so the orders kvwm holds no
    // longer match the file and the flag is 1.
    EXPECT_EQ(register_all(&kvwm), 1);  // "Gone" stood among the first 72
    EXPECT_EQ(kvwm.order_of("B"), 0);
    EXPECT_EQ(kvwm.order_of("A"), 3);
    EXPECT_EQ(kvwm.order_of("New"), 4);
    EXPECT_EQ(order_file(), "* B\nhttp://x web_X\n* A\n* New\n");
}

TEST_F(Registration, KeptOrderNeedsNoRestart)
{
    descriptor("a", "a.json", "A");
    descriptor("b", "b.json", "B");
    // The bookmark line occupies position 0 without a tile behind it. No line is removed, so the
    // file stays byte for byte the same and the flag stays 0.
    write_text(order_path(), "http://x web_X\n* B\n* A\n");
    FakeKvwm kvwm;
    EXPECT_EQ(register_all(&kvwm), 0);
    EXPECT_EQ(order_file(), "http://x web_X\n* B\n* A\n");
}

TEST_F(Registration, UnreachableKvwmKeepsTheOrder)
{
    descriptor("a", "a.json", "A");
    // Gone and B have no descriptor and would normally be pruned. With no reply at all nothing is
    // known about any tile, and pruning then would cost the user the stored order.
    const std::string stored = "* A\n* Gone\n* B\n";
    write_text(order_path(), stored);
    FakeKvwm kvwm;
    kvwm.answers = false;
    EXPECT_EQ(register_all(&kvwm), 0);
    EXPECT_EQ(order_file(), stored);
    EXPECT_TRUE(kvwm.visible.empty());
}

TEST_F(Registration, TileWithoutReplyKeepsItsLine)
{
    descriptor("a", "a.json", "A");
    descriptor("b", "b.json", "B");
    write_text(order_path(), "* A\n* B\n* Gone\n");
    FakeKvwm kvwm;
    // kvwm answers for everything but B. Silence about B is no proof that it is gone, so its line
    // stays, while Gone, which no descriptor names, is dropped from position 2 and sets the flag.
    kvwm.silent_for = {"B"};
    EXPECT_EQ(register_all(&kvwm), 1);
    EXPECT_EQ(order_file(), "* A\n* B\n");
}

TEST_F(Registration, OverTheLimitKeepsLinesWithoutRestart)
{
    std::string stored;
    for (int i = 0; i < 75; i++) {
        char name[8];
        // The zero padding makes byte order equal number order, so t00 to t71 are the first 72 and
        // t72 to t74 fall over the limit.
        snprintf(name, sizeof name, "t%02d", i);
        descriptor("pkg", std::string(name) + ".json", name);
        stored += std::string("* ") + name + "\n";
    }
    write_text(order_path(), stored);
    FakeKvwm kvwm;
    EXPECT_EQ(register_all(&kvwm), 0);
    EXPECT_EQ(kvwm.visible.size(), 72u);
    EXPECT_EQ(kvwm.order_of("t71"), 71);
    EXPECT_EQ(kvwm.order_of("t72"), -1);
    // The three tiles over the limit are installed but not registered. Their lines must stay, or
    // they would lose their place for a later run.
    EXPECT_EQ(order_file(), stored);

    // A stale line behind the first 72 is dropped without a restart ...
    write_text(order_path(), stored + "* Gone\n");
    // A new registry is needed because the first one still holds 72 names and would refuse each of
    // them as a duplicate.
    FakeKvwm again;
    EXPECT_EQ(register_all(&again), 0);
    EXPECT_EQ(order_file(), stored);

    // ... one among them moves registered orders: restart.
    write_text(order_path(), "* Gone\n" + stored);
    // Gone takes position 0, so t00 is given 1 in this run but stands at 0 in the pruned file.
    FakeKvwm third;
    EXPECT_EQ(register_all(&third), 1);
    EXPECT_EQ(order_file(), stored);
}

TEST_F(Registration, HiddenTilesGoToTheHiddenListAndLoseTheirLine)
{
    descriptor("a", "a.json", "A");
    descriptor("h", "h.json", "H", "false", ", \"ctrl\": \"hc\"");
    descriptor("i", "i.json", "I", "\"TRUE\"");
    write_text(order_path(), "* H\n* A\n");
    FakeKvwm kvwm;
    register_all(&kvwm);
    // This has to be an ASSERT, since the lines below index the list. Hidden tiles have their own
    // orders counted from 0, independent of the visible ones.
    ASSERT_EQ(kvwm.hidden.size(), 2u);
    EXPECT_EQ(kvwm.hidden[0].name, "H");
    EXPECT_EQ(kvwm.hidden[0].order, 0);
    EXPECT_EQ(kvwm.hidden[0].ctrl, "hc");
    EXPECT_EQ(kvwm.hidden[1].name, "I");
    EXPECT_EQ(kvwm.hidden[1].order, 1);
    EXPECT_EQ(run.invisible_register_num, 2);
    EXPECT_EQ(order_file(), "* A\n");
    EXPECT_EQ(kvwm.order_of("A"), 0);  // the hidden tile's line went first
    EXPECT_EQ(std::count(icons.begin(), icons.end(), root + "/h/kvlumbra/H.png"), 0);

    // Shown again later: appended at the end.
    descriptor("h", "h.json", "H");
    FakeKvwm later;
    register_all(&later);
    EXPECT_EQ(order_file(), "* A\n* H\n");
}

TEST_F(Registration, HideSettingsApplyInTheSameRun)
{
    std::string dir = root + "/web-browser/kvlumbra";
    make_dirs(dir);
    // The descriptor itself asks to be shown, so only the line in the hidding file can put the
    // tile on the hidden list. That setting must take effect before the tile is registered, or the
    // change would show one run late.
    write_text(dir + "/chromium.json",
               "{\"app\":{\"name\":\"Chromium\",\"icon\":\"/"
               "i\",\"exec\":\"c\",\"desc\":\"d\",\"show\":\"true\",\"sort\":\"2\"}}");
    write_text(root + "/kvlumbra/etc/app_conf/hidding", "hidding_chromium 1\n");
    write_text(order_path(), "* Chromium\n");
    FakeKvwm kvwm;
    register_all(&kvwm);
    ASSERT_EQ(kvwm.hidden.size(), 1u);
    EXPECT_EQ(kvwm.hidden[0].name, "Chromium");
    EXPECT_EQ(kvwm.hidden[0].sort, "2");  // the rest of the descriptor is intact
    EXPECT_EQ(order_file(), "");
}

TEST_F(Registration, BookmarkInStarFormIsConvertedOnceWithMatchingOrders)
{
    descriptor("b", "b.json", "B");
    descriptor("c", "c.json", "C");
    descriptor("kvlumbra", "web_News.json", "web_News", "\"true\"",
               ", \"exec\": \"chromium-browser http://n.example --window-size=1,1\"");
    write_text(order_path(), "* web_News\n* B\n* C\n");
    FakeKvwm kvwm;
    // The star line is replaced by an address line at the end, which moves B and C up to 0 and 1.
    // This happens before orders are handed out, so kvwm and the file agree and no restart is
    // needed.
    EXPECT_EQ(register_all(&kvwm), 0);
    EXPECT_EQ(order_file(), "* B\n* C\nhttp://n.example web_News\n");
    EXPECT_EQ(kvwm.order_of("B"), 0);
    EXPECT_EQ(kvwm.order_of("C"), 1);
    EXPECT_EQ(kvwm.order_of("web_News"), 2);

    // The second run finds the address form already in place and must neither move it nor add
    // another line.
    FakeKvwm again;
    register_all(&again);
    EXPECT_EQ(order_file(), "* B\n* C\nhttp://n.example web_News\n");
    EXPECT_EQ(again.order_of("web_News"), 2);
}

TEST_F(Registration, DuplicateNameIsRefusedButKeepsTheLine)
{
    descriptor("a", "a.json", "Same");
    descriptor("b", "b.json", "Same");
    write_text(order_path(), "* Same\n");
    FakeKvwm kvwm;
    // One of the two tiles is accepted and the other is not, and acceptance decides the fate of
    // the shared line. The unregistered one takes no place: 1 tile + 11 placeholders = 12.
    EXPECT_EQ(register_all(&kvwm), 0);
    EXPECT_EQ(order_file(), "* Same\n");
    EXPECT_EQ(kvwm.visible.size(), 12u);
}

// The order line "* <name>" is two bytes longer than the name and readers
// cut lines at 2047 characters: a name whose line would not fit is refused
// with a message, one that fits keeps its line over two runs, and kvwm is
// never restarted.
TEST_F(Registration, NameLengthsAgainstTheOrderLine)
{
    // 2045 + 2 = 2047 just fits; 2046 + 2 = 2048 is one too many.
    const struct {
        size_t length;
        bool registered;
    } cases[] = {{2045, true}, {2046, false}, {2047, false}};
    const std::string base = root;
    for (const auto &c : cases) {
        // Each length gets its own tree so that descriptors and order files do not mix. It is
        // built from the saved base because root itself is overwritten here and would nest deeper
        // with each case.
        root = base + "/" + std::to_string(c.length);
        make_dirs(root + "/kvlumbra/etc/app_conf");
        const std::string name(c.length, 'n');
        const std::string dir = root + "/long/kvlumbra";
        make_dirs(dir);
        write_text(dir + "/long.json", "{\"app\": {\"name\": \"" + name +
                                           "\", \"icon\": \"/i.png\", \"exec\": \"run\", "
                                           "\"desc\": \"d\", \"show\": \"true\"}}\n");
        descriptor("other", "o.json", "Other");
        write_text(order_path(), "* Other\n");
        const std::string want_order = c.registered ? "* Other\n* " + name + "\n" : "* Other\n";

        // The second run reads back the line the first one wrote. If it were cut on reading, it
        // would no longer match the tile's name and the order file would change.
        for (int pass = 1; pass <= 2; pass++) {
            SCOPED_TRACE("name of " + std::to_string(c.length) + " bytes, run " +
                         std::to_string(pass));
            FakeKvwm kvwm;
            // Only one stdout capture may be active at a time, so it has to be fetched before the
            // next pass starts another.
            testing::internal::CaptureStdout();
            EXPECT_EQ(register_all(&kvwm), 0);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(order_file(), want_order);
            EXPECT_EQ(kvwm.order_of("Other"), 0);
            EXPECT_EQ(kvwm.order_of(name), c.registered ? 1 : -1);
            // Both sides are truth values: the message must appear for a refused name and must be
            // absent for an accepted one.
            EXPECT_EQ(out.find("file(" + dir + "/long.json): name too long") != std::string::npos,
                      !c.registered);
            EXPECT_EQ(std::count(icons.begin(), icons.end(), "/i.png"), c.registered ? 1 : 0)
                << "no picture is made for a refused tile";
        }
    }
}

TEST_F(Registration, EmptyNameAndSpecialFilesAreSkipped)
{
    const std::string dir = root + "/pkg/kvlumbra";
    descriptor("pkg", "b.json", "Good");
    // a.json sorts before the good b.json, and c.json and d.json after it. Skipping must not end
    // the scan or use up a position, so Good still gets order 0.
    write_text(dir + "/a.json", "{\"app\": {\"name\": \"\", \"icon\": \"/i.png\", "
                                "\"exec\": \"run\", \"desc\": \"d\", \"show\": \"true\"}}\n");
    // Opening a FIFO for reading waits for a writer, and /dev/zero never ends. The file type has
    // to be checked before reading, or the run would hang here.
    ASSERT_EQ(mkfifo((dir + "/c.json").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/d.json").c_str()), 0);
    write_text(order_path(), "* Good\n");
    FakeKvwm kvwm;
    testing::internal::CaptureStdout();
    EXPECT_EQ(register_all(&kvwm), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kvwm.names(), concat({"Good"}, placeholders(1, 11)));
    EXPECT_EQ(order_file(), "* Good\n");
    EXPECT_NE(out.find("file(" + dir + "/a.json): empty name"), std::string::npos) << out;
    EXPECT_NE(out.find("file(" + dir + "/c.json): not a regular file"), std::string::npos) << out;
    EXPECT_NE(out.find("file(" + dir + "/d.json): not a regular file"), std::string::npos) << out;
}

TEST_F(Registration, PictureOverrideByNameIgnoringCase)
{
    std::string over = root + "/kvlumbra/server/image_app";
    make_dirs(over);
    write_text(over + "/myapp.png", "x");
    write_text(over + "/MyApp.png.png", "x");
    write_text(over + "/OTHER.PNG", "x");  // extension must be "png"
    make_dirs(over + "/Other.png");        // folders do not count
    descriptor("m", "m.json", "MyApp");
    descriptor("o", "o.json", "Other");
    FakeKvwm kvwm;
    register_all(&kvwm);
    // Both myapp.png and MyApp.png.png match the tile, and upper-case 'M' sorts before 'm' in
    // bytes.
    EXPECT_EQ(kvwm.visible[0].icon, over + "/MyApp.png.png");  // first in byte order
    // Neither OTHER.PNG nor the folder counts as a match, so the icon from the descriptor stays.
    EXPECT_EQ(kvwm.visible[1].icon, root + "/o/kvlumbra/Other.png");
    EXPECT_EQ(icons[0], over + "/MyApp.png.png");
}

TEST(Pruning, Rules)
{
    const std::map<std::string, KvTileOutcome> list = {{"ok", KV_TILE_ACCEPTED},
                                                       {"silent", KV_TILE_NO_REPLY},
                                                       {"late", KV_TILE_OVER_LIMIT},
                                                       {"refused", KV_TILE_REFUSED}};
    // Three of the eight lines go: the bare "*", the refused tile and the one that is not in the
    // map. Silent and over-limit tiles stay. The first loss is at index 5, among the first 72, so
    // restart is set as well as changed.
    KvPruneResult r = kv_prune_order(
        {"* ok", "* silent", "http://a web_A", "* late", "noblank", "*", "* refused", "* unknown"},
        list);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"* ok", "* silent", "http://a web_A", "* late",
                                                 "noblank"}));
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.restart);

    std::map<std::string, KvTileOutcome> merged;
    // A later refusal must not replace an acceptance; otherwise a second descriptor with the same
    // name would prune the line of the registered tile.
    kv_note_outcome(&merged, "x", KV_TILE_ACCEPTED);
    kv_note_outcome(&merged, "x", KV_TILE_REFUSED);
    EXPECT_EQ(merged["x"], KV_TILE_ACCEPTED);
}

}  // namespace

// A tile picture that is already the screen's cached copy (same size and
// time, as cp -a leaves it) is not copied again; any other is.
TEST_F(Registration, CachedTilePictureIsCopiedOnlyWhenItDiffers)
{
    const std::string p = path("pic.png");
    // This finished picture beside p already has the icon's size. The expected calls below hold
    // nothing but the copy of p itself.
    GdkPixbuf *kept = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, KV_ICON_W, KV_ICON_H);
    gdk_pixbuf_fill(kept, 0x336699ff);
    ASSERT_TRUE(gdk_pixbuf_save(kept, (p + ".png").c_str(), "png", nullptr, nullptr));
    g_object_unref(kept);
    const std::string cache = kv_picture_cache_path(p, 1280, 720);
    write_text(cache, "cached tile picture");
    const struct timespec t[2] = {{1000000, 0}, {1000000, 0}};
    // The time is set after writing, because writing changes it. p gets the same time in each
    // pass.
    ASSERT_EQ(0, utimensat(AT_FDCWD, cache.c_str(), t, 0));

    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "current copy" : "stale copy");
        // The stale text is 13 bytes against 19 in the cache. With equal times, the size alone
        // gives the difference away.
        write_text(p, current ? "cached tile picture" : "older picture");
        ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), t, 0));
        std::vector<std::vector<std::string>> calls;
        KvIconJob job;
        job.path = p;
        job.screen_w = 1280;
        job.screen_h = 720;
        job.retry_ms = 1;
        // The command is recorded and reported as successful, but nothing is copied.
        job.run = [&](const std::vector<std::string> &argv) {
            calls.push_back(argv);
            return 0;
        };
        icon_thread(job);
        std::vector<std::vector<std::string>> want;
        if (!current)
            want.push_back({"/bin/cp", "-a", cache, p});
        EXPECT_EQ(want, calls);
    }
}
