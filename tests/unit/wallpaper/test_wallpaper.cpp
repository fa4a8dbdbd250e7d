// Wallpaper rules and our stand-in of the maker's web libraries: session
// check, share confinement, upload names, collection names, ini store.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/proc.h"
#include "kvtask/webman/kvcgi.h"
#include "standins/makerlibs/maker_web.h"
#include "wallpaper/wallpaper_rules.h"

namespace {

// Eight signature bytes and four filler characters, 12 bytes in all. There is no header chunk
// behind the signature, so HeaderDecoded expects kind 0 for it, while the upload tests need only
// some bytes to compare.
const std::string kPng("\x89PNG\r\n\x1a\n0000", 12);
// The literal is split because a hex escape takes as many hex digits as follow it: written in one
// piece, the zeros would become part of \xe0. The length of 8 covers four marker bytes and four
// zeros.
const std::string kJpeg("\xff\xd8\xff\xe0"
                        "0000",
                        8);
// Names the session file that Maker creates and fills the sid field that Posted sends.
const char kSid[] = "A1b2C3d4E5f6G7h8";

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    // The stream above is a temporary, so the file is flushed and closed by now. The umask can
    // take bits away when a file is created; chmod sets the exact mode that the permission tests
    // depend on.
    chmod(path.c_str(), mode);
}

// Uses lstat, so a dangling link counts as existing and a link is not followed to its target.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Names come in the order ls prints them, which the ReplaceCurrent expectations rely on. With -A
// hidden files are listed too, so a forgotten temporary file shows up. A name holding a newline
// would come back as two entries.
std::vector<std::string> listing(const std::string &dir)
{
    std::string out;
    kv_run_argv({"ls", "-A", dir}, &out, 10000);
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        names.push_back(l);
    return names;
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kvwallpaperXXXXXX";
        path = mkdtemp(tmpl);
        // mkdtemp creates the folder with mode 0700; this opens it for reading and passing through
        // by others.
        chmod(path.c_str(), 0755);
    }
    ~TempDir()
    {
        std::string out;
        // rm removes the links that tests plant in the folder and does not go through them, so
        // their targets outside stay.
        kv_run_argv({"rm", "-rf", path}, &out, 10000);
    }
    std::string path;
};

// ------------------------------------------------------------------ rules

TEST(Rules, Names)
{
    // A collection name is "WallPaper_" with a number, and the second case shows that the
    // extension may be missing. The refused names lack the prefix, the number or the underscore,
    // or go on with a path after a good beginning.
    EXPECT_TRUE(wp_collection_name_ok("WallPaper_12.jpg"));
    EXPECT_TRUE(wp_collection_name_ok("WallPaper_1"));
    EXPECT_FALSE(wp_collection_name_ok("foo.jpg"));
    EXPECT_FALSE(wp_collection_name_ok("WallPaper_.jpg"));
    EXPECT_FALSE(wp_collection_name_ok("WallPaper_1/../../x.jpg"));
    EXPECT_FALSE(wp_collection_name_ok("WallPaper.jpg"));

    // A plain name is one path component: empty, "." and ".." are refused, as is anything with a
    // slash or a newline.
    EXPECT_TRUE(wp_plain_name("x.JPG"));
    for (const char *bad : {"", ".", "..", "a/b.jpg", "../x.jpg", "/etc/x.png", "a\nb.png"})
        EXPECT_FALSE(wp_plain_name(bad)) << bad;

    // The extension is the text after the last dot, in its own case: "a.tar.gz" gives "gz". The
    // support check below ignores case but compares the whole word, so "jpgx" and "pn" fail.
    EXPECT_EQ("JPG", wp_extension("x.JPG"));
    EXPECT_EQ("", wp_extension("noext"));
    EXPECT_EQ("gz", wp_extension("a.tar.gz"));
    for (const char *ok : {"jpg", "JPEG", "Png"})
        EXPECT_TRUE(wp_extension_supported(ok)) << ok;
    for (const char *bad : {"gif", "", "jpgx", "pn"})
        EXPECT_FALSE(wp_extension_supported(bad)) << bad;
}

