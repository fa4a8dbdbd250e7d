// Tile-order file: line form, web addresses, the order of a visible tile
// and the rewrites.
#include "kvtask/register/app_order.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

// The descriptor's path decides the form of a line. This one lies in a package's own directory and
// gives "* name"; kOwnDesc gives "address name".
const std::string kPkgDesc = "/usr/local/Stallhouse/news/kvlumbra/news.json";
const std::string kOwnDesc = "/usr/local/Stallhouse/kvlumbra/kvlumbra/web_News.json";
const std::string kChromiumExec = "chromium-browser http://news.example/ --window-size=1280,720";

// Only the first blank separates, so a name may hold blanks itself. A line without one is all
// first part and has an empty name.
TEST(OrderLine, SplitAtFirstBlank)
{
    EXPECT_EQ(kv_order_split("* My App").first, "*");
    EXPECT_EQ(kv_order_split("* My App").name, "My App");
    EXPECT_EQ(kv_order_split("http://a web_A b").name, "web_A b");
    EXPECT_EQ(kv_order_split("noblank").first, "noblank");
    EXPECT_EQ(kv_order_split("noblank").name, "");
    EXPECT_TRUE(kv_order_is_app_line("* x"));
    EXPECT_FALSE(kv_order_is_app_line("http://x web_x"));
}

TEST(OrderLine, WebAddressFromExec)
{
    const std::pair<std::string, std::string> cases[] = {
        {kChromiumExec, "http://news.example/"},
        {"env X=1 chromium-browser https://a.b/c?d=e --window-size=1920,1080 --kiosk",
         "https://a.b/c?d=e"},
        // an address that would hold a blank is refused
        {"chromium-browser  https://a.b/ --window-size=1920,1080", ""},
        {"chromium-browser http://no-size", ""},
        {"--window-size=1 chromium-browser http://x", ""},
        {"su -c \"sh /usr/local/Stallhouse/firefox/run_firefox.sh 'http://ff.example/?q=1' \" root",
         "http://ff.example/?q=1"},
        {"su -c \"sh /usr/local/Stallhouse/firefox/run_firefox.sh 'it'\\\\''s' \" root", "it's"},
        {"su -c \"sh /usr/local/Stallhouse/firefox/run_firefox.sh 'a\\$b\\`c' \" root", "a$b`c"},
        {"/usr/bin/someapp --start", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kv_order_web_address(c.first), c.second) << c.first;
    }
}

TEST(OrderLine, FormFollowsDescriptorPath)
{
    EXPECT_FALSE(kv_order_uses_web_form(kPkgDesc));
    EXPECT_TRUE(kv_order_uses_web_form(kOwnDesc));
    EXPECT_TRUE(kv_order_uses_web_form("/opt/elsewhere/x.json"));
    // The directory name has to match in full: "StallhouseX" merely starts like it and counts as a
    // path elsewhere, which gets the web form.
    EXPECT_TRUE(kv_order_uses_web_form("/usr/local/StallhouseX/p/kvlumbra/x.json"));
    EXPECT_FALSE(kv_order_uses_web_form("/usr/local/Stallhouse/kvlumbra/other/x.json"));

    EXPECT_EQ(kv_order_format_line("My App", kPkgDesc, "run"), "* My App");
    EXPECT_EQ(kv_order_format_line("web_News", kOwnDesc, kChromiumExec),
              "http://news.example/ web_News");
    // No address in the exec line: still a web line, never "*", no blank.
    EXPECT_EQ(kv_order_format_line("web_X", kOwnDesc, "/bin/true"), "- web_X");
}

// Each test has its own directory and a fresh KvAppOrder. That object carries state from one call
// to the next, such as first_create, so the calls within one test act like a single registration
// run.
class OrderFile : public TempDirTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the order file lies in its directory.
        TempDirTest::SetUp();
        order.path = path("app_order");
    }
    // Returns the tile's order, which is its line index counted from 0. name_order is the caller's
    // own count and matters only in a run that found no file.
    int order_of(const std::string &name, int name_order = 0, const std::string &desc = kPkgDesc,
                 const std::string &exec = "run")
    {
        return register_app_order(&order, name_order, name.c_str(), desc.c_str(), exec.c_str());
    }
    std::string file() { return read_text(order.path); }
    KvAppOrder order;
};

TEST_F(OrderFile, MissingFileIsCreatedInScanOrder)
{
    EXPECT_EQ(order_of("Alpha", 0), 0);
    // The first call sets this flag, and it stays set for the run: later calls return name_order
    // and append without searching.
    EXPECT_EQ(order.first_create, 1);
    EXPECT_EQ(order_of("Beta", 1), 1);
    // The whole run appends, even a name already present, and uses the count.
    EXPECT_EQ(order_of("web_News", 2, kOwnDesc, kChromiumExec), 2);
    EXPECT_EQ(file(), "* Alpha\n* Beta\nhttp://news.example/ web_News\n");
}

TEST_F(OrderFile, ExistingLinesGiveOrdersAndNewTilesAreAppended)
{
    write_text(order.path, "* Alpha\n* Beta\n* My App\nhttp://x web_X\n");
    EXPECT_EQ(order_of("Beta"), 1);
    EXPECT_EQ(order_of("My App"), 2);
    EXPECT_EQ(order_of("web_X", 0, kOwnDesc, kChromiumExec), 3);
    // The file existed, so the count of 7 is ignored and the new tile gets the index of its
    // appended line, 4.
    EXPECT_EQ(order_of("Gamma", 7), 4);
    EXPECT_EQ(order_of("beta"), 5);  // names compare with case
    EXPECT_EQ(order.first_create, 0);
    EXPECT_EQ(file(), "* Alpha\n* Beta\n* My App\nhttp://x web_X\n* Gamma\n* beta\n");
}

