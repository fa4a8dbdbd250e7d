// Picture rescaling: percentages, cache names, the decisions of a job
// (cache reuse, forced redraws, failed conversions), the folder scan and
// the launcher's and kvregister's caches side by side in the stock folder.
#include "common/png_write.h"
#include "kvtask/base/picture_rescale.h"
#include "kvtask/register/tile_icon.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row: the screen size, whether the tile share applies, the size after the lower limit of 640
// x 480, and the text handed to magick.
struct ScaleCase {
    int w, h;
    bool app;
    int clamped_w, clamped_h;
    const char *geometry;
};

// The percentages are the clamped size over 1920 x 1080, each axis on its own. A 600 x 400 screen
// is raised to 640 x 480, which gives 640/1920 = 33.33 % and 480/1080 = 44.44 %; the tile share
// then takes 86 % of each, 28.67 and 38.22. A size of 0 x 0 is raised in the same way. The digits
// show float rounding, so another order of the arithmetic can change the last ones.
TEST(PictureScale, PercentagesAndGeometry)
{
    const ScaleCase cases[] = {
        {1920, 1080, false, 1920, 1080, "100.000000%x100.000000%"},
        {1280, 720, false, 1280, 720, "66.666664%x66.666664%"},
        {600, 400, false, 640, 480, "33.333332%x44.444443%"},
        {1920, 1080, true, 1920, 1080, "86.000000%x86.000000%"},
        {1280, 720, true, 1280, 720, "57.333332%x57.333332%"},
        {600, 400, true, 640, 480, "28.666666%x38.222221%"},
        {0, 0, false, 640, 480, "33.333332%x44.444443%"},
    };
    for (const ScaleCase &c : cases) {
        KvPictureScale s = kv_picture_scale(c.w, c.h, c.app);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.app ? " app" : ""));
        EXPECT_EQ(s.w, c.clamped_w);
        EXPECT_EQ(s.h, c.clamped_h);
        EXPECT_EQ(kv_picture_geometry(s.pw, s.ph), c.geometry);
    }
    // Only the exact design size counts as "no scaling".
    KvPictureScale full = kv_picture_scale(1920, 1080, false);
    // The exact float comparison is intended. A value a hair off 100 would send a picture on the
    // design screen through magick instead of leaving it or copying it.
    EXPECT_EQ(full.pw, 100.0f);
    EXPECT_EQ(full.ph, 100.0f);
}

// What magick makes of a 313 x 201 tile picture with the tile share.
TEST(PictureScale, AppPictureSize)
{
    // Screen width and height, then the expected picture size. On 1920 x 1080, 313 * 0.86 = 269.18
    // gives 269 and 201 * 0.86 = 172.86 gives 173: the result is rounded to the nearest pixel, not
    // cut.
    const int cases[][4] = {
        {1920, 1080, 269, 173},
        {1280, 720, 179, 115},
        {600, 400, 90, 77},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        kv_app_picture_size(c[0], c[1], &w, &h);
        EXPECT_EQ(c[2], w) << c[0] << "x" << c[1];
        EXPECT_EQ(c[3], h) << c[0] << "x" << c[1];
    }
}

TEST(PictureScale, CacheNamesAndBypass)
{
    // The name is built from the clamped size, so screens smaller than 640 x 480 share one cache
    // file.
    KvPictureScale s = kv_picture_scale(600, 400, false);
    EXPECT_EQ(kv_picture_cache_path("/img/add.png", s.w, s.h), "/img/add.png.640x480");
    EXPECT_EQ(kv_picture_cache_path("/img/add.png", 1280, 720), "/img/add.png.1280x720");
    EXPECT_EQ(kv_picture_cache_path("/img/add.png", 1920, 1080), "/img/add.png.1920x1080");

    // Names that are redrawn under the same path must not be served from a cache. The rule is
    // tighter than a common beginning: screensaver.png bypasses the cache, screensaver_black.png
    // does not.
    const std::pair<const char *, bool> names[] = {
        {"/tmp/timer.png", true},
        {"/tmp/screensaver.png", true},
        {"/pics/zpak_name_3.png", true},
        {"/pics/filter_name_sel_1.png", true},
        {"/pics/screensaver_black.png", false},
        {"/pics/add.png", false},
    };
    for (const auto &n : names)
        EXPECT_EQ(kv_picture_bypasses_cache(n.first), n.second) << n.first;
}