TEST(Rules, Replies)
{
    // Replies are compared byte for byte, with the inner spaces and the final newline. The bare
    // form leaves out error_msg altogether.
    EXPECT_EQ("{ \"success\": true }\n", wp_reply_success());
    EXPECT_EQ("{ \"success\": false, \"error_code\": 5053 }\n", wp_reply_bare(5053));
    EXPECT_EQ("{ \"success\": false, \"error_code\": 5028, \"error_msg\": \"No such file or "
              "directory\" }\n",
              wp_reply_error(5028, KV_WP_MSG_NO_FILE));
    // The session reply takes a negative errno value and prints both its text and the number:
    // -EACCES becomes "Permission denied (-13)", under the fixed code 5000.
    EXPECT_EQ("{ \"success\": false, \"error_code\": 5000, \"error_msg\": \"Permission denied "
              "(-13)\" }\n",
              wp_reply_session_error(-EACCES));
}

TEST(Rules, UploadErrors)
{
    // Several return codes share one reply code, and the sign does not decide it: 1 and -1 both
    // give 5011, -28 and 105 both give 5605.
    struct Case {
        int rc, code;
    } cases[] = {{1, 5011},   {-1, 5011},  {-28, 5605}, {105, 5605}, {-30, 5026},
                 {153, 5025}, {-17, 5019}, {-2, 5019},  {61, 5019}};
    for (const Case &c : cases)
        EXPECT_EQ(c.code, wp_upload_error(c.rc).code) << c.rc;
}

TEST(Rules, CurrentPicture)
{
    // All cases write the same JPEG bytes, even under a .PNG name, so the result can depend on the
    // name alone. The base name is matched with its case, the extension without.
    struct Case {
        const char *file;
        const char *taken;
    } cases[] = {
        {"WallPaper.jpg", "WallPaper.jpg"},
        {"WallPaper.PNG", "WallPaper.PNG"},
        {"WallPaper.jpeg", ""},  // only .jpg and .png are looked for
        {"WallPaper_3.jpg", ""},
        {"wallpaper.jpg", ""},
    };
    for (const Case &c : cases) {
        // A new folder for each case, or the picture of an earlier case would be found again.
        TempDir dir;
        write_file(dir.path + "/" + c.file, kJpeg);
        EXPECT_EQ(c.taken, wp_find_current(dir.path)) << c.file;
    }
    EXPECT_EQ("", wp_find_current("/nonexistent/folder"));
}

