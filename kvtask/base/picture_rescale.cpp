// Picture rescaling for the attached screen (module "resolution").
// Start at resize_picture(); the decisions are in kv_resize_picture_job()
// and kv_resize_app_picture_job(), which take the screen size and a command
// runner so that tests can drive them without a display.
#include "kvtask/base/picture_rescale.h"

#include "common/atomic_file.h"
#include "common/debug.h"
#include "common/file_copy.h"
#include "common/png_header.h"
#include "common/proc.h"

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

namespace {

// A macro rather than a function, so that __func__ names the function it is used in.
#define PICTURE_TRACE() kv_picture_trace(__func__)

// Sources whose pictures the launcher redraws every time.
const char *const kNoCacheNames[] = {"timer.png", "screensaver.png", "zpak_name_", "filter_name_"};

const char kCp[] = "/bin/cp";
const char kMagick[] = "magick";

bool readable(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "r");
    if (!fp)
        return false;
    fclose(fp);
    return true;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// cp -a src dst through a temporary name, so dst is either the old or the
// complete new copy.
bool copy_through_temp(const std::string &src, const std::string &dst, const KvCommandRunner &run)
{
    // The temporary name is built from the folder of dst, so the rename stays within one file
    // system and replaces dst in a single step. On a failure the temporary file is removed and dst
    // is left as it was.
    std::string tmp = kv_picture_temp_path(dst);
    if (run({kCp, "-a", src, tmp}) != 0 || !exists(tmp)) {
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), dst.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// cp -a src dst, unless dst is already such a copy of src (same size and
// time): a start-up on the same screen then copies nothing.
bool copy_unless_current(const std::string &src, const std::string &dst, const KvCommandRunner &run)
{
    return kv_copy_is_current(src, dst) || run({kCp, "-a", src, dst}) == 0;
}

// Job handed to the worker thread.
struct FILE_INOUT {
    // The job lives on the stack of the function that starts it; this works because run_on_worker
    // joins the thread before returning.
    std::string input;
    std::string output;
    int screen_w;
    int screen_h;
    bool app;
};

// The bool results of the two jobs are dropped here, so neither run_on_worker nor its caller
// learns whether a picture was written.
gpointer resize_worker(gpointer data)
{
    FILE_INOUT *job = static_cast<FILE_INOUT *>(data);
    if (job->app)
        kv_resize_app_picture_job(job->input, job->output, job->screen_w, job->screen_h,
                                  kv_picture_run);
    else
        kv_resize_picture_job(job->input, job->output, job->screen_w, job->screen_h,
                              kv_picture_run);
    return nullptr;
}

// Runs the job on a worker thread and waits for it; nothing is done when
// the thread cannot be started.
void run_on_worker(FILE_INOUT *job)
{
    GError *err = nullptr;
    GThread *t = g_thread_try_new("resize", resize_worker, job, &err);
    if (!t) {
        if (err)
            g_error_free(err);
        return;
    }
    g_thread_join(t);
}

}  // namespace

// ------------------------------------------------------------------ building blocks

void kv_picture_trace(const char *func)
{
    if (j_trace)
        printf("^^^^^^[resolution.c] %s\n", func);
}

// Rounds to the nearest pixel with halves going up: 101 at 150 percent is 151.5 and gives 152.
static int magick_scaled(int size, float percent)
{
    return (int)std::floor((double)percent * size / 100.0 + 0.5);
}

// Tries the PNG header first and asks gdk-pixbuf for other formats. Neither way decodes the
// pixels, so kv_image_wait_with_size can lay out an image without the cost of loading it.
bool kv_picture_file_size(const char *path, int *w, int *h)
{
    if (kv_png_file_size(path, w, h))
        return true;
    return gdk_pixbuf_get_file_info(path, w, h) != nullptr;
}

void kv_app_picture_size(int screen_w, int screen_h, int *w, int *h)
{
    // Uses the same percentages as kv_resize_app_picture_job, so both follow the same screen
    // limits and share.
    KvPictureScale s = kv_picture_scale(screen_w, screen_h, true);
    *w = magick_scaled(KV_APP_PICTURE_W, s.pw);
    *h = magick_scaled(KV_APP_PICTURE_H, s.ph);
}

// Gives the screen size, raised to the minimum, and the percentages that take a picture from the
// design size to it. With app false, an s.w of twice KV_DESIGN_W gives a pw of 200. The share
// shrinks only the percentages: s.w and s.h stay the screen's size, which the jobs use in cache
// names.
KvPictureScale kv_picture_scale(int screen_w, int screen_h, bool app)
{
    KvPictureScale s;
    s.w = screen_w < KV_PICTURE_MIN_W ? KV_PICTURE_MIN_W : screen_w;
    s.h = screen_h < KV_PICTURE_MIN_H ? KV_PICTURE_MIN_H : screen_h;
    double share = app ? KV_APP_PICTURE_SHARE : 1.0;
    s.pw = (float)((double)(float)s.w * share * 100 / KV_DESIGN_W);
    s.ph = (float)((double)(float)s.h * share * 100 / KV_DESIGN_H);
    return s;
}

std::string kv_picture_geometry(float pw, float ph)
{
    char buf[128];
    // The 2 is a minimum width, not a number of decimals, so 150 and 75 give
    // "150.000000%x75.000000%". The percent signs make the numbers relative to the source size.
    snprintf(buf, sizeof buf, "%2f%%x%2f%%", (double)pw, (double)ph);
    return buf;
}

// The size is part of the name, so each screen size has a copy of its own: "a.png" at 1280 and 720
// becomes "a.png.1280x720".
std::string kv_picture_cache_path(const std::string &path, int w, int h)
{
    return path + "." + std::to_string(w) + "x" + std::to_string(h);
}

std::string kv_app_picture_cache_path(const std::string &picture, int w, int h,
                                      const std::string &stock_dir)
{
    // A closing slash is added because the result is compared with kv_dir_of(picture) as plain
    // text. Only pictures directly in that folder match, not those in its subfolders; a match puts
    // KV_APP_PICTURE_CACHE_TAG between the picture's name and the size.
    std::string dir = stock_dir;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    if (kv_dir_of(picture) != dir)
        return kv_picture_cache_path(picture, w, h);
    return kv_picture_cache_path(picture + "." + KV_APP_PICTURE_CACHE_TAG, w, h);
}

// The names are searched for anywhere in the path, folders included, so "zpak_name_" covers
// whatever follows it.
bool kv_picture_bypasses_cache(const std::string &path)
{
    for (const char *n : kNoCacheNames)
        if (path.find(n) != std::string::npos)
            return true;
    return false;
}

std::string kv_picture_temp_path(const std::string &target)
{
    const std::string dir = kv_dir_of(target);
    const std::string base = target.substr(dir.size());
    // The ending of the target is handed on to the temporary name: "a.png" passes "png", while a
    // cache name such as "a.png.1280x720" passes "1280x720".
    const size_t dot = base.rfind('.');
    kv_temp_clean_stale(dir);
    return kv_temp_name(dir, dot == std::string::npos ? "" : base.substr(dot + 1));
}

int kv_picture_run(const std::vector<std::string> &argv)
{
    // The copies (cp -a from to) are made in-process.
    if (argv.size() == 4 && argv[0] == kCp && argv[1] == "-a")
        return kv_copy_preserving(argv[2], argv[3]);
    // The command's output is collected and thrown away; the callers look only at the result,
    // where 0 means success.
    std::string discarded;
    return kv_run_argv(argv, &discarded, KV_PICTURE_CMD_TIMEOUT_MS);
}

bool kv_picture_convert(const std::string &input, const std::vector<std::string> &args,
                        const std::string &output, const KvCommandRunner &run)
{
    // The result is written beside output and renamed over it as the last step, so input and
    // output may be the same file and a failed conversion leaves the old output in place.
    std::string tmp = kv_picture_temp_path(output);
    // Neutral names only: magick reads "%d" or "[1]" in names as templates.
    const std::string link = kv_neutral_link(input);
    std::vector<std::string> argv = {kMagick, "convert", link.empty() ? input : link};
    // The operations follow the input name because magick applies them to the pictures read so
    // far.
    argv.insert(argv.end(), args.begin(), args.end());
    // magick reads "%d", "%%" and the like in an output name as a template;
    // the temporary name is neutral, and this makes the folder's literal too.
    argv.insert(argv.end(), {"-define", KV_MAGICK_LITERAL_NAMES});
    argv.push_back(tmp);
    // The order matters: the rename is reached only after the command reported 0 and the file is
    // really there. Any failure leads to the clean-up of the temporary file.
    bool ok = run(argv) == 0 && exists(tmp) && rename(tmp.c_str(), output.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    if (!link.empty())
        unlink(link.c_str());
    return ok;
}

bool kv_resize_picture_job(const std::string &input, const std::string &output, int screen_w,
                           int screen_h, const KvCommandRunner &run)
{
    KvPictureScale s = kv_picture_scale(screen_w, screen_h, false);
    std::string cache = kv_picture_cache_path(input, s.w, s.h);

    // Names that bypass the cache are converted afresh on each call that needs scaling; their
    // result still goes through the cache path on its way to output.
    if (!kv_picture_bypasses_cache(input) && readable(cache))
        return copy_unless_current(cache, output, run);

    // An exact comparison works here: a screen of the design size computes to exactly 100, and
    // such pictures are copied without starting magick.
    if (s.pw != 100.0f || s.ph != 100.0f) {
        if (!kv_picture_convert(input, {"-resize", kv_picture_geometry(s.pw, s.ph)}, cache, run))
            return false;
        return copy_unless_current(cache, output, run);
    }
    if (input == output)
        return true;
    return copy_unless_current(input, output, run);
}

// Unlike kv_resize_picture_job, this one never reads a cached copy. It converts straight into
// output and then stores a copy under the cache name, so false can also mean that output is in
// place and just that copy failed.
bool kv_resize_app_picture_job(const std::string &input, const std::string &output, int screen_w,
                               int screen_h, const KvCommandRunner &run,
                               const std::string &stock_dir)
{
    KvPictureScale s = kv_picture_scale(screen_w, screen_h, true);
    if (s.pw != 100.0f || s.ph != 100.0f) {
        if (!kv_picture_convert(input, {"-resize", kv_picture_geometry(s.pw, s.ph)}, output, run))
            return false;
        return copy_through_temp(output, kv_app_picture_cache_path(output, s.w, s.h, stock_dir),
                                 run);
    }
    if (input == output)
        return true;
    return run({kCp, "-a", input, output}) == 0;
}

// ------------------------------------------------------------------ entry points

int resize_app_picture_at(const char *input, const char *output, int screen_w, int screen_h)
{
    // The result is 1 on every path, null names included, so it tells nothing about the outcome.
    if (!input || !output)
        return 1;
    FILE_INOUT job{input, output, screen_w, screen_h, true};
    run_on_worker(&job);
    return 1;
}

char *getExtension(char *fileName)
{
    PICTURE_TRACE();
    // Returns a pointer into the given name: "a.tar.gz" gives "gz". Without a dot it points at the
    // closing NUL, so callers can compare the result without a null check.
    char *dot = strrchr(fileName, '.');
    return dot ? dot + 1 : fileName + strlen(fileName);
}

const char *getExtension(const char *fileName)
{
    // The cast selects the other overload; without it this function would call itself forever.
    return getExtension(const_cast<char *>(fileName));
}

int kv_scan_pictures(const char *path, int recursive, const std::string &out_dir,
                     const std::function<void(const std::string &, const std::string &)> &each)
{
    if (!path || !*path || strlen(path) > KV_SCAN_PATH_MAX)
        return 0;
    // Opening the folder first lets a missing or unreadable one return 0 without the message that
    // a failing scandir prints.
    DIR *d = opendir(path);
    if (!d)
        return 0;
    closedir(d);

    struct dirent **list = nullptr;
    int n = scandir(path, &list, nullptr, alphasort);
    if (n < 0) {
        perror("scandir");
        return 0;
    }
    size_t path_len = strlen(path);
    bool has_slash = path[path_len - 1] == '/';
    for (int i = 0; i < n; i++) {
        const char *name = list[i]->d_name;
        // folder, '/', name and NUL must fit the scan's path limit
        if (path_len + 1 + strlen(name) + 1 > KV_SCAN_PATH_MAX + 1)
            continue;
        // These two entries must go before the directory test, or a recursive scan would enter the
        // same folder again and again.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        std::string full = std::string(path) + (has_slash ? "" : "/") + name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Subfolders get the same out_dir, so the output is flat: /p/sub/a.png with out_dir /o
            // is reported as /o/a.png, and equal names from different folders get the same output
            // path. The result of the inner scan is not looked at.
            if (recursive)
                kv_scan_pictures(full.c_str(), recursive, out_dir, each);
            continue;
        }
        const char *ext = getExtension(name);
        // The comparison is case-sensitive, so "A.PNG" is passed over.
        if (strcmp(ext, "png") == 0 || strcmp(ext, "gif") == 0)
            each(full, out_dir + "/" + name);
    }
    // scandir allocates each entry and the array separately, so both are freed, skipped entries
    // included.
    for (int i = 0; i < n; i++)
        free(list[i]);
    free(list);
    return 1;
}