// A tile picture's cache has the plain name except in the stock folder,
// where the launcher's own caches have it.
TEST(PictureScale, AppPictureCacheNames)
{
    // Only pictures directly in the stock folder get the ".tile" name. image_app merely begins
    // with the same letters, and a folder below the stock one counts as another folder.
    const char *const stock = "/lr/server/image";
    const std::pair<const char *, const char *> cases[] = {
        {"/lr/server/image/add.png", "/lr/server/image/add.png.tile.1280x720"},
        {"/lr/server/image_app/Movies.png", "/lr/server/image_app/Movies.png.1280x720"},
        {"/lr/server/image/sub/add.png", "/lr/server/image/sub/add.png.1280x720"},
        {"/pkg/kvlumbra/add.png", "/pkg/kvlumbra/add.png.1280x720"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kv_app_picture_cache_path(c.first, 1280, 720, stock), c.second);
        // A slash at the end of the stock folder must not change the outcome.
        EXPECT_EQ(kv_app_picture_cache_path(c.first, 1280, 720, std::string(stock) + "/"),
                  c.second);
    }
    // With no folder given, KV_STOCK_PICTURE_DIR is the stock folder.
    EXPECT_EQ(kv_app_picture_cache_path(KV_STOCK_PICTURE_DIR + std::string("/add.png"), 640, 480),
              KV_STOCK_PICTURE_DIR + std::string("/add.png.tile.640x480"));
}

// The extension is what follows the last dot, with its case kept. No dot, or a dot at the end,
// gives an empty string, and a name that only begins with a dot counts as all extension.
TEST(PictureScale, GetExtension)
{
    const std::pair<const char *, const char *> cases[] = {
        {"archive.tar.gz", "gz"}, {"README", ""}, {"logo.PNG", "PNG"},
        {"anim.gif", "gif"},      {"a.", ""},     {".hidden", "hidden"},
    };
    for (const auto &c : cases) {
        char buf[64];
        strcpy(buf, c.first);
        char *ext = getExtension(buf);
        EXPECT_STREQ(ext, c.second) << c.first;
        // The upper bound includes the terminating zero, which is where an empty extension may
        // point.
        EXPECT_TRUE(ext >= buf && ext <= buf + strlen(buf));  // points into the name
    }
}

// Runs cp for real and plays magick: writes "<input content>@<geometry>" to
// its last argument, or fails after leaving a partial file.
class FakeRunner {
public:
    // May be switched in the middle of a test, to let one conversion succeed and the next fail.
    bool magick_fails = false;
    // Full argument lists in the order they were run; tests clear it to count a second run by
    // itself.
    std::vector<std::vector<std::string>> calls;

    // Relies on the argument order of the jobs: for cp the source is argv[2], after -a; for magick
    // the input is argv[2], the geometry argv[4] and the output the last one. A change of that
    // order in the job needs a change here.
    int operator()(const std::vector<std::string> &argv)
    {
        calls.push_back(argv);
        if (argv[0] == "/bin/cp") {
            // Copies the content only. The time that -a keeps is not carried over, so a test about
            // times sets them itself.
            write_text(argv.back(), read_text(argv[2]));
            return 0;
        }
        if (argv[0] == "magick") {
            EXPECT_EQ(argv[1], "convert");
            if (magick_fails) {
                // The partial file lets tests see whether a job cleans up after a failed
                // conversion and keeps its result from being used.
                write_text(argv.back(), "partial");
                return 1;
            }
            if (!file_exists(argv[2]))
                return 1;
            // The text records the scaling. A picture converted twice would carry two "@" parts.
            write_text(argv.back(), read_text(argv[2]) + "@" + argv[4]);
            return 0;
        }
        ADD_FAILURE() << "unexpected command " << argv[0];
        return 127;
    }
    int count(const std::string &prog) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c[0] == prog;
        return n;
    }
    KvCommandRunner runner()
    {
        // The lambda holds a pointer to this object, so calls are recorded here and not in a copy.
        // The FakeRunner has to outlive the runner it hands out.
        return [this](const std::vector<std::string> &a) { return (*this)(a); };
    }
};