// The folder of a selection is opened by its real path without following a
// link at any step, and the picture inside it without following a link.
TEST(Rules, OpenFolderAndFileWithoutLinks)
{
    // Links are planted at three places: as the last step of a folder path (a/link), as an earlier
    // step (alink) and as a file inside the real folder (b/s.png).
    TempDir t;
    const std::string real = t.path + "/a/b";
    mkdir((t.path + "/a").c_str(), 0755);
    mkdir(real.c_str(), 0755);
    mkdir((t.path + "/outside").c_str(), 0755);
    write_file(real + "/p.png", "picture");
    write_file(t.path + "/outside/s.png", "secret");
    symlink((t.path + "/outside").c_str(), (t.path + "/a/link").c_str());
    symlink((t.path + "/a").c_str(), (t.path + "/alink").c_str());
    symlink((t.path + "/outside/s.png").c_str(), (real + "/s.png").c_str());
    mkfifo((real + "/fifo.png").c_str(), 0644);
    mkdir((real + "/dir.png").c_str(), 0755);

    // Paths that are relative or contain ".." get EINVAL even where the target exists, as
    // "a/../outside" does. A trailing slash is accepted.
    const struct {
        std::string dir;
        int err;  // 0: opens
    } dirs[] = {
        {real, 0},
        {real + "/", 0},
        {t.path + "/a/link", ELOOP},   // the last step is a link
        {t.path + "/alink/b", ELOOP},  // an earlier step is a link
        {t.path + "/a/../outside", EINVAL},
        {t.path + "/a/none", ENOENT},
        {real + "/p.png", ENOTDIR},
        {"relative/b", EINVAL},
    };
    for (const auto &c : dirs) {
        // Cleared so that a value left by the previous case cannot pass for the error of this one.
        errno = 0;
        int fd = wp_open_real_dir(c.dir);
        EXPECT_EQ(c.err == 0, fd >= 0) << c.dir;
        if (fd >= 0)
            close(fd);
        else
            EXPECT_EQ(c.err, errno) << c.dir;
    }

    // This descriptor stays open through the rest of the test, because the swap at the end checks
    // that it keeps meaning the same folder.
    int dir = wp_open_real_dir(real);
    ASSERT_GE(dir, 0);
    // Names must be plain and lead to a regular file. The FIFO has no writer, so an ordinary
    // blocking open for reading would hang the test instead of failing.
    const struct {
        const char *name;
        int err;
    } files[] = {
        {"p.png", 0},         {"s.png", ELOOP},       {"fifo.png", EINVAL}, {"dir.png", EINVAL},
        {"none.png", ENOENT}, {"../b/p.png", EINVAL}, {"..", EINVAL},
    };
    for (const auto &c : files) {
        errno = 0;
        int fd = wp_open_in_dir(dir, c.name);
        EXPECT_EQ(c.err == 0, fd >= 0) << c.name;
        if (fd >= 0) {
            // The path of the descriptor reads the very file.
            EXPECT_EQ("picture", read_file(wp_fd_path(fd)));
            close(fd);
        } else {
            EXPECT_EQ(c.err, errno) << c.name;
        }
    }
    // The folder stays the one opened when its path is swapped for a link.
    rename(real.c_str(), (t.path + "/a/old").c_str());
    symlink((t.path + "/outside").c_str(), real.c_str());
    int fd = wp_open_in_dir(dir, "p.png");
    ASSERT_GE(fd, 0);
    EXPECT_EQ("picture", read_file(wp_fd_path(fd)));
    close(fd);
    // The opened folder holds s.png as a link, the swapped-in one as a regular file. A lookup by
    // path would therefore succeed and reach "secret"; the refusal shows that the descriptor is
    // used.
    EXPECT_LT(wp_open_in_dir(dir, "s.png"), 0);
    close(dir);
    // Opening by path again meets the new link as the last step and fails.
    EXPECT_LT(wp_open_real_dir(real), 0);
}

TEST(Rules, ReplaceCurrent)
{
    // The folder starts with two current pictures, whose extensions differ in case and kind, and
    // one collection picture that no replacement may touch.
    TempDir dir, src;
    write_file(dir.path + "/WallPaper.png", "old png");
    write_file(dir.path + "/WallPaper.JPG", "old jpg");
    write_file(dir.path + "/WallPaper_1.jpg", "kept");
    write_file(src.path + "/x.jpg", "new picture");

    // A missing source must be noticed before the old pictures are removed, otherwise a failed
    // call would leave the user without one. The listing below checks that all three files remain.
    EXPECT_FALSE(wp_replace_current(dir.path, src.path + "/missing.jpg", "WallPaper.jpg"));
    EXPECT_EQ((std::vector<std::string>{"WallPaper.JPG", "WallPaper.png", "WallPaper_1.jpg"}),
              listing(dir.path));

    // A symbolic link as source is not followed.
    symlink((src.path + "/x.jpg").c_str(), (src.path + "/link.jpg").c_str());
    EXPECT_FALSE(wp_replace_current(dir.path, src.path + "/link.jpg", "WallPaper.jpg"));

    // A temporary copy left by a writer that was killed goes with the next
    // write.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    // The child must be reaped, since a zombie still counts as an existing process. After this the
    // pid belongs to a process that has ended.
    waitpid(dead, nullptr, 0);
    // The temporary name carries the pid of its writer, here that of the ended child.
    write_file(dir.path + "/.kvtmp-" + std::to_string(dead) + "-left", "half");

    ASSERT_TRUE(wp_replace_current(dir.path, src.path + "/x.jpg", "WallPaper.jpg"));
    // Both old pictures and the hidden leftover are gone, which listing() would have shown.
    EXPECT_EQ((std::vector<std::string>{"WallPaper.jpg", "WallPaper_1.jpg"}), listing(dir.path));
    EXPECT_EQ("new picture", read_file(dir.path + "/WallPaper.jpg"));
}

// ------------------------------------------------------------------ stand-in libraries

