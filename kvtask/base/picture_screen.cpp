// The picture entry points that read the screen size from GTK: the
// launcher's.  The rest of the picture work (picture_rescale.cpp) needs no
// display library, so kvregister links without GTK.
#include "kvtask/base/picture_rescale.h"

#include <cstdio>
#include <gtk/gtk.h>

#define PICTURE_TRACE() kv_picture_trace(__func__)

bool kv_picture_screen_size(int *w, int *h)
{
    *w = 0;
    *h = 0;
    if (!gdk_display_get_default()) {
        // Without a display this fails quietly instead of ending the program.
        static bool tried = false;
        if (tried)
            return false;
        tried = true;
        if (!gtk_init_check(nullptr, nullptr))
            return false;
    }
    GdkScreen *screen = gdk_screen_get_default();
    if (!screen)
        return false;
    *w = gdk_screen_get_width(screen);
    *h = gdk_screen_get_height(screen);
    return true;
}

int resize_picture(const char *input, const char *output)
{
    if (!input || !output)
        return 1;
    // Run on the caller's thread: a worker joined at once would only add
    // its start and hand-off to every picture.
    int w = 0, h = 0;
    kv_picture_screen_size(&w, &h);
    kv_resize_picture_job(input, output, w, h, kv_picture_run);
    return 1;
}

int resize_app_picture(const char *input, const char *output)
{
    int w = 0, h = 0;
    kv_picture_screen_size(&w, &h);
    return resize_app_picture_at(input, output, w, h);
}

int scan_kvlumbra_pic(const char *path, int recursive)
{
    PICTURE_TRACE();
    return kv_scan_pictures(path, recursive, KV_PICTURE_DIR,
                            [](const std::string &in, const std::string &out) {
                                resize_picture(in.c_str(), out.c_str());
                            });
}

int resize_kvlumbra_pic(void)
{
    PICTURE_TRACE();
    scan_kvlumbra_pic(KV_STOCK_PICTURE_DIR, 0);
    return 0;
}
