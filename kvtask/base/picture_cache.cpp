/*
 * Loads pictures through two tables: one keeps a file's digest while its stamp is unchanged, the
 * other finds a live pixbuf by digest and size. A load goes from path to stamp to digest to
 * lookup, and decodes or scales on a miss. The pixbuf table owns no references, so the last unref
 * by a user removes the entry. The image functions either show a description's picture at once or
 * record its file name on the widget until it is wanted. g_lock guards both tables and the decode
 * count, and is not held while reading, decoding or scaling.
 */
#include "kvtask/base/picture_cache.h"

#include "kvtask/base/picture_rescale.h"

#include <glade/glade.h>
#include <glade/glade-build.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace {

// One decoded picture: the digest of the file's bytes (so that copies of a
// picture under other names share it) and the size it was scaled to (0 x 0:
// as stored).
struct PictureKey {
    std::string digest;
    int w, h;
    bool operator<(const PictureKey &o) const
    {
        return std::tie(digest, w, h) < std::tie(o.digest, o.w, o.h);
    }
};

// Tells one version of a file from another without reading it. The time is in nanoseconds because
// two writes of equal length within one second would look alike in whole seconds.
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

struct KnownFile {
    FileStamp stamp;
    std::string digest;
};

std::mutex g_lock;
bool g_defer_glade;                         // main thread only, like the loading of descriptions
std::map<std::string, KnownFile> g_files;   // path -> digest of its bytes when last read
std::map<PictureKey, GdkPixbuf *> g_table;  // not referenced: an entry goes with its last user
unsigned g_decodes;

bool stamp_of(const char *path, FileStamp *s)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    s->dev = st.st_dev;
    s->ino = st.st_ino;
    s->size = st.st_size;
    s->mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

struct WeakData {
    PictureKey key;
};

// Runs when the last reference goes, and takes g_lock itself. No code may therefore drop a pixbuf
// reference while holding that lock, as the mutex is not recursive. The data block belongs to this
// call and is deleted here.
void on_pixbuf_gone(gpointer data, GObject *gone)
{
    WeakData *wd = static_cast<WeakData *>(data);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_table.find(wd->key);
        // Two threads that miss together both decode, and the later remember() replaces the entry.
        // When the first pixbuf goes, the entry names the other one and has to stay.
        if (it != g_table.end() && (GObject *)it->second == gone)
            g_table.erase(it);
    }
    delete wd;
}

GdkPixbuf *lookup(const PictureKey &key)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_table.find(key);
    return it == g_table.end() ? nullptr : GDK_PIXBUF(g_object_ref(it->second));
}

void remember(const PictureKey &key, GdkPixbuf *pb)
{
    // The caller still holds its reference, so the notice cannot fire before the entry is in the
    // table.
    g_object_weak_ref(G_OBJECT(pb), on_pixbuf_gone, new WeakData{key});
    std::lock_guard<std::mutex> lock(g_lock);
    g_table[key] = pb;
}

// The digest of the file's bytes; the bytes themselves when they had to be
// read (*bytes stays empty when the digest was known for this version).
bool digest_of(const char *path, std::string *digest, std::string *bytes)
{
    // The stamp is taken before the bytes are read. If the file changes in between, the old stamp
    // is stored with the new digest, and the next call sees a mismatch and reads again; the
    // reverse order could keep an outdated digest.
    FileStamp stamp;
    if (!stamp_of(path, &stamp))
        return false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_files.find(path);
        if (it != g_files.end() && it->second.stamp == stamp) {
            *digest = it->second.digest;
            return true;
        }
    }
    gchar *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path, &data, &len, nullptr))
        return false;
    bytes->assign(data, len);
    g_free(data);
    gchar *sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, (const guchar *)bytes->data(),
                                             bytes->size());
    *digest = sum;
    g_free(sum);
    std::lock_guard<std::mutex> lock(g_lock);
    g_files[path] = KnownFile{stamp, *digest};
    return true;
}

GdkPixbuf *decode(const char *path, const std::string &bytes)
{
    // No bytes means the digest was already known but no live pixbuf was found, so the file is
    // opened directly. A file of zero length also comes this way.
    if (bytes.empty())
        return gdk_pixbuf_new_from_file(path, nullptr);
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    gboolean ok =
        gdk_pixbuf_loader_write(loader, (const guchar *)bytes.data(), bytes.size(), nullptr);
    // The close stands first in the expression so that it runs even after a failed write; a loader
    // has to be closed before its last reference goes.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf *pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it returns, so a reference is taken before the loader is
    // released.
    if (pb)
        g_object_ref(pb);
    g_object_unref(loader);
    return pb;
}

GdkPixbuf *scale_to(GdkPixbuf *src, int w, int h)
{
    int sw = gdk_pixbuf_get_width(src), sh = gdk_pixbuf_get_height(src);
    bool plain = gdk_pixbuf_get_colorspace(src) == GDK_COLORSPACE_RGB &&
                 gdk_pixbuf_get_bits_per_sample(src) == 8;
    if (sw == w && sh == h && plain) {
        // At its own size scaling would only copy it (an opaque picture
        // gaining an alpha channel that changes nothing on screen): share it.
        return GDK_PIXBUF(g_object_ref(src));
    }
    GdkPixbuf *dst = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (!dst)
        return nullptr;
    // A new pixbuf has undefined pixels, so it is made fully transparent before the source is
    // drawn.
    gdk_pixbuf_fill(dst, 0);
    // Each axis has its own factor and proportions are not kept: 200x100 to 100x100 uses 0.5 and
    // 1.0.
    gdk_pixbuf_scale(src, dst, 0, 0, w, h, 0, 0, (double)w / sw, (double)h / sh,
                     GDK_INTERP_BILINEAR);
    return dst;
}