class PictureJob : public TempDirTest {};

TEST_F(PictureJob, StockPictureIsConvertedOnceThenTakenFromCache)
{
    make_dirs(path("image"));
    make_dirs(path("kvtask"));
    write_text(path("image/add.png"), "ADD");
    FakeRunner run;

    ASSERT_TRUE(kv_resize_picture_job(path("image/add.png"), path("kvtask/add.png"), 1280, 720,
                                      run.runner()));
    // One conversion fills the cache, and the output is then copied from it, which is why both
    // files hold the same text.
    EXPECT_EQ(run.count("magick"), 1);
    EXPECT_EQ(read_text(path("image/add.png.1280x720")), "ADD@66.666664%x66.666664%");
    EXPECT_EQ(read_text(path("kvtask/add.png")), "ADD@66.666664%x66.666664%");
    // The conversion went through a temporary name: only the cache is left.
    EXPECT_EQ(list_dir(path("image")), (std::vector<std::string>{"add.png", "add.png.1280x720"}));

    run.calls.clear();
    // The stale text differs in size from the cache, so the output cannot pass for a current copy
    // and has to be copied again, this time without magick.
    write_text(path("kvtask/add.png"), "stale");
    ASSERT_TRUE(kv_resize_picture_job(path("image/add.png"), path("kvtask/add.png"), 1280, 720,
                                      run.runner()));
    EXPECT_EQ(run.count("magick"), 0);
    EXPECT_EQ(run.count("/bin/cp"), 1);
    EXPECT_EQ(read_text(path("kvtask/add.png")), "ADD@66.666664%x66.666664%");
}

// An output that is already the copy it would get (same size and time as
// its source) is left alone: a start on the same screen copies nothing.
TEST_F(PictureJob, CurrentCopyIsNotMadeAgain)
{
    make_dirs(path("image"));
    make_dirs(path("kvtask"));
    write_text(path("image/add.png"), "ADD");
    // "ADD scaled" and the "ADD SCALED" of the rows below are both ten bytes long. The different
    // letters show afterwards whether the output was copied or left alone.
    write_text(path("image/add.png.1280x720"), "ADD scaled");
    write_text(path("image/big.png"), "BIG");
    auto set_time = [](const std::string &file, time_t sec) {
        // The second entry is the modification time. It has the same 500 nanoseconds for each
        // file, so two files set to the same second match exactly.
        const struct timespec t[2] = {{sec, 0}, {sec, 500}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), t, 0));
    };
    set_time(path("image/add.png.1280x720"), 1000000);
    set_time(path("image/big.png"), 1000000);
    struct Case {
        const char *what, *out, *content;
        time_t sec;
        int copies;
    } cases[] = {
        {"same size and time", "kvtask/add.png", "ADD SCALED", 1000000, 0},
        {"other time", "kvtask/add.png", "ADD SCALED", 1000001, 1},
        {"other size", "kvtask/add.png", "ADD", 1000000, 1},
        {"missing", "kvtask/none.png", nullptr, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = path(c.out);
        if (c.content) {
            write_text(out, c.content);
            set_time(out, c.sec);
        }
        FakeRunner run;
        ASSERT_TRUE(kv_resize_picture_job(path("image/add.png"), out, 1280, 720, run.runner()));
        EXPECT_EQ(c.copies, run.count("/bin/cp"));
        // A copy brings the cache's text; without one the old text has to be there still.
        EXPECT_EQ(c.copies ? "ADD scaled" : c.content, read_text(out));
        // Most rows use the same output, so it is removed to keep one row from preparing the next.
        unlink(out.c_str());
    }
    // On the design screen the source itself is the copy's origin.
    write_text(path("kvtask/big.png"), "BIG");
    // No scaling is needed at 1920 x 1080, so the output's size and time are compared with those
    // of the source and not of a cache file.
    set_time(path("kvtask/big.png"), 1000000);
    FakeRunner run;
    ASSERT_TRUE(kv_resize_picture_job(path("image/big.png"), path("kvtask/big.png"), 1920, 1080,
                                      run.runner()));
    EXPECT_EQ(0, run.count("/bin/cp"));
}