// A session store of the test's own, with one user whose shares are a home
// folder and a "Public" folder.
class Maker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders are created from the outside in, because mkdir makes one level at a time.
        // "outside" is made beside the shares but is not listed as one, so tests can use it as a
        // forbidden target.
        store = root.path + "/store";
        home = root.path + "/homes/alice";
        pub = root.path + "/Public";
        outside = root.path + "/outside";
        for (const std::string &d : {store, store + "/sessions", store + "/shares",
                                     root.path + "/homes", home, pub, outside})
            mkdir(d.c_str(), 0755);
        // The session file is named by the session id and holds the user name. The shares file is
        // named by the user and holds one folder path a line, the home folder first.
        write_file(store + "/sessions/" + kSid, "alice\n", 0600);
        write_file(store + "/shares/alice", home + "\n" + pub + "\n", 0644);
        Maker_Use_Session_Store(store.c_str());
    }
    void TearDown() override
    {
        // Store and environment are process-wide. Without the reset, later tests would see a store
        // path that is deleted together with root.
        Maker_Use_Session_Store(nullptr);
        unsetenv("REQUEST_METHOD");
        unsetenv("QUERY_STRING");
        unsetenv("HTTP_COOKIE");
    }
    // Resume_Login of a GET request with this query string.
    int login(const std::string &query, std::string *user = nullptr, int cookie_session = 0)
    {
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", query.c_str(), 1);
        // The first argument decides whether a session may also come from the cookie; by default
        // it may not.
        O_WEB_REQUEST agent(cookie_session, 0);
        int rc = agent.Resume_Login(0);
        // Copied before the agent goes out of scope at the return.
        if (user)
            *user = agent.User_Name();
        return rc;
    }
    TempDir root;
    std::string store, home, pub, outside;
};

TEST_F(Maker, SessionCheckFailsClosed)
{
    std::string user;
    EXPECT_EQ(0, login(std::string("sid=") + kSid, &user));
    EXPECT_EQ("alice", user);

    struct Case {
        std::string query;
        int rc;
    } cases[] = {
        {"", KV_SESSION_LOST},
        {"sid=", KV_SESSION_LOST},
        {"sid=short", KV_SESSION_LOST},
        {"sid=Z1b2C3d4E5f6G7h8", KV_SESSION_LOST},   // unknown
        {"sid=../shares/alice_x", KV_SESSION_LOST},  // not a session id
        {"sid=..%2F..%2Fshares%2Falice", KV_SESSION_LOST},
        {"user=alice", KV_SESSION_LOST},  // the user comes only from a session
    };
    for (const Case &c : cases) {
        // user still holds "alice" from the successful login above, so an empty string proves that
        // a failed check clears the name.
        EXPECT_EQ(c.rc, login(c.query, &user)) << c.query;
        EXPECT_EQ("", user) << c.query;
    }
}

TEST_F(Maker, SessionFromCookieOnlyWhenAsked)
{
    // login() leaves HTTP_COOKIE alone, so the same cookie is present in both calls and the flag
    // makes the difference.
    setenv("HTTP_COOKIE", (std::string("theme=x; sid=") + kSid).c_str(), 1);
    EXPECT_EQ(KV_SESSION_LOST, login(""));
    EXPECT_EQ(0, login("", nullptr, 1));
}

TEST_F(Maker, UnsafeStoreIsRefused)
{
    const std::string q = std::string("sid=") + kSid;
    const std::string session = store + "/sessions/" + kSid;

    // A session file that others can write is refused with -EACCES. Each mode is put back before
    // the next step, so that one condition is wrong at a time.
    chmod(session.c_str(), 0666);
    EXPECT_EQ(-EACCES, login(q));
    chmod(session.c_str(), 0600);

    chmod((store + "/sessions").c_str(), 0777);
    EXPECT_EQ(-EACCES, login(q));
    chmod((store + "/sessions").c_str(), 0755);

    // A session file that is a link to some other file.
    write_file(root.path + "/forged", "alice\n", 0600);
    // The real file has to go first, as symlink fails on an existing name. The forged file has the
    // right text and mode, which leaves the link as the sole reason for refusal.
    unlink(session.c_str());
    symlink((root.path + "/forged").c_str(), session.c_str());
    EXPECT_EQ(-EACCES, login(q));
    // Without this, write_file would go through the link and change the forged file, and the next
    // login would fail because of the link and not the name.
    unlink(session.c_str());

    write_file(session, "../../root\n", 0600);  // not a user name
    EXPECT_EQ(KV_SESSION_LOST, login(q));

    // No store at all: nobody is logged in.
    EXPECT_EQ(0, rename(store.c_str(), (root.path + "/gone").c_str()));
    EXPECT_EQ(KV_SESSION_LOST, login(q));
}

