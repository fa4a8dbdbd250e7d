// Tile picture pipeline of kvregister.
#include "kvtask/register/tile_icon.h"

#include "common/file_copy.h"

#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void pause_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int getScreenSize(int *w, int *h)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "Failed to open default display.\n");
        return -1;
    }
    Screen *screen = DefaultScreenOfDisplay(dpy);
    if (!screen) {
        fprintf(stderr, "Failed to obtain the default screen of given display.\n");
        XCloseDisplay(dpy);
        return -2;
    }
    *w = WidthOfScreen(screen);
    *h = HeightOfScreen(screen);
    XCloseDisplay(dpy);
    return 0;
}

std::vector<std::string> kv_icon_cut_args()
{
    return {"-resize", std::to_string(KV_ICON_W), "-crop",
            std::to_string(KV_ICON_W) + "x" + std::to_string(KV_ICON_H) + "+0+0"};
}

std::vector<std::string> kv_icon_round_args()
{
    const std::string r = std::to_string(KV_ICON_CORNER_RADIUS);
    // One corner shape on the alpha mask, mirrored to the four corners.
    const std::string corner = "fill black polygon 0,0 0," + r + " " + r + ",0 fill white circle " +
                               r + "," + r + " " + r + ",0";
    return {"(",      "+clone", "-alpha",   "extract",     "-draw",     corner,       "(",
            "+clone", "-flip",  ")",        "-compose",    "Multiply",  "-composite", "(",
            "+clone", "-flop",  ")",        "-compose",    "Multiply",  "-composite", ")",
            "-alpha", "off",    "-compose", "CopyOpacity", "-composite"};
}

gboolean find_tmp_icon(const KvIconJob &job)
{
    std::string shot = job.path + ".tmp.png";
    if (!exists(shot))
        return FALSE;
    kv_picture_convert(shot, kv_icon_cut_args(), job.path + ".png", job.run);
    unlink(shot.c_str());
    return TRUE;
}

gboolean backup_original_pic(const std::string &path)
{
    rename(path.c_str(), (path + ".png").c_str());
    return TRUE;
}

void icon_thread(const KvIconJob &job)
{
    const std::string &p = job.path;
    const std::string kept = p + ".png";

    find_tmp_icon(job);

    // Keep the package's picture beside the tile picture.
    for (int i = 0; i < KV_ICON_BACKUP_TRIES && !exists(kept); i++) {
        backup_original_pic(p);
        if (!exists(kept))
            pause_ms(job.retry_ms);
    }

    int w = 0, h = 0;
    bool loaded = kv_picture_file_size(kept.c_str(), &w, &h);
    if (!loaded)
        printf("[kvregister] ERROR gdk_pixbuf_new_from_file is NULL\n");
    if (!loaded || w != KV_ICON_W || h != KV_ICON_H)
        kv_picture_convert(kept, kv_icon_cut_args(), kept, job.run);

    std::string cache = kv_app_picture_cache_path(p, job.screen_w, job.screen_h, job.stock_dir);
    if (exists(cache)) {
        // A picture already copied from the cache (same size and time, as
        // cp -a leaves them) is not copied again.
        if (!kv_copy_is_current(cache, p))
            job.run({"/bin/cp", "-a", cache, p});
        return;
    }

    if (job.rounded)
        kv_picture_convert(kept, kv_icon_round_args(), p, job.run);
    else
        job.run({"/bin/cp", "-a", kept, p});

    for (int i = 0; i < KV_ICON_WAIT_TRIES && !exists(p); i++)
        pause_ms(job.retry_ms);

    kv_resize_app_picture_job(p, p, job.screen_w, job.screen_h, job.run, job.stock_dir);
}

gboolean generate_new_icon(const char *path, int screen_w, int screen_h)
{
    if (!path)
        return TRUE;
    KvIconJob job;
    job.path = path;
    job.screen_w = screen_w;
    job.screen_h = screen_h;
    job.rounded = job.path != KV_PLACEHOLDER_ICON;
    // Run where the caller is: a worker joined at once would only add the
    // hand-offs, and the caller goes on when the picture is done either way.
    icon_thread(job);
    return TRUE;
}