TEST_F(PictureJob, RedrawnPicturesIgnoreTheCache)
{
    write_text(path("timer.png"), "CLOCK");
    write_text(path("timer.png.1280x720"), "old clock");
    FakeRunner run;
    // Source and output are the same file. With the cache in use, the new clock would be
    // overwritten by the old one.
    kv_resize_picture_job(path("timer.png"), path("timer.png"), 1280, 720, run.runner());
    EXPECT_EQ(run.count("magick"), 1);
    EXPECT_EQ(read_text(path("timer.png")), "CLOCK@66.666664%x66.666664%");
}

TEST_F(PictureJob, DesignSizeCopiesOrDoesNothing)
{
    write_text(path("a.png"), "A");
    FakeRunner run;
    EXPECT_TRUE(kv_resize_picture_job(path("a.png"), path("a.png"), 1920, 1080, run.runner()));
    // Same path and no scaling: not even a copy is started.
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(kv_resize_picture_job(path("a.png"), path("b.png"), 1920, 1080, run.runner()));
    ASSERT_EQ(run.calls.size(), 1u);
    // The -a matters: it keeps the source's time, which the check for a current copy compares on
    // the next start.
    EXPECT_EQ(run.calls[0],
              (std::vector<std::string>{"/bin/cp", "-a", path("a.png"), path("b.png")}));
}

TEST_F(PictureJob, SmallScreenUsesClampedCacheName)
{
    write_text(path("bg.png"), "BG");
    FakeRunner run;
    kv_resize_picture_job(path("bg.png"), path("out.png"), 600, 400, run.runner());
    EXPECT_EQ(read_text(path("bg.png.640x480")), "BG@33.333332%x44.444443%");
}

TEST_F(PictureJob, FailedConversionKeepsFreshPictureAndOldCache)
{
    write_text(path("timer.png"), "FRESH");
    write_text(path("timer.png.1280x720"), "OLD");
    FakeRunner run;
    run.magick_fails = true;
    // The conversion has to succeed before anything is replaced. Falling back to the old cache
    // here would put "OLD" over the picture just drawn.
    EXPECT_FALSE(
        kv_resize_picture_job(path("timer.png"), path("timer.png"), 1280, 720, run.runner()));
    EXPECT_EQ(read_text(path("timer.png")), "FRESH");
    EXPECT_EQ(read_text(path("timer.png.1280x720")), "OLD");
    EXPECT_EQ(run.count("/bin/cp"), 0);
    // The partial output of the failed conversion is gone too.
    EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"timer.png", "timer.png.1280x720"}));
}

TEST_F(PictureJob, MissingSourceLeavesOutputAlone)
{
    write_text(path("out.png"), "KEEP");
    FakeRunner run;
    // There is no cache for the missing source either, so nothing can be copied and the existing
    // output has to survive.
    EXPECT_FALSE(kv_resize_picture_job(path("gone.png"), path("out.png"), 1280, 720, run.runner()));
    EXPECT_EQ(read_text(path("out.png")), "KEEP");
}