TEST_F(Maker, FoldersResolveOnlyInsideTheUsersShares)
{
    mkdir((pub + "/pics").c_str(), 0755);
    symlink(outside.c_str(), (pub + "/escape").c_str());
    char *real = nullptr;
    EXPECT_EQ(-EACCES, Resolve_Real_Dir(pub.c_str(), &real));  // no session yet

    // Resolve_Real_Dir is given no user, and the agent inside login() is destroyed by the time it
    // runs, so the session's user must outlast the agent.
    ASSERT_EQ(0, login(std::string("sid=") + kSid));
    // Access is decided on the resolved path: "home/../alice/" comes back into the share and
    // passes, while the link "escape" leaves it and fails. The parent of a share is not part of
    // it. A path that does not exist gives -ENOENT.
    struct Case {
        std::string path;
        int rc;
    } cases[] = {
        {pub, 0},
        {pub + "/pics/", 0},
        {home + "/../alice/", 0},
        {pub + "/../outside", -EACCES},
        {pub + "/escape", -EACCES},
        {"/etc", -EACCES},
        {root.path + "/homes", -EACCES},
        {pub + "x", -ENOENT},
        {pub + "/missing", -ENOENT},
    };
    for (const Case &c : cases) {
        // Reset so that the free below gets a null pointer, which it ignores, when a case sets
        // nothing.
        real = nullptr;
        EXPECT_EQ(c.rc, Resolve_Real_Dir(c.path.c_str(), &real)) << c.path;
        if (c.rc == 0) {
            ASSERT_NE(nullptr, real);
            // realpath gives the expected form, without links, ".." or a trailing slash.
            char *want = realpath(c.path.c_str(), nullptr);
            EXPECT_STREQ(want, real);
            free(want);
        }
        free(real);
    }
}

TEST_F(Maker, HomeShare)
{
    char buf[256];
    ASSERT_EQ(0, Lookup_Home_Share(1, "alice", 255, buf));
    // The stored path has no trailing slash; the lookup adds one.
    EXPECT_EQ(home + "/", buf);
    EXPECT_EQ(-ENOENT, Lookup_Home_Share(1, "bob", 255, buf));
    EXPECT_EQ(-EINVAL, Lookup_Home_Share(1, "../alice", 255, buf));
    // A path that does not fit the given size is an error and is not cut short, as a shortened
    // path could name another folder.
    EXPECT_EQ(-ENAMETOOLONG, Lookup_Home_Share(1, "alice", 4, buf));
}

