// Picture rescaling: the launcher's pictures are drawn for a 1920 x 1080
// screen; these functions rescale them to the screen that is attached, with
// `magick` run by name (argv, no shell), and keep one cached copy per screen
// size next to the picture ("<path>.<W>x<H>").  Shared by kvtask and
// kvregister.
//
// Every conversion writes to a temporary name in the target's folder and is
// renamed into place only when `magick` succeeded, so a failed run never
// leaves a half-written picture or cache and never copies an older cache
// over a fresh picture.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/kv_paths.h"

// ------------------------------------------------------------------ limits
enum {
    KV_DESIGN_W = 1920,  // size every launcher picture is drawn for
    KV_DESIGN_H = 1080,
    KV_PICTURE_MIN_W = 640,  // smaller screens are treated as this size
    KV_PICTURE_MIN_H = 480,
    KV_SCAN_PATH_MAX = 256,              // longest folder path scan_kvlumbra_pic takes
    KV_PICTURE_CMD_TIMEOUT_MS = 120000,  // one magick or cp run
};

// Tile icons are scaled to this share of the screen's ratio to 1920 x 1080.
constexpr double KV_APP_PICTURE_SHARE = 0.86;
// Size of a tile picture before that scaling (kvregister cuts it so).
enum { KV_APP_PICTURE_W = 313, KV_APP_PICTURE_H = 201 };

// Stock pictures and the folder the launcher loads its pictures from.
constexpr const char KV_STOCK_PICTURE_DIR[] = KV_PATH_STOCK_PICTURES;
constexpr const char KV_PICTURE_DIR[] = KV_PATH_LAUNCHER_PICTURES;

// Word that sets a tile picture's cache apart from the launcher's caches in
// the stock picture folder (kv_app_picture_cache_path).
constexpr const char KV_APP_PICTURE_CACHE_TAG[] = "tile";

// ------------------------------------------------------------------ entry points
// (resize_picture, resize_app_picture, scan_kvlumbra_pic, resize_kvlumbra_pic
// and kv_picture_screen_size are the launcher's: picture_screen.cpp.)

// Rescales `input` for the default screen into `output` (both may be the
// same path), reusing or leaving the cache "<input>.<W>x<H>".  The work runs
// on the caller's thread; an output that already is a copy of the picture
// it would get (same size and time) is left as it is.  Always 1.
int resize_picture(const char *input, const char *output);

// Rescales `input` to 86 % of the screen's ratio into `output` and leaves a
// cache copy of it (kv_app_picture_cache_path).  No cache lookup.  Always 1.
int resize_app_picture(const char *input, const char *output);

// resize_app_picture for a given screen size (clamped to 640 x 480 at
// least); for callers that read the screen size themselves, e.g. on another
// thread than the one that owns the display.  Always 1.
int resize_app_picture_at(const char *input, const char *output, int screen_w, int screen_h);

// Rescales every "*.png" and "*.gif" file of the folder `path` (and of its
// sub-folders when `recursive`) into the launcher's picture folder under the
// same file name.  1 when the folder was read; 0 when the path is NULL, empty,
// longer than 256 characters, cannot be opened, or its listing fails.
int scan_kvlumbra_pic(const char *path, int recursive);

// scan_kvlumbra_pic(KV_STOCK_PICTURE_DIR, 0); always 0.
int resize_kvlumbra_pic(void);

// Text after the last '.' of fileName, or the empty text at its end when it
// has no '.'; points into fileName.
char *getExtension(char *fileName);
const char *getExtension(const char *fileName);

// ------------------------------------------------------------------ building blocks

// The trace line of a picture function (when tracing is on).
void kv_picture_trace(const char *func);

// Screen size clamped to 640 x 480 at least, with the resize percentages.
struct KvPictureScale {
    int w;
    int h;
    float pw;  // horizontal percentage
    float ph;  // vertical percentage
};

// Scale for a screen of screen_w x screen_h; `app` selects the 86 % share
// of tile icons.
KvPictureScale kv_picture_scale(int screen_w, int screen_h, bool app);

// Size of a tile picture on a screen_w x screen_h screen: a 313 x 201
// picture scaled like resize_app_picture (269 x 173 on 1920 x 1080).
void kv_app_picture_size(int screen_w, int screen_h, int *w, int *h);

// Size of a picture file: a PNG's from its header alone; any other file
// (another format, a damaged or truncated PNG header) goes to the full
// reader.  False when no picture format recognises the file.
bool kv_picture_file_size(const char *path, int *w, int *h);

// "%2f%%x%2f%%": "66.666664%x66.666664%".
std::string kv_picture_geometry(float pw, float ph);

// "<path>.<w>x<h>".
std::string kv_picture_cache_path(const std::string &path, int w, int h);

// Cache of the tile picture `picture` for a w x h screen, written by
// resize_app_picture and read by kvregister: "<picture>.<w>x<h>", except in
// the folder `stock_dir`, where resize_picture keeps the launcher's own
// copies of the stock pictures under that very name.  A tile picture there
// (the placeholder add.png) keeps its cache as "<picture>.tile.<w>x<h>", so
// that each cache file has one producer and one size.
std::string kv_app_picture_cache_path(const std::string &picture, int w, int h,
                                      const std::string &stock_dir = KV_STOCK_PICTURE_DIR);

// True for the pictures the launcher redraws (clock, screensaver clock,
// tile names, filter tabs), which never come from the cache.
bool kv_picture_bypasses_cache(const std::string &path);

// A unique neutral temporary name (common/atomic_file.h) in the folder of
// `target` that keeps its extension (magick picks the output format from
// it); stale ones of that folder are removed first.
std::string kv_picture_temp_path(const std::string &target);

// Runs one command (argv[0] looked up on PATH, no shell) and returns its
// exit status, -1 when it could not run.
using KvCommandRunner = std::function<int(const std::vector<std::string> &argv)>;

// The runner used by the entry points: output discarded, bounded by
// KV_PICTURE_CMD_TIMEOUT_MS.
int kv_picture_run(const std::vector<std::string> &argv);

// The work of resize_picture for a given screen size; true when the output
// was written (or needed no change).
bool kv_resize_picture_job(const std::string &input, const std::string &output, int screen_w,
                           int screen_h, const KvCommandRunner &run);

// The work of resize_app_picture for a given screen size; `stock_dir` as for
// kv_app_picture_cache_path.
bool kv_resize_app_picture_job(const std::string &input, const std::string &output, int screen_w,
                               int screen_h, const KvCommandRunner &run,
                               const std::string &stock_dir = KV_STOCK_PICTURE_DIR);

// Converts `input` with the magick arguments `args` (placed between the
// input and the output) into a temporary name and renames it onto `output`
// when magick succeeded.  False (output untouched) otherwise.
bool kv_picture_convert(const std::string &input, const std::vector<std::string> &args,
                        const std::string &output, const KvCommandRunner &run);

// Width and height of the default screen, read on the calling thread
// (GTK is initialised with gtk_init_check when it is not yet).  False and
// 0 x 0 without a display.
bool kv_picture_screen_size(int *w, int *h);

// The walk of scan_kvlumbra_pic: calls each(source, out_dir + "/" + name)
// for every picture found.  Same results as scan_kvlumbra_pic.
int kv_scan_pictures(const char *path, int recursive, const std::string &out_dir,
                     const std::function<void(const std::string &, const std::string &)> &each);