TEST_F(PictureJob, AppPictureScalesToShareAndCachesOutput)
{
    write_text(path("icon.png"), "ICON");
    FakeRunner run;
    // The tile share applies on the design screen as well, so this converts where the plain job
    // would do nothing. The picture is replaced in place and the cache gets the same content.
    ASSERT_TRUE(
        kv_resize_app_picture_job(path("icon.png"), path("icon.png"), 1920, 1080, run.runner()));
    EXPECT_EQ(read_text(path("icon.png")), "ICON@86.000000%x86.000000%");
    EXPECT_EQ(read_text(path("icon.png.1920x1080")), "ICON@86.000000%x86.000000%");
    EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"icon.png", "icon.png.1920x1080"}));

    // A failed conversion writes neither the picture nor its cache.
    write_text(path("other.png"), "OTHER");
    // The same runner now fails, with a new picture that has no cache, so nothing from the first
    // half can hide the failure.
    run.magick_fails = true;
    EXPECT_FALSE(
        kv_resize_app_picture_job(path("other.png"), path("other.png"), 1280, 720, run.runner()));
    EXPECT_EQ(read_text(path("other.png")), "OTHER");
    EXPECT_FALSE(file_exists(path("other.png.1280x720")));
}

// magick reads "%d", "%%" and "[..]" in an output name as a template: it
// writes a neutral temporary name only, and is told to take it literally.
TEST_F(PictureJob, MagickWritesNeutralNamesOnly)
{
    // Each name holds characters that magick would expand. The picture and its cache must still
    // end up under exactly these names.
    for (const char *name : {"web_p%d.png", "web_p%%.png", "web_[1].png"}) {
        write_text(path(name), "PIC");
        FakeRunner run;
        ASSERT_TRUE(kv_resize_app_picture_job(path(name), path(name), 1280, 720, run.runner()))
            << name;
        ASSERT_EQ(run.count("magick"), 1) << name;
        const std::vector<std::string> &argv = run.calls[0];
        const std::string out = argv.back();
        // rfind with position 0 tests for a beginning: the temporary file lies in the picture's
        // own folder.
        EXPECT_EQ(out.rfind(dir_ + "/.kvtmp-", 0), 0u) << out;
        // The search starts behind the test folder's path, which the job does not choose.
        EXPECT_EQ(out.find_first_of("%[]", dir_.size()), std::string::npos) << out;
        ASSERT_GE(argv.size(), 3u);
        // The setting has to come before the output name to apply to it, hence the check of the
        // last three arguments in this order.
        EXPECT_EQ(argv[argv.size() - 3], "-define");
        EXPECT_EQ(argv[argv.size() - 2], "filename:literal=true");
        EXPECT_EQ(read_text(path(name)), "PIC@57.333332%x57.333332%") << name;
        const std::string cache = std::string(name) + ".1280x720";
        EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{name, cache})) << name;
        // Both files go before the next name, whose folder listing expects only its own two.
        unlink(path(name).c_str());
        unlink(path(cache).c_str());
    }
}

TEST_F(PictureJob, LongPathsAreNotCut)
{
    std::string deep = dir_;
    for (int i = 0; i < 12; i++)
        deep += "/folder_with_a_rather_long_name_" + std::to_string(i);
    make_dirs(deep);
    // Guards the test itself: twelve folder names of over 30 characters give a path of more than
    // 300, while each single name stays within what a file system allows.
    ASSERT_GT(deep.size(), 300u);
    write_text(deep + "/pic.png", "P");
    FakeRunner run;
    ASSERT_TRUE(
        kv_resize_picture_job(deep + "/pic.png", deep + "/out.png", 1280, 720, run.runner()));
    EXPECT_EQ(read_text(deep + "/out.png"), "P@66.666664%x66.666664%");
}

