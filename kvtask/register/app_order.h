// The tile-order file app_conf/app_order: one line per visible tile, in tile
// order, "<first> <name>" where <first> is "*" for an installed app and the
// web address for a web-link tile.  The 0-based index of a tile's line is the
// order under which kvregister registers it.  Shared by kvregister and the
// CGI pages that rewrite the order (bookmark, position).
//
// Every rewrite replaces the file whole by rename (kv_atomic_write): the file
// is never missing or half-written.  Every writer (kvregister, the bookmark
// and position pages) reads, changes and writes the file in one step under
// the lock file "<order file>.lock" (kv_order_update), so no writer puts
// back a copy it read before another writer's change.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/kv_paths.h"

// ------------------------------------------------------------------ paths and limits
constexpr const char KV_STALLHOUSE_ROOT[] = KV_PATH_APP_ROOT;
constexpr const char KV_APP_ORDER_PATH[] = KV_PATH_APP_CONF "/app_order";
// Folder of the launcher's own tile descriptors (bookmarks), relative to the
// app root.
constexpr const char KV_OWN_DESCRIPTOR_DIR[] = "kvlumbra/kvlumbra/";

enum {
    KV_ORDER_LINE_MAX = 2047,  // characters of one line; the rest is dropped
    KV_ORDER_MAX_TILES = 72,   // lines at index 72 or later are not registered
};

// First field written for a web-link tile whose exec line names no address.
constexpr const char KV_ORDER_UNKNOWN_ADDRESS[] = "-";

// ------------------------------------------------------------------ lines

// One line split at its first blank.  A line without a blank has it whole as
// `first` and an empty name.
struct KvOrderLine {
    std::string first;
    std::string name;
};
KvOrderLine kv_order_split(const std::string &line);

// True for the line of an installed app ("*" first field).
bool kv_order_is_app_line(const std::string &line);

// Reads every line (newline removed, each cut to KV_ORDER_LINE_MAX
// characters).  False when the file cannot be opened for reading (*lines
// then empty).
bool kv_order_read(const std::string &path, std::vector<std::string> *lines);

// Replaces the file with the lines, each followed by "\n".
bool kv_order_write(const std::string &path, const std::vector<std::string> &lines);

// The lock file shared by the writers of the order file `path`.
std::string kv_order_lock_path(const std::string &path);

// One change of the order file: under its lock, reads the lines (a missing
// file reads as none), calls `change` and, when it returns true, writes the
// changed lines.  False when the lock cannot be taken, an existing file
// cannot be read, `change` returns false or the write fails.  *existed
// (when given) tells whether the file could be read.
bool kv_order_update(const std::string &path,
                     const std::function<bool(std::vector<std::string> &lines)> &change,
                     bool *existed = nullptr);

// Index of the first line whose name equals `name` exactly, or -1.
int kv_order_find(const std::vector<std::string> &lines, const std::string &name);

// Web address in a browser exec line: the text after the first
// "chromium-browser" and one more character, up to the blank before the
// first "--window-size" after it; for the Firefox start script the single
// shell word after "run_firefox.sh ".  "" when the line has neither (or the
// address would hold a blank).
std::string kv_order_web_address(const std::string &exec);

// True when a tile of this descriptor gets a web-address line: its path is
// outside the app root, or in the launcher's own descriptor folder.
bool kv_order_uses_web_form(const std::string &descriptor_path,
                            const std::string &app_root = KV_STALLHOUSE_ROOT);

// The order line (without "\n") of a tile: "* <name>", or "<address> <name>".
std::string kv_order_format_line(const std::string &name, const std::string &descriptor_path,
                                 const std::string &exec,
                                 const std::string &app_root = KV_STALLHOUSE_ROOT);

// True when a line fits in KV_ORDER_LINE_MAX characters, so that every
// reader of the file gets it, and the tile name in it, whole.
bool kv_order_line_fits(const std::string &line);

// ------------------------------------------------------------------ registration run

// The order file as one registration run sees it.
struct KvAppOrder {
    std::string path = KV_APP_ORDER_PATH;
    std::string app_root = KV_STALLHOUSE_ROOT;
    // Set once the file could not be read at some visible tile; from then on
    // every tile of the run is appended and gets `name_order`.
    int first_create = 0;
};

// Order of a visible tile; adds its line when missing.  `name_order` is the
// number of visible tiles registered so far in the run.  A "* web_..." line
// is converted (removed and appended in web-address form) only when the
// descriptor's path gives the web-address form; the converted tile then gets
// the index of the new last line.  -1, and no line added, when the tile's
// line would not fit (kv_order_line_fits).
int register_app_order(KvAppOrder *order, int name_order, const char *name,
                       const char *descriptor_path, const char *exec);

// Appends the tile's line, creating the file when it is missing.  False
// ("Open app_order file error") when an existing file cannot be read or the
// file cannot be written.
gboolean create_order_file(const KvAppOrder *order, const char *name, const char *descriptor_path,
                           const char *exec);

// "remove": drops every line with the tile's name.  "add": appends the tile's
// line when no line has its name.  Creates the file when missing.  False on
// another action or when the file cannot be read or written.
gboolean modify_order_file(const KvAppOrder *order, const char *action, const char *name,
                           const char *descriptor_path, const char *exec);
