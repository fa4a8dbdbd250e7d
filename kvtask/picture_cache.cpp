/*
 * Loads pictures from disk and shares each decoded pixbuf among its users for as long as one of
 * them holds a reference. A load stamps the file, looks for an entry with the same path, size and
 * stamp, and decodes or scales only when there is none. The table holds no references: a weak
 * notification removes an entry when its pixbuf goes. Scaled loads start from the shared full-size
 * picture, and the glade hook sends the pixbuf property of images through the same table. g_lock
 * guards the table and the decode count, but is not held while decoding.
 */
#include "kvtask/picture_cache.h"

#include <glade/glade.h>
#include <glade/glade-build.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace {

// What identifies one decoded version of a file at one size (0 x 0: as
// stored).
struct PictureKey {
    std::string path;
    int w, h;
    bool operator<(const PictureKey &o) const
    {
        return std::tie(path, w, h) < std::tie(o.path, o.w, o.h);
    }
};

// Tells whether a file is still the one that was decoded: a replaced file differs in inode, one
// rewritten in place in its size or modification time.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
    }
};

struct Entry {
    GdkPixbuf *pixbuf;  // not referenced: the entry goes when the last user lets go
    FileStamp stamp;
};

std::mutex g_lock;
std::map<PictureKey, Entry> g_table;
unsigned g_decodes;

bool stamp_of(const char *path, FileStamp *s)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    s->dev = st.st_dev;
    s->ino = st.st_ino;
    s->size = st.st_size;
    // Seconds and nanoseconds in one number: 5 s and 7 ns give 5000000007. Two writes within one
    // second can thus still differ.
    s->mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

struct WeakData {
    PictureKey key;
};

void on_pixbuf_gone(gpointer data, GObject *gone)
{
    WeakData *wd = static_cast<WeakData *>(data);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_table.find(wd->key);
        // After a file changed, the same key may already hold a newer pixbuf; the end of the old
        // one must not remove that entry.
        if (it != g_table.end() && (GObject *)it->second.pixbuf == gone)
            g_table.erase(it);
    }
    delete wd;
}

GdkPixbuf *lookup(const PictureKey &key, const FileStamp &stamp)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_table.find(key);
    // An outdated entry counts as a miss and stays until remember() overwrites it under the same
    // key.
    if (it == g_table.end() || !(it->second.stamp == stamp))
        return NULL;
    return GDK_PIXBUF(g_object_ref(it->second.pixbuf));
}

void remember(const PictureKey &key, const FileStamp &stamp, GdkPixbuf *pb)
{
    g_object_weak_ref(G_OBJECT(pb), on_pixbuf_gone, new WeakData{key});
    std::lock_guard<std::mutex> lock(g_lock);
    g_table[key] = Entry{pb, stamp};
}

GdkPixbuf *scale_to(GdkPixbuf *src, int w, int h)
{
    int sw = gdk_pixbuf_get_width(src), sh = gdk_pixbuf_get_height(src);
    if (sw == w && sh == h && gdk_pixbuf_get_has_alpha(src) &&
        gdk_pixbuf_get_colorspace(src) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(src) == 8)
        return GDK_PIXBUF(g_object_ref(src));  // scaling would copy it unchanged
    GdkPixbuf *dst = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (!dst)
        return NULL;
    gdk_pixbuf_fill(dst, 0);
    // Each axis has its own factor, so proportions are not kept: 200 x 100 to 100 x 100 scales by
    // 0.5 and 1.0.
    gdk_pixbuf_scale(src, dst, 0, 0, w, h, 0, 0, (double)w / sw, (double)h / sh, GDK_INTERP_BILINEAR);
    return dst;
}

void glade_pixbuf_prop(GladeXML *xml, GtkWidget *widget, const gchar *prop, const gchar *value)
{
    (void)prop;
    if (!GTK_IS_IMAGE(widget) || !value || !*value)
        return;
    gchar *file = glade_xml_relative_file(xml, value);
    GdkPixbuf *pb = kv_picture_load(file);
    if (pb) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(widget), pb);
        // The image widget keeps its own reference, so the table entry lives on while the picture
        // is shown.
        g_object_unref(pb);
    } else {
        g_warning("Could not load image: %s", file);
    }
    g_free(file);
}

} // namespace

GdkPixbuf *kv_picture_load(const char *path)
{
    FileStamp stamp;
    // Stamped before decoding: if the file changes in between, the entry carries the older stamp
    // and the next load decodes again.
    if (!path || !stamp_of(path, &stamp))
        return NULL;
    PictureKey key{path, 0, 0};
    if (GdkPixbuf *pb = lookup(key, stamp))
        return pb;
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path, NULL);
    if (!pb)
        return NULL;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        ++g_decodes;
    }
    remember(key, stamp, pb);
    return pb;
}

GdkPixbuf *kv_picture_load_scaled(const char *path, int w, int h)
{
    FileStamp stamp;
    if (!path || w <= 0 || h <= 0 || !stamp_of(path, &stamp))
        return NULL;
    PictureKey key{path, w, h};
    if (GdkPixbuf *pb = lookup(key, stamp))
        return pb;
    GdkPixbuf *src = kv_picture_load(path);
    if (!src)
        return NULL;
    GdkPixbuf *dst = scale_to(src, w, h);
    g_object_unref(src);
    // scale_to() returns src itself when nothing needs scaling; that pixbuf is already in the
    // table under its 0 x 0 key.
    if (dst && dst != src)
        remember(key, stamp, dst);
    return dst;
}

void kv_picture_cache_for_glade(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    glade_register_custom_prop(GTK_TYPE_IMAGE, "pixbuf", glade_pixbuf_prop);
}

// Counts successful decodes from disk; table hits and scaling leave it unchanged.
unsigned kv_picture_cache_decodes(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_decodes;
}