// The launcher's start-up rescale of its stock folder and kvregister's
// placeholder pipeline both work on the stock add.png: kvregister keeps the
// stock picture as add.png.png and makes add.png the placeholder tile
// picture, which the launcher's scan then also takes as a source.  In any
// order, on either screen, the tile picture is the stock picture at the
// tile share, and each cache holds its own producer's scale.
TEST_F(PictureJob, PlaceholderAndLauncherCachesStayApart)
{
    struct Step {
        char who;  // 'L' the launcher starts, 'R' a registration run
        // The screen size belongs to the step and not to the case, so the screen can change
        // between two starts.
        int w, h;
    };
    const struct Case {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"launcher first",
         {{'L', 1280, 720}, {'R', 1280, 720}, {'L', 1280, 720}, {'R', 1280, 720}}},
        {"kvregister first",
         {{'R', 1280, 720}, {'L', 1280, 720}, {'R', 1280, 720}, {'L', 1280, 720}}},
        {"design screen",
         {{'L', 1920, 1080}, {'R', 1920, 1080}, {'L', 1920, 1080}, {'R', 1920, 1080}}},
        {"screen changes",
         {{'R', 1920, 1080},
          {'L', 1920, 1080},
          {'L', 1280, 720},
          {'R', 1280, 720},
          {'R', 1920, 1080},
          {'L', 1280, 720},
          {'R', 1280, 720}}},
    };
    // Four bytes a pixel, so a row is KV_APP_PICTURE_W * 4 bytes long. Unlike the short texts
    // elsewhere, this is a real PNG of tile size.
    const std::string stock_png = [] {
        std::vector<unsigned char> argb(KV_APP_PICTURE_W * KV_APP_PICTURE_H * 4, 0x80);
        return kv_png_encode_argb32(argb.data(), KV_APP_PICTURE_W, KV_APP_PICTURE_H,
                                    KV_APP_PICTURE_W * 4);
    }();
    // An empty text would match the start of every file, and the helper below would then show each
    // one as "stock".
    ASSERT_FALSE(stock_png.empty());
    // A file's content with the stock picture's bytes shown as "stock".
    auto seen = [&](const std::string &file) {
        const std::string text = read_text(file);
        return text.compare(0, stock_png.size(), stock_png) == 0
                   ? "stock" + text.substr(stock_png.size())
                   : text;
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works in folders of its own, so no cache is carried from one order of steps to
        // another.
        const std::string image = path(c.what) + "/image", pictures = path(c.what) + "/kvtask";
        const std::string add = image + "/add.png";
        make_dirs(image);
        make_dirs(pictures);
        write_text(add, stock_png);
        FakeRunner run;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(std::string(1, s.who) + " " + std::to_string(s.w));
            const std::string launcher_cache = kv_picture_cache_path(add, s.w, s.h);
            const std::string tile_cache = kv_app_picture_cache_path(add, s.w, s.h, image);
            if (s.who == 'L') {
                // Has to be asked before the scan, which may create the file.
                const bool had_cache = file_exists(launcher_cache);
                kv_scan_pictures(image.c_str(), 0, pictures,
                                 [&](const std::string &in, const std::string &out) {
                                     kv_resize_picture_job(in, out, s.w, s.h, run.runner());
                                 });
                // At the design width the launcher needs no cache, and one that existed before was
                // made from an earlier add.png. Only a cache made in this step says something
                // about the scale just used.
                if (s.w != KV_DESIGN_W && !had_cache) {
                    // Made now from add.png as it stands, at the launcher's scale.
                    const KvPictureScale own = kv_picture_scale(s.w, s.h, false);
                    const std::string scaled = "@" + kv_picture_geometry(own.pw, own.ph);
                    const std::string made = seen(launcher_cache);
                    EXPECT_EQ(made.substr(made.size() - std::min(made.size(), scaled.size())),
                              scaled)
                        << made;
                }
                continue;
            }
            KvIconJob job;
            job.path = add;
            job.screen_w = s.w;
            job.screen_h = s.h;
            job.rounded = false;
            job.stock_dir = image;
            // Keeps any wait between attempts short in the test.
            job.retry_ms = 1;
            job.run = run.runner();
            // A run pads with several placeholders: the second one finds the cache.
            for (int placeholder = 0; placeholder < 2; placeholder++)
                icon_thread(job);
            // The expected text has one "@" part. If a run took the tile picture as its source, or
            // the launcher's cache as its own, a second part or the wrong percentages would show.
            KvPictureScale tile = kv_picture_scale(s.w, s.h, true);
            EXPECT_EQ(seen(add + ".png"), "stock");
            EXPECT_EQ(seen(add), "stock@" + kv_picture_geometry(tile.pw, tile.ph));
            EXPECT_EQ(seen(tile_cache), seen(add));
        }
    }
}

