// Decoded pictures shared by every screen of the launcher: each picture is
// decoded once (and scaled once per size) while anything still uses it;
// files holding the same bytes (copies under other names) share one decode;
// a file rewritten on disk is read afresh.  Any thread may call; the tables
// have their own lock.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

// A new reference to the picture in `path`, or NULL when it cannot be
// loaded.  The pixel data is shared: callers must not draw into it.
GdkPixbuf *kv_picture_load(const char *path);

// A new reference to the picture in `path` scaled to exactly w x h, or NULL.
// A scaled picture has an alpha channel (transparent where the source gives
// nothing); a picture already of that size is the decoded picture itself.
// Shared like kv_picture_load.
GdkPixbuf *kv_picture_load_scaled(const char *path, int w, int h);

// Makes interface descriptions load the "pixbuf" of their images through
// this cache.  Call before loading a description.
void kv_picture_cache_for_glade(void);

// While on (after kv_picture_cache_for_glade), an image of an interface
// description gets no picture when the description is loaded: the file is
// only recorded on the image, to be decoded by kv_image_load_deferred when
// the image is about to be shown.
void kv_picture_cache_defer_glade(gboolean defer);

// The picture file recorded on an image and not loaded yet, or NULL.
const char *kv_image_deferred_file(GtkWidget *image);

// Shows the recorded picture in the image (decoded through this cache) and
// forgets the file.  Returns the picture now shown (the image holds the
// reference), or NULL when nothing was recorded or it cannot be loaded;
// the image then stays as it was.
GdkPixbuf *kv_image_load_deferred(GtkWidget *image);

// Keeps a recorded picture waiting while the image is laid out as if it
// were there: the image asks for the picture's size (from the file header)
// unless it asks for a size of its own.  A picture set on the image in the
// meantime replaces the recorded one for good.
void kv_image_wait_with_size(GtkWidget *image);

// Decodes done by this cache since the start (for tests and measurements).
unsigned kv_picture_cache_decodes(void);
