// Tile pictures made by kvregister.  For a picture path P the files are:
//   P.tmp.png   a web page screenshot left by the bookmark page (consumed)
//   P.png       the package's picture, kept and cut to 313x201
//   P           the tile picture for the current screen (rounded corners,
//               scaled to 86 % of the screen's ratio)
//   P.<W>x<H>   cache of P for a W x H screen ("P.tile.<W>x<H>" for the
//               placeholder add.png: the launcher's own cache of its stock
//               add.png has the plain name, kv_app_picture_cache_path)
#pragma once

#include "common/kv_paths.h"
#include "kvtask/base/picture_rescale.h"

#include <glib.h>

#include <string>

constexpr const char KV_PLACEHOLDER_ICON[] = KV_PATH_PLACEHOLDER_ICON;

enum {
    KV_ICON_W = KV_APP_PICTURE_W,  // kept picture size
    KV_ICON_H = KV_APP_PICTURE_H,
    KV_ICON_CORNER_RADIUS = 40,
    KV_ICON_BACKUP_TRIES = 3,  // tries to keep the package's picture
    KV_ICON_WAIT_TRIES = 12,   // checks for the tile picture, 1 s apart
    KV_ICON_RETRY_MS = 1000,
};

// One run of the picture pipeline.
struct KvIconJob {
    std::string path;  // P
    int screen_w = 0;  // default screen as read by the caller (0 x 0 without display)
    int screen_h = 0;
    bool rounded = true;                           // false for the placeholder picture
    std::string stock_dir = KV_STOCK_PICTURE_DIR;  // names the cache (kv_app_picture_cache_path)
    KvCommandRunner run = kv_picture_run;
    int retry_ms = KV_ICON_RETRY_MS;
};

// Width and height of the default X screen: 0, -1 without a display
// ("Failed to open default display.\n"), -2 without a default screen
// ("Failed to obtain the default screen of given display.\n").
int getScreenSize(int *w, int *h);

// Turns a screenshot "P.tmp.png" into the kept picture "P.png" (cut to
// 313x201) and removes it; FALSE when there is none.
gboolean find_tmp_icon(const KvIconJob &job);

// Renames P to "P.png"; TRUE.
gboolean backup_original_pic(const std::string &path);

// The magick arguments that round the corners of a picture (between the
// input and the output).
std::vector<std::string> kv_icon_round_args();

// The magick arguments that cut a picture to 313 wide, top 201 rows.
std::vector<std::string> kv_icon_cut_args();

// The picture pipeline, run on the calling thread.
void icon_thread(const KvIconJob &job);

// Runs the pipeline on P and returns when it is done.  The screen size is
// the caller's.  TRUE.
gboolean generate_new_icon(const char *path, int screen_w, int screen_h);