class PictureScan : public TempDirTest {};

// The extension is matched with its case, so logo.PNG is passed over, and folder.png is left out
// because it is a folder. Names in sub folders lose their path: sub/inner.png becomes
// /out/inner.png.
TEST_F(PictureScan, TakesPngAndGifOnlyAndFlattensSubFolders)
{
    make_dirs(path("image/sub"));
    for (const char *f :
         {"logo.png", "logo.PNG", "anim.jpg", "anim.gif", "README", "sub/inner.png"})
        write_text(path("image/") + f, "x");
    make_dirs(path("image/folder.png"));

    std::vector<std::pair<std::string, std::string>> seen;
    // Records each pair in the order the scan reports it, which the checks below depend on.
    auto each = [&](const std::string &in, const std::string &out) { seen.push_back({in, out}); };

    EXPECT_EQ(kv_scan_pictures(path("image").c_str(), 0, "/out", each), 1);
    std::vector<std::pair<std::string, std::string>> flat = {
        {path("image/anim.gif"), "/out/anim.gif"},
        {path("image/logo.png"), "/out/logo.png"},
    };
    EXPECT_EQ(seen, flat);

    seen.clear();
    // A slash at the end of the folder must not show up doubled in the paths. With the flag at 1
    // the sub folder is read too, and its picture comes after the two of the folder itself.
    EXPECT_EQ(kv_scan_pictures((path("image") + "/").c_str(), 1, "/out", each), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], std::make_pair(path("image/sub/inner.png"), std::string("/out/inner.png")));
}

// The result is 0 and the callback is not run for a null, empty, missing or overlong path.
TEST_F(PictureScan, UnusablePathsAreNotRead)
{
    int calls = 0;
    auto each = [&](const std::string &, const std::string &) { calls++; };
    EXPECT_EQ(kv_scan_pictures(nullptr, 0, "/out", each), 0);
    EXPECT_EQ(kv_scan_pictures("", 0, "/out", each), 0);
    EXPECT_EQ(kv_scan_pictures(path("missing").c_str(), 0, "/out", each), 0);
    // The slash makes this one character longer than KV_SCAN_PATH_MAX.
    std::string long_path = "/" + std::string(KV_SCAN_PATH_MAX, 'a');
    EXPECT_EQ(kv_scan_pictures(long_path.c_str(), 0, "/out", each), 0);
    EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

// Without a display the toolkit is not started and nothing ends the
// program: the call comes back and reports 0 x 0.
TEST(PictureScreen, NoDisplayDoesNotEndTheProgram)
{
    // This changes the environment of the whole test program, so tests that run later have no
    // display either.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Starting from -1 shows that both sizes are written even when the call fails.
    int w = -1, h = -1;
    EXPECT_FALSE(kv_picture_screen_size(&w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // The folder does not exist, so neither call can write a picture. Both have to return 1 to the
    // caller.
    EXPECT_EQ(resize_picture("/nonexistent/kv/a.png", "/nonexistent/kv/b.png"), 1);
    EXPECT_EQ(resize_app_picture("/nonexistent/kv/a.png", "/nonexistent/kv/a.png"), 1);
}

}  // namespace