TEST_F(OrderFile, StarFormBookmarkIsConvertedOnce)
{
    write_text(order.path, "* web_News\n* Beta\n");
    // The "*" line is taken out and a web line is appended at the end. "* Beta" moves up to index
    // 0, so the bookmark gets order 1.
    EXPECT_EQ(order_of("web_News", 0, kOwnDesc, kChromiumExec), 1);
    EXPECT_EQ(file(), "* Beta\nhttp://news.example/ web_News\n");
    // Now in its form: found in place, nothing moves.
    EXPECT_EQ(order_of("web_News", 0, kOwnDesc, kChromiumExec), 1);
    EXPECT_EQ(file(), "* Beta\nhttp://news.example/ web_News\n");
}

// The descriptor decides, not the "web_" in the name: a package's tile belongs in the "*" form, so
// its line is already right and keeps index 0.
TEST_F(OrderFile, StarFormWebTileOfAPackageStaysInPlace)
{
    write_text(order.path, "* web_Tool\n* Beta\n");
    EXPECT_EQ(order_of("web_Tool", 0, "/usr/local/Stallhouse/tool/kvlumbra/t.json"), 0);
    EXPECT_EQ(file(), "* web_Tool\n* Beta\n");
}

TEST_F(OrderFile, RemoveAndAdd)
{
    write_text(order.path, "* A\n* B\nhttp://x web_B\n* B\n");
    // Removal takes out every line with exactly this name, so both "* B" lines go while web_B
    // stays. Adding a name that is already present changes nothing, and an unknown action returns
    // false and leaves the file alone.
    EXPECT_TRUE(modify_order_file(&order, "remove", "B", "", ""));
    EXPECT_EQ(file(), "* A\nhttp://x web_B\n");
    EXPECT_TRUE(modify_order_file(&order, "add", "A", kPkgDesc.c_str(), "run"));
    EXPECT_EQ(file(), "* A\nhttp://x web_B\n");
    EXPECT_TRUE(modify_order_file(&order, "add", "C", kPkgDesc.c_str(), "run"));
    EXPECT_EQ(file(), "* A\nhttp://x web_B\n* C\n");
    EXPECT_FALSE(modify_order_file(&order, "move", "C", "", ""));
    EXPECT_EQ(file(), "* A\nhttp://x web_B\n* C\n");
}

TEST_F(OrderFile, RewritesCreateMissingFileAndKeepMode)
{
    EXPECT_TRUE(modify_order_file(&order, "remove", "A", "", ""));
    EXPECT_TRUE(file_exists(order.path));
    EXPECT_EQ(file(), "");

    write_text(order.path, "* A\n");
    // The mode is narrowed so the check below can tell whether the rewrite carried it over.
    chmod(order.path.c_str(), 0600);
    EXPECT_TRUE(create_order_file(&order, "B", kPkgDesc.c_str(), "run"));
    EXPECT_EQ(file(), "* A\n* B\n");
    struct stat st;
    ASSERT_EQ(stat(order.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it; the writers' lock file stays.
    EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"app_order", "app_order.lock"}));
}

// Writers in several processes at once (kvregister and pages): each change
// is made on the file as the previous one left it, so no line is lost.
TEST_F(OrderFile, ConcurrentWritersKeepEveryLine)
{
    // Names contain both the writer and the line number, so no two writers add the same one and
    // the final count is exact: 1 + 6 * 25 = 151 lines.
    constexpr int kWriters = 6, kLines = 25;
    write_text(order.path, "* Boxee\n");
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; w++) {
        pid_t pid = fork();
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kLines; i++) {
                std::string name = "web_" + std::to_string(w) + "_" + std::to_string(i);
                // Odd writers go through modify_order_file and even ones through
                // register_app_order, so the two ways of writing have to exclude each other as
                // well.
                if (w % 2)
                    ok &= modify_order_file(&order, "add", name.c_str(), kOwnDesc.c_str(),
                                            kChromiumExec.c_str()) == TRUE;
                else
                    ok &= register_app_order(&order, 0, name.c_str(), kPkgDesc.c_str(), "run") >= 0;
            }
            // _exit ends the child at once, without running the fixture's cleanup or the rest of
            // the tests in it. A failed check in the child would not reach the parent, so the
            // result travels in the exit status.
            _exit(ok ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        // -1 does not read as a normal exit, so a waitpid that fails can't pass for success.
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(kv_order_read(order.path, &lines));
    EXPECT_EQ(lines.size(), (size_t)(1 + kWriters * kLines));
    EXPECT_EQ(lines[0], "* Boxee");
    for (int w = 0; w < kWriters; w++)
        for (int i = 0; i < kLines; i++)
            EXPECT_GE(kv_order_find(lines, "web_" + std::to_string(w) + "_" + std::to_string(i)),
                      0);
}

TEST_F(OrderFile, OverlongLinesAreCut)
{
    std::string name(3000, 'n');
    write_text(order.path, "* " + name + "\n* B\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(kv_order_read(order.path, &lines));
    // The rest of the overlong line is dropped and does not become a line of its own. Otherwise
    // "B" would move from index 1, and with it the orders of all later tiles.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), (size_t)KV_ORDER_LINE_MAX);
    EXPECT_EQ(lines[1], "* B");
    EXPECT_EQ(kv_order_find(lines, "B"), 1);
    EXPECT_EQ(kv_order_find(lines, "C"), -1);
}

}  // namespace
