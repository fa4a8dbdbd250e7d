// Bookmark tiles: request checks, the exec line's quoting, the descriptor,
// the order-file rewrite, the tile's own files and the screenshot job.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/proc.h"
#include "kvtask/register/app_order.h"
#include "kvtask/webman/bookmark_tile.h"

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kvbookmarkXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::string out;
        kv_run_argv({"rm", "-rf", path}, &out, 10000);
    }
    std::string path;
};

TEST(Request, Refusals)
{
    using A = BookmarkAct;
    struct Case {
        A act;
        std::string url, desc;
        bool ok;
    } cases[] = {
        {A::Add, "www.example.com", "News", true},
        {A::Add, "https://example.com/a?b=c&d='e'$(f)`g`", "My News", true},
        {A::Add, "example.com/a b", "News", false},      // blank ends the order line's first field
        {A::Add, "*example.com", "News", false},         // would read as an installed app's line
        {A::Add, "example.com", "a,b", false},           // the position page splits at ','
        {A::Add, "example.com", "a/b", false},           // would leave the tile folder
        {A::Add, "example.com", "*App", false},          // the position page's app marker
        {A::Add, "example.com\n* Evil", "News", false},  // control characters
        {A::Add, "example.com", "News\nx", false},
        {A::Add, "example.com", std::string("a\x7f", 2), false},
        {A::Add, "example.com", std::string(123, 'd'), true},  // tile name of 127
        {A::Add, "example.com", std::string(124, 'd'), false},
        {A::Add, std::string(2000, 'u'), "News", false},  // exec line beyond 2047
        {A::Add, std::string(1900, 'u'), "News", true},
        {A::Add, std::string(400, '\''), "News", false},  // quoting makes the exec line too long
        {A::Remove, "", "News", true},
        {A::Remove, "", "a,b", false},
        {A::Remove, "", std::string(124, 'd'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ok, bookmark_request_ok(c.act, c.url, c.desc))
            << c.url.substr(0, 40) << " | " << c.desc.substr(0, 40);
}

TEST(Request, AcceptedTilesFitEveryReader)
{
    // At the limits the checks allow, each file still holds the whole tile.
    std::string url(1900, 'u'), desc(123, 'd');
    ASSERT_TRUE(bookmark_request_ok(BookmarkAct::Add, url, desc));
    std::string name = bookmark_tile_name(desc);
    EXPECT_LE(bookmark_exec_line(url).size(), KV_BOOKMARK_EXEC_MAX);
    EXPECT_LE(url.size() + 1 + name.size(), static_cast<size_t>(KV_ORDER_LINE_MAX));
    EXPECT_LE(bookmark_descriptor_text(name, url).size(), KV_BOOKMARK_DESCRIPTOR_MAX);
}

TEST(ShotAddress, SchemeAddedOnlyWhenMissing)
{
    EXPECT_EQ("http://www.example.com", bookmark_shot_address("www.example.com"));
    EXPECT_EQ("HTTPS://x.org", bookmark_shot_address("HTTPS://x.org"));
    EXPECT_EQ("Http://x.org", bookmark_shot_address("Http://x.org"));
    EXPECT_EQ("http://ftp://x.org", bookmark_shot_address("ftp://x.org"));
}

// The exec line as the launcher runs it: ${RESOLUTION_W}/H filled in, then
// "source <envi>;<exec> ..." through bash, whose su runs its -c text with
// one more shell.  Whatever reaches the start script's first argument must
// be the address exactly.
TEST(ExecLine, HostileAddressesRoundTripThroughBothShells)
{
    TempDir dir;
    const std::string out = dir.path + "/arg";
    // Stand-ins for the two commands of the exec line: su runs its -c text
    // with a shell, and `sh <script> <arg>` records <arg>.
    write_file(dir.path + "/sh", "#!/bin/bash\nprintf '%s' \"$2\" > \"$KV_ARG_OUT\"\n", 0755);
    write_file(dir.path + "/su", "#!/bin/bash\n[ \"$1\" = -c ] && exec /bin/bash -c \"$2\"\n",
               0755);
    const std::vector<std::string> urls = {
        "http://example.com/",
        "it's",
        "a'b'\\''c",
        "$(touch /tmp/kvbookmark-pwned)",
        "`touch /tmp/kvbookmark-pwned`",
        "x\"y\\\"z",
        "$HOME${HOME}$",
        "${RESOLUTION_W}x${RESOLUTION_H}",
        "a;b&c|d>e<f",
        "!event \\n \\\\ %s %d",
        "http://h/?q=\xc3\xa9\xe2\x82\xac",
    };
    for (const std::string &url : urls) {
        const std::string exec = bookmark_exec_line(url);
        EXPECT_EQ(std::string::npos, exec.find("${")) << exec;
        unlink(out.c_str());
        std::string cmd = "source /dev/null;" + exec + " > /dev/null 2>&1";
        setenv("KV_ARG_OUT", out.c_str(), 1);
        std::string path = dir.path + ":" + getenv("PATH");
        std::string ignored;
        int rc =
            kv_run_argv({"/usr/bin/env", "PATH=" + path, "/bin/bash", "-c", cmd}, &ignored, 10000);
        EXPECT_EQ(0, rc) << exec;
        EXPECT_EQ(url, read_file(out)) << exec;
        // The registration tool reads the same address back out of the line
        // (it gives none for an address with a blank, which the page refuses).
        if (url.find(' ') == std::string::npos) {
            EXPECT_EQ(url, kv_order_web_address(exec)) << exec;
        }
    }
    EXPECT_FALSE(exists("/tmp/kvbookmark-pwned"));
}

TEST(ExecLine, Form)
{
    EXPECT_EQ("su -c \"sh /usr/local/Stallhouse/firefox/run_firefox.sh 'example.com' \" root",
              bookmark_exec_line("example.com"));
    EXPECT_EQ("'a'\\\\''b'", bookmark_quote_address("a'b"));
    EXPECT_EQ("'\\$''{x}'", bookmark_quote_address("${x}"));
}

TEST(Descriptor, KeysInOrder)
{
    std::string text = bookmark_descriptor_text("web_News", "example.com", "/d");
    ASSERT_EQ('\n', text.back());
    json_object *root = json_tokener_parse(text.c_str());
    ASSERT_NE(nullptr, root);
    json_object *app = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(root, "app", &app));
    const std::vector<std::pair<std::string, std::string>> want = {
        {"name", "web_News"},
        {"icon", "/d/web_News.png"},
        {"envi", "/usr/local/Stallhouse/firefox/CONTROL/env.sh"},
        {"exec", bookmark_exec_line("example.com")},
        {"desc", "Your bookmark web_News"},
        {"show", "true"},
        {"ctrl", "chrome"},
    };
    size_t i = 0;
    json_object_object_foreach(app, key, val)
    {
        ASSERT_LT(i, want.size());
        EXPECT_EQ(want[i].first, key);
        EXPECT_EQ(want[i].second, json_object_get_string(val));
        i++;
    }
    EXPECT_EQ(want.size(), i);
    json_object_put(root);
}

TEST(OrderFile, Rewrite)
{
    using A = BookmarkAct;
    const std::vector<std::string> lines = {"* Boxee", "a.com web_A", "", "* web_B",
                                            "b.com web_Bee"};
    bool found = true;
    // add: appended as the last tile.
    EXPECT_EQ((std::vector<std::string>{"* Boxee", "a.com web_A", "* web_B", "b.com web_Bee",
                                        "n.com web_N"}),
              bookmark_order_lines(A::Add, lines, "n.com", "web_N", &found));
    EXPECT_FALSE(found);
    // add of a name whose web line exists: file kept, no tile.
    EXPECT_EQ((std::vector<std::string>{"* Boxee", "a.com web_A", "* web_B", "b.com web_Bee"}),
              bookmark_order_lines(A::Add, lines, "x.com", "web_A", &found));
    EXPECT_TRUE(found);
    // a star line of the same name does not count.
    bookmark_order_lines(A::Add, lines, "b.com", "web_B", &found);
    EXPECT_FALSE(found);
    // remove: every line of that name, whatever its first field; exact names only.
    EXPECT_EQ((std::vector<std::string>{"* Boxee", "a.com web_A", "b.com web_Bee"}),
              bookmark_order_lines(A::Remove, lines, "", "web_B", &found));
    EXPECT_EQ((std::vector<std::string>{"* Boxee", "a.com web_A", "* web_B", "b.com web_Bee"}),
              bookmark_order_lines(A::Remove, lines, "", "web_Nothing", &found));
}

// A remove finds a bookmark stored by an older version under a name that is
// not UTF-8, by its raw bytes or by the cleaned name the position list shows.
TEST(StoredNames, RawOrCleanedName)
{
    const std::vector<std::string> lines = {"* Boxee", "a.com web_Caf\xe9", "b.com web_Caf?x",
                                            "c.com web_Tea"};
    const std::vector<std::string> entries = {"web_Caf\xe9.json", "web_Caf\xe9.png",
                                              "web_Na\xefve.json", "web_Tea.json"};
    struct Case {
        const char *name;
        std::vector<std::string> want;
    } cases[] = {
        {"web_Caf\xe9", {"web_Caf\xe9"}},  // raw bytes
        {"web_Caf?", {"web_Caf\xe9"}},     // as the position list shows it
        {"web_Na?ve", {"web_Na\xefve"}},   // a descriptor without an order line
        {"web_Caf?x", {"web_Caf?x"}},      // a stored name that is itself "?"
        {"web_Tea", {"web_Tea"}},
        {"web_Nothing", {"web_Nothing"}},  // nothing stored: the name itself
        {"web_Boxee", {"web_Boxee"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, bookmark_stored_names(lines, entries, c.name)) << c.name;
    // Two stored bookmarks that show the same: both are meant.
    EXPECT_EQ((std::vector<std::string>{"web_Caf\xe8", "web_Caf\xe9"}),
              bookmark_stored_names({"a web_Caf\xe9", "b web_Caf\xe8"}, {}, "web_Caf?"));
    // A remove by raw bytes passes the request checks; an add does not.
    EXPECT_TRUE(bookmark_request_ok(BookmarkAct::Remove, "", "Caf\xe9"));
    EXPECT_FALSE(bookmark_request_ok(BookmarkAct::Add, "x.com", "Caf\xe9"));
}

TEST(OwnFiles, OnlyTheTilesOwn)
{
    const std::vector<std::string> entries = {
        "web_a.json",
        "web_a.png",
        "web_a.png.png",
        "web_a.png.1920x1080",
        "web_a.png.tmp.png",
        "web_a.png.1280x720",
        // another bookmark whose name starts the same
        "web_a.b.json",
        "web_a.b.png",
        "web_a.b.png.png",
        "web_a.b.png.1920x1080",
        // not pictures of the tile
        "web_a.txt",
        "web_a.png.bak",
        "web_a.png.x1080",
        "web_a.png.1920x",
        "web_ab.json",
        "web_ab.png",
    };
    std::vector<std::string> own = bookmark_own_files(entries, "web_a");
    EXPECT_EQ(
        (std::vector<std::string>{"web_a.json", "web_a.png", "web_a.png.png", "web_a.png.1920x1080",
                                  "web_a.png.tmp.png", "web_a.png.1280x720"}),
        own);
}

TEST(OwnFiles, PictureSharedWithAnotherBookmarkIsKept)
{
    // "web_a.png.png" is web_a's source picture and the icon of web_a.png.
    const std::vector<std::string> entries = {"web_a.json", "web_a.png", "web_a.png.png",
                                              "web_a.png.json", "web_a.png.png.png"};
    EXPECT_EQ((std::vector<std::string>{"web_a.json", "web_a.png"}),
              bookmark_own_files(entries, "web_a"));
    EXPECT_EQ((std::vector<std::string>{"web_a.png.json", "web_a.png.png.png"}),
              bookmark_own_files(entries, "web_a.png"));
    // Once the other bookmark is gone, the picture goes with the tile.
    EXPECT_EQ((std::vector<std::string>{"web_a.png", "web_a.png.png"}),
              bookmark_own_files({"web_a.png", "web_a.png.png"}, "web_a"));
}

// The screenshot job against a script and a converter of the test's own.
class Snapsite : public ::testing::Test {
protected:
    void SetUp() override
    {
        icon = dir.path + "/web_x.png";
        raw = icon + ".tmp.png";
        log = dir.path + "/magick.log";
        // The converter records its arguments and writes its last one.
        write_file(dir.path + "/magick",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + log +
                       "\nfor a; do last=$a; done\n"
                       "echo converted > \"$last\"\n",
                   0755);
    }
    SnapsiteJob job(const std::string &script_body)
    {
        write_file(dir.path + "/snap.sh", "#!/bin/sh\n" + script_body, 0755);
        SnapsiteJob j;
        j.url = "http://example.com/it's";
        j.icon = icon;
        j.script = dir.path + "/snap.sh";
        j.magick = dir.path + "/magick";
        j.pause = [this](int tries) { pauses.push_back(tries); };
        j.debug = [this](const std::string &l) { debug.push_back(l); };
        return j;
    }
    // The tile folder's entries, sorted.
    std::vector<std::string> listing()
    {
        std::string out;
        kv_run_argv({"ls", "-A", dir.path}, &out, 10000);
        std::vector<std::string> names;
        std::stringstream ss(out);
        for (std::string n; std::getline(ss, n);)
            names.push_back(n);
        return names;
    }
    TempDir dir;
    std::string icon, raw, log;
    std::vector<int> pauses;
    std::vector<std::string> debug;
};

TEST_F(Snapsite, ShotConvertedAndRawRemoved)
{
    SnapsiteJob j = job("printf '%s\\n' \"$1\" > " + dir.path + "/args; echo shot > \"$2\"\n");
    EXPECT_EQ(SnapResult::Converted, bookmark_snapsite_on_thread(j));
    EXPECT_EQ("http://example.com/it's\n", read_file(dir.path + "/args"));
    EXPECT_EQ("converted\n", read_file(icon + ".png"));
    // magick writes a neutral name in the tile folder, renamed onto the
    // picture afterwards.
    std::vector<std::string> args;
    std::stringstream ss(read_file(log));
    for (std::string a; std::getline(ss, a);)
        args.push_back(a);
    ASSERT_EQ(9u, args.size());
    EXPECT_EQ((std::vector<std::string>{"-resize", "313", "-crop", "313x201+0+0", "-define",
                                        "filename:literal=true"}),
              std::vector<std::string>(args.begin() + 2, args.begin() + 8));
    EXPECT_EQ("convert", args[0]);
    EXPECT_EQ(raw, args[1]);  // a neutral name is read as it is
    EXPECT_EQ(0u, args[8].rfind(dir.path + "/.kvtmp-", 0)) << args[8];
    EXPECT_FALSE(exists(raw));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(
        (std::vector<std::string>{"args", "magick", "magick.log", "snap.sh", "web_x.png.png"}),
        listing());
}

TEST_F(Snapsite, ErrorLineMeansNoPicture)
{
    SnapsiteJob j = job("echo 'cannot load'; echo shot > \"$2\"\n");
    EXPECT_EQ(SnapResult::NoShot, bookmark_snapsite(j));
    EXPECT_FALSE(exists(icon + ".png"));
    EXPECT_FALSE(exists(raw));
    EXPECT_TRUE(pauses.empty());
    bool said = false;
    for (const auto &l : debug)
        said |= l == "snapsite.sh error: cannot load\n";
    EXPECT_TRUE(said);
}

TEST_F(Snapsite, ShotAtTheFortiethTryIsConverted)
{
    SnapsiteJob j = job("exit 0\n");
    j.pause = [this](int tries) {
        pauses.push_back(tries);
        if (tries == KV_SNAPSITE_TRIES - 1)
            write_file(raw, "late shot");
    };
    EXPECT_EQ(SnapResult::Converted, bookmark_snapsite(j));
    EXPECT_EQ(static_cast<size_t>(KV_SNAPSITE_TRIES - 1), pauses.size());
    EXPECT_EQ("converted\n", read_file(icon + ".png"));
    EXPECT_FALSE(exists(raw));
}

TEST_F(Snapsite, ShotAfterFortyTriesIsIgnored)
{
    SnapsiteJob j = job("exit 0\n");
    j.pause = [this](int tries) {
        pauses.push_back(tries);
        if (tries == KV_SNAPSITE_TRIES)
            write_file(raw, "too late");
    };
    EXPECT_EQ(SnapResult::NoShot, bookmark_snapsite(j));
    EXPECT_EQ(static_cast<size_t>(KV_SNAPSITE_TRIES), pauses.size());
    EXPECT_FALSE(exists(icon + ".png"));
    EXPECT_FALSE(exists(raw));  // the late raw file is removed too
}

TEST_F(Snapsite, ScriptThatCannotStart)
{
    SnapsiteJob j = job("");
    j.script = dir.path + "/missing.sh";
    j.tries = 2;
    EXPECT_EQ(SnapResult::NoShot, bookmark_snapsite(j));
    EXPECT_FALSE(exists(raw));
}

// A screenshot that magick cannot convert is told apart from no screenshot,
// and leaves neither a picture nor a temporary file.
TEST_F(Snapsite, ConversionFailureIsReported)
{
    write_file(dir.path + "/magick",
               "#!/bin/sh\nfor a; do last=$a; done\necho half > \"$last\"\nexit 1\n", 0755);
    SnapsiteJob j = job("echo shot > \"$2\"\n");
    EXPECT_EQ(SnapResult::ConvertFailed, bookmark_snapsite(j));
    EXPECT_EQ((std::vector<std::string>{"magick", "snap.sh"}), listing());
}

// Tile names with what magick reads as templates in file names: the real
// converter (through a wrapper that drops "convert", as the magick stand-in
// does) writes the very picture asked for, and nothing else is left.
TEST(ConvertShot, TemplateCharactersInNamesAreLiteral)
{
    const char kConvert[] = "/usr/bin/convert-im6.q16";
    if (access(kConvert, X_OK) != 0)
        GTEST_SKIP() << "ImageMagick 6 missing";
    for (const char *desc : {"p%d", "p%03d", "p%%", "p[1]", "p%d[0]", "100%"}) {
        TempDir dir;
        const std::string magick = dir.path + "/magick";
        write_file(magick, std::string("#!/bin/sh\nshift\nexec ") + kConvert + " \"$@\"\n", 0755);
        const std::string icon = bookmark_icon_path(bookmark_tile_name(desc), dir.path);
        const std::string shot = icon + ".tmp.png";
        std::string out;
        const std::string plain = dir.path + "/shot.png";
        ASSERT_EQ(0, kv_run_argv({kConvert, "-size", "626x402", "xc:red", plain}, &out, 60000));
        ASSERT_EQ(0, rename(plain.c_str(), shot.c_str()));
        EXPECT_TRUE(bookmark_convert_shot(magick, shot, icon + ".png", nullptr)) << desc;
        // identify is given a neutral name too.
        const std::string check = dir.path + "/check.png";
        ASSERT_EQ(0, link((icon + ".png").c_str(), check.c_str())) << desc;
        out.clear();
        kv_run_argv({"identify-im6.q16", "-format", "%wx%h", check}, &out, 60000);
        unlink(check.c_str());
        EXPECT_EQ("313x201", out) << desc;
        out.clear();
        kv_run_argv({"ls", "-A", dir.path}, &out, 10000);
        const std::string base = icon.substr(dir.path.size() + 1);
        EXPECT_EQ("magick\n" + base + ".png\n" + base + ".tmp.png\n", out) << desc;
    }
}

}  // namespace