const char k_deferred_key[] = "kv-deferred-picture";

void glade_pixbuf_prop(GladeXML *xml, GtkWidget *widget, const gchar *prop, const gchar *value)
{
    (void)prop;
    if (!GTK_IS_IMAGE(widget) || !value || !*value)
        return;
    gchar *file = glade_xml_relative_file(xml, value);
    if (g_defer_glade) {
        // The widget takes over the name and frees it later, hence the return that passes by the
        // g_free below.
        g_object_set_data_full(G_OBJECT(widget), k_deferred_key, file, g_free);
        return;
    }
    GdkPixbuf *pb = kv_picture_load(file);
    if (pb) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(widget), pb);
        g_object_unref(pb);
    } else {
        g_warning("Error loading image: %s", file);  // as the loader it stands in for says
    }
    g_free(file);
}

}  // namespace

GdkPixbuf *kv_picture_load(const char *path)
{
    std::string digest, bytes;
    if (!path || !digest_of(path, &digest, &bytes))
        return nullptr;
    PictureKey key{digest, 0, 0};
    if (GdkPixbuf *pb = lookup(key))
        return pb;
    GdkPixbuf *pb = decode(path, bytes);
    if (!pb)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        ++g_decodes;
    }
    remember(key, pb);
    return pb;
}

GdkPixbuf *kv_picture_load_scaled(const char *path, int w, int h)
{
    std::string digest, bytes;
    if (!path || w <= 0 || h <= 0 || !digest_of(path, &digest, &bytes))
        return nullptr;
    PictureKey key{digest, w, h};
    if (GdkPixbuf *pb = lookup(key))
        return pb;
    GdkPixbuf *src = kv_picture_load(path);
    if (!src)
        return nullptr;
    GdkPixbuf *dst = scale_to(src, w, h);
    // When scale_to hands back the source itself, that picture is already in the table under 0 x
    // 0. Later calls for this size miss here and reach it through kv_picture_load.
    if (dst && dst != src)
        remember(key, dst);
    g_object_unref(src);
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

void kv_picture_cache_defer_glade(gboolean defer)
{
    g_defer_glade = defer != FALSE;
}

const char *kv_image_deferred_file(GtkWidget *image)
{
    if (!image || !GTK_IS_IMAGE(image))
        return nullptr;
    return static_cast<const char *>(g_object_get_data(G_OBJECT(image), k_deferred_key));
}

GdkPixbuf *kv_image_load_deferred(GtkWidget *image)
{
    const char *recorded = kv_image_deferred_file(image);
    if (!recorded)
        return nullptr;
    // A copy, because clearing the recorded name, here or in on_waiting_image_set, frees the
    // string it points to.
    const std::string file = recorded;
    GdkPixbuf *pb = kv_picture_load(file.c_str());
    if (pb) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
        g_object_unref(pb);  // the image holds it
    } else {
        g_warning("Error loading image: %s", file.c_str());
    }
    // Cleared after a failed load too, so a bad file is tried and warned about once.
    g_object_set_data(G_OBJECT(image), k_deferred_key, nullptr);
    return pb;
}

namespace {

const char k_waiting_size_key[] = "kv-deferred-size";

// Any picture set on a waiting image (the recorded one included) ends the
// waiting: the size asked for the wait goes, the recorded file is dropped.
void on_waiting_image_set(GObject *image, GParamSpec *, gpointer)
{
    g_signal_handlers_disconnect_by_func(image, (gpointer)on_waiting_image_set, nullptr);
    // The mark is present only when kv_image_wait_with_size made the size request, so a size the
    // image had of its own is not reset.
    if (g_object_get_data(image, k_waiting_size_key)) {
        g_object_set_data(image, k_waiting_size_key, nullptr);
        gtk_widget_set_size_request(GTK_WIDGET(image), -1, -1);
    }
    g_object_set_data(image, k_deferred_key, nullptr);
}

}  // namespace

void kv_image_wait_with_size(GtkWidget *image)
{
    const char *file = kv_image_deferred_file(image);
    if (!file)
        return;
    int rw = -1, rh = -1, w = 0, h = 0;
    gtk_widget_get_size_request(image, &rw, &rh);
    // One side is enough to count as a size of the image's own: 100 x -1 is left alone. If the
    // picture's size cannot be read, the image waits without one, and the handler is connected all
    // the same.
    if (rw < 0 && rh < 0 && kv_picture_file_size(file, &w, &h)) {
        gtk_widget_set_size_request(image, w, h);
        g_object_set_data(G_OBJECT(image), k_waiting_size_key, GINT_TO_POINTER(1));
    }
    g_signal_connect(image, "notify::storage-type", G_CALLBACK(on_waiting_image_set), nullptr);
}

unsigned kv_picture_cache_decodes(void)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_decodes;
}