TEST(UploadName, SafeBaseNames)
{
    // Both slash and backslash end a folder part. Leading dots go, control characters become "_",
    // the byte 0xff becomes "?", and a name with nothing left becomes "upload". The long name is
    // cut to 200 characters in its stem, 195 plus ".jpeg", so the extension survives.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"pic.jpg", "pic.jpg"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\me\\My Pic.PNG", "My Pic.PNG"},
        {".hidden.png", "hidden.png"},
        {"..", "upload"},
        {"", "upload"},
        {"dir/", "upload"},
        {"a\nb\x01.jpg", "a_b_.jpg"},
        {"bad\xff.png", "bad?.png"},
        {std::string(300, 'x') + ".jpeg", std::string(195, 'x') + ".jpeg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.out, Safe_Upload_Name(c.in)) << c.in;
}

// Posts one file through the request parser, as the upload program gets it.
class Posted : public ::testing::Test {
protected:
    void post(const std::string &client_name, const std::string &data)
    {
        // The stream reads directly from this member, so it must stay unchanged until TearDown
        // closes the stream. The session id goes first as an ordinary field, then the file part.
        body = "--XyZ\r\nContent-Disposition: form-data; name=\"sid\"\r\n\r\n" + std::string(kSid) +
               "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
               client_name + "\"\r\nContent-Type: image/png\r\n\r\n" + data + "\r\n--XyZ--\r\n";
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("CONTENT_TYPE", "multipart/form-data; boundary=XyZ", 1);
        setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
        in = fmemopen(&body[0], body.size(), "r");
        cgiUploadMax = KV_POSTED_FILE_MAX;  // as the agent of the upload program sets it
        // A failed ASSERT in a helper leaves the helper only; the test that called post() goes on.
        ASSERT_EQ(cgiParseSuccess, cgiInit(in, stdout));
    }
    int receive(char **name, int handle = 1)
    {
        // The braces zero the fields that are not set below.
        RECV_TARGET t{};
        t.iMode = 1;
        t.pszDir = dir.path.c_str();
        t.iCount = 1;
        return Receive_Posted_Files(handle, "alice", &t, name);
    }
    void TearDown() override
    {
        // The parser is released while its input stream is still open. The stream is null if a
        // test never posted.
        cgiFreeResources();
        if (in)
            fclose(in);
        unsetenv("REQUEST_METHOD");
        unsetenv("CONTENT_TYPE");
        unsetenv("CONTENT_LENGTH");
    }
    TempDir dir, elsewhere;
    std::string body;
    FILE *in = nullptr;
};

TEST_F(Posted, StoredUnderSafeNameNeverOverwriting)
{
    post("../../x/WallPaper.png", kPng);
    write_file(dir.path + "/WallPaper.png", "current");
    // A link planted under the next name is not followed either.
    symlink((elsewhere.path + "/target").c_str(), (dir.path + "/WallPaper_1.png").c_str());
    char *name = nullptr;
    ASSERT_EQ(0, receive(&name));
    // The folder part of the client's name is dropped, leaving WallPaper.png. That name is taken,
    // WallPaper_1.png is taken by the link, so the file lands in WallPaper_2.png.
    EXPECT_STREQ("WallPaper_2.png", name);
    EXPECT_EQ("current", read_file(dir.path + "/WallPaper.png"));
    EXPECT_FALSE(exists(elsewhere.path + "/target"));
    EXPECT_EQ(kPng, read_file(dir.path + "/" + name));
    free(name);
}

TEST_F(Posted, RefusedWithoutUploadHandle)
{
    post("a.png", kPng);
    char *name = nullptr;
    // With handle 0 the call must fail before it touches anything: the name stays null and the
    // folder stays empty.
    EXPECT_EQ(-EPERM, receive(&name, 0));
    EXPECT_EQ(nullptr, name);
    EXPECT_TRUE(listing(dir.path).empty());
}

TEST(Stamp, NextCollectionNumberNeverReplacing)
{
    TempDir dir;
    write_file(dir.path + "/WallPaper_7.jpg", "seven");
    write_file(dir.path + "/WallPaper_x.jpg", "not numbered");
    write_file(dir.path + "/new.PNG", "new");
    // The new number is one above the highest found, 7 + 1 = 8; the name with "x" does not count.
    // The extension keeps its case.
    ASSERT_EQ(0, Stamp_Image_Name(dir.path.c_str(), "new.PNG"));
    EXPECT_EQ("new", read_file(dir.path + "/WallPaper_8.PNG"));
    write_file(dir.path + "/tmp.jpg", "copy");
    // The picture may also be given by its full path. The file stamped above now counts, so this
    // one gets 9.
    ASSERT_EQ(0, Stamp_Image_Name(dir.path.c_str(), (dir.path + "/tmp.jpg").c_str()));
    EXPECT_EQ("copy", read_file(dir.path + "/WallPaper_9.jpg"));
    write_file(dir.path + "/noext", "x");
    EXPECT_EQ(-EINVAL, Stamp_Image_Name(dir.path.c_str(), "noext"));
    EXPECT_EQ(-ENOENT, Stamp_Image_Name(dir.path.c_str(), "missing.jpg"));
}

TEST(Ini, SetsOneKeyOfOneSection)
{
    TempDir dir;
    const std::string conf = dir.path + "/wallpaper.conf";
    // The file does not exist yet, so it is created together with the section.
    ASSERT_EQ(0, Store_Ini_Text(conf.c_str(), "alice", "path", "/a/WallPaper.jpg"));
    EXPECT_EQ("[alice]\npath = /a/WallPaper.jpg\n", read_file(conf));
    // alice stands between two other sections, and all three have the key "path", so a change in
    // the wrong section would show in the comparison.
    write_file(conf,
               "[bob]\npath = /b.png\n\n[alice]\nother = 1\npath = old\n[carol]\npath = /c\n");
    ASSERT_EQ(0, Store_Ini_Text(conf.c_str(), "alice", "path", "/new.png"));
    // A key that is missing goes after the last key of its section, before the blank line that
    // parts it from the next.
    ASSERT_EQ(0, Store_Ini_Text(conf.c_str(), "bob", "size", "2"));
    EXPECT_EQ("[bob]\npath = /b.png\nsize = 2\n\n[alice]\nother = 1\npath = "
              "/new.png\n[carol]\npath = /c\n",
              read_file(conf));
    // A newline in the value could start a section of its own, and a "]" would end the section
    // name early, so both are refused.
    EXPECT_EQ(-EINVAL, Store_Ini_Text(conf.c_str(), "alice", "path", "x\n[root]"));
    EXPECT_EQ(-EINVAL, Store_Ini_Text(conf.c_str(), "a]b", "path", "x"));
}

// Pictures made by ImageMagick pass; files that only begin like a picture,
// or whose header fields are out of range, do not.
TEST(Picture, HeaderDecoded)
{
    TempDir dir;
    // Makes a real 7x5 picture in the format given by the extension and returns its bytes.
    auto make = [&](const char *name) {
        const std::string path = dir.path + "/" + name;
        std::string out;
        EXPECT_EQ(0, kv_run_argv({"convert-im6.q16", "-size", "7x5", "xc:red", path}, &out, 60000))
            << name;
        return read_file(path);
    };
    const std::string png = make("p.png"), jpg = make("j.jpg"), gif = make("g.gif"),
                      bmp = make("b.bmp");
    // Overwrites bytes at an offset in a copy, so the length stays the same and the good picture
    // can be used for further cases.
    auto with = [](std::string s, size_t at, const std::string &bytes) {
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // Kind 1 is JPEG, 2 PNG, 3 GIF, 4 BMP and 0 none of these. The offsets are header fields: in
    // PNG, width at 16, bit depth at 24 and the IHDR checksum at 29; in GIF, height at 8; in BMP,
    // the start of the pixels at 10 and bits a pixel at 28.
    struct Case {
        const char *what;
        std::string bytes;
        int kind;
    } cases[] = {
        {"png", png, 2},
        {"jpeg", jpg, 1},
        {"gif", gif, 3},
        {"bmp", bmp, 4},
        {"png signature and junk", kPng, 0},
        {"png with a bad IHDR crc", with(png, 29, std::string(4, '\0')), 0},
        {"png of width 0", with(png, 16, std::string(4, '\0')), 0},
        {"png with bit depth 3", with(png, 24, "\x03"), 0},
        {"jpeg start and junk", kJpeg, 0},
        {"jpeg start then end", std::string("\xff\xd8\xff\xd9", 4), 0},
        {"jpeg cut before its frame", jpg.substr(0, 20), 0},
        {"gif signature and junk", "GIF89a" + std::string(10, 'x'), 0},
        {"gif of height 0", with(gif, 8, std::string(2, '\0')), 0},
        {"BM and text", "BM not a picture at all, but long enough to hold the headers", 0},
        {"bmp with 7 bits a pixel", with(bmp, 28, std::string("\x07\x00", 2)), 0},
        {"bmp with pixels past the end", with(bmp, 10, "\xff\xff\xff\x7f"), 0},
        {"text", "text", 0},
        {"empty", "", 0},
    };
    for (const Case &c : cases) {
        // The name has no extension, so the kind can come from the bytes alone.
        const std::string path = dir.path + "/case";
        write_file(path, c.bytes);
        EXPECT_EQ(c.kind, Check_Image_Kind(path.c_str())) << c.what;
    }
    EXPECT_EQ(-ENOENT, Check_Image_Kind((dir.path + "/none").c_str()));
}

}  // namespace
