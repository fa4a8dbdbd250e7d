// Web-link tiles (bookmarks) of the launcher: the checks on a request, the
// tile's descriptor and exec line, its line in app_order, its pictures and
// the screenshot job.  Used by the bookmark page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "kvtask/webman/common.h"

// ---- paths ----
#define KV_BOOKMARK_DIR KV_LUMBRA_ROOT "/kvlumbra"
constexpr const char *KV_BOOKMARK_ORDER = KV_APP_CONF "/app_order";
constexpr const char *KV_BOOKMARK_STOCK_ICON = KV_LUMBRA_ROOT "/server/image/url.png";
constexpr const char *KV_SNAPSITE_SCRIPT = KV_LUMBRA_ROOT "/bin/snapsite.sh";
constexpr const char *KV_FIREFOX_ENVI = KV_PATH_FIREFOX "/CONTROL/env.sh";
constexpr const char *KV_FIREFOX_START = KV_PATH_FIREFOX "/run_firefox.sh";
constexpr const char *KV_FIREFOX_PROCESS = "firefox";
constexpr const char *KV_BOOKMARK_PREFIX = "web_";

// ---- limits the tile must fit (the readers of each file hold no more) ----
constexpr size_t KV_BOOKMARK_NAME_MAX = 127;         // tile name: descriptor and picture names
constexpr size_t KV_BOOKMARK_EXEC_MAX = 2047;        // exec line, as the launcher runs it
constexpr size_t KV_BOOKMARK_ORDER_LINE_MAX = 2047;  // "<address> <name>" in app_order
constexpr size_t KV_BOOKMARK_SHOT_MAX = 2047;        // address handed to the screenshot job
constexpr size_t KV_BOOKMARK_DESCRIPTOR_MAX = 8191;  // descriptor text, as kvregister reads it

// ---- the tile picture ----
constexpr int KV_BOOKMARK_ICON_W = 313;
constexpr int KV_BOOKMARK_ICON_H = 201;
constexpr int KV_SNAPSITE_TRIES = 40;  // one second apart
constexpr unsigned KV_SNAPSITE_TRY_PAUSE_S = 1;
constexpr size_t KV_SNAPSITE_LINE_MAX = 127;  // bytes of the script's first output line
constexpr int KV_BOOKMARK_CONVERT_TIMEOUT_MS = 60000;

enum class BookmarkAct { Add, Remove };

// "web_" + description.
std::string bookmark_tile_name(const std::string &desc);

// Checks on a request that depend on its texts alone: false when it must be
// refused (a blank or control character in the address, a ',' or '/' or
// control character in the description, a description beginning with '*',
// an add whose texts are not UTF-8, or a tile that would not fit the fields
// of its files).
bool bookmark_request_ok(BookmarkAct act, const std::string &url, const std::string &desc);

// Address to photograph: the address when it begins with http:// or
// https:// (any case), else "http://" before it.
std::string bookmark_shot_address(const std::string &url);

// The address as it stands in the exec line: a single-quoted shell word for
// su's shell, escaped once more for the double quotes of the su command.
// "${" never appears in it, so the launcher's ${RESOLUTION_W}/H filling
// cannot touch the address.
std::string bookmark_quote_address(const std::string &url);
// "su -c \"sh <run_firefox.sh> <quoted address> \" root".
std::string bookmark_exec_line(const std::string &url);

// "<tile folder>/<name>.png" (the descriptor's icon) and "<folder>/<name>.json".
std::string bookmark_icon_path(const std::string &name, const std::string &dir = KV_BOOKMARK_DIR);
std::string bookmark_descriptor_path(const std::string &name,
                                     const std::string &dir = KV_BOOKMARK_DIR);

// Whole descriptor text ({"app": {...}} in json-c's spaced form, "\n").
std::string bookmark_descriptor_text(const std::string &name, const std::string &url,
                                     const std::string &dir = KV_BOOKMARK_DIR);

// New content of app_order for the request.  add: every line kept; *found
// tells whether a line that does not begin with '*' already has the tile's
// name, else "<address> <name>" is appended.  remove: every line with the
// tile's name is dropped.  Empty lines are dropped in both.
std::vector<std::string> bookmark_order_lines(BookmarkAct act,
                                              const std::vector<std::string> &lines,
                                              const std::string &url, const std::string &name,
                                              bool *found);

// The stored bookmarks a remove of tile `name` means, among the names of the
// order lines and the descriptors of `entries` (a listing of the tile
// folder): `name` itself when it is stored; otherwise every stored "web_"
// name that is not UTF-8 and reads as `name` once cleaned the way the
// position page's list shows it (kv_utf8_clean: "web_Caf\xe9" for
// "web_Caf?"); `name` alone when none is.
std::vector<std::string> bookmark_stored_names(const std::vector<std::string> &lines,
                                               const std::vector<std::string> &entries,
                                               const std::string &name);

// Names among `entries` (a listing of the tile folder) that belong to the
// tile: "<name>.json", its icon "<name>.png" and the icon's derived files
// "<name>.png.png", "<name>.png.tmp.png" and "<name>.png.<W>x<H>", except a
// file that is also one of these of another bookmark of the folder (one that
// has a descriptor there).
std::vector<std::string> bookmark_own_files(const std::vector<std::string> &entries,
                                            const std::string &name);

// The screenshot job: runs the script with the address and the raw file
// "<icon>.tmp.png", waits for the raw file and converts it into
// "<icon>.png" (bookmark_convert_shot); always removes the raw file.
struct SnapsiteJob {
    std::string url;   // address to photograph
    std::string icon;  // the tile's icon path
    std::string script = KV_SNAPSITE_SCRIPT;
    std::string magick = "magick";
    int tries = KV_SNAPSITE_TRIES;
    // Called after each failed try with the number of tries so far; sleeps.
    std::function<void(int)> pause;
    // Receives the job's debug lines (stamped by the caller).
    std::function<void(const std::string &)> debug;
};
enum class SnapResult {
    Converted,      // the screenshot is the tile's source picture
    NoShot,         // the script failed or wrote nothing in time: stock picture
    ConvertFailed,  // a screenshot came but could not be converted
};
SnapResult bookmark_snapsite(const SnapsiteJob &job);
// Runs the job on a worker thread and waits for it.
SnapResult bookmark_snapsite_on_thread(const SnapsiteJob &job);

// Scales the screenshot `shot` to 313 wide and keeps its top 313x201 as
// `out`.  magick sees neutral temporary names only (a link to the shot and
// the output, renamed onto `out` when magick succeeded), so '%' or '[' in
// the tile name cannot change which files it reads or writes.  False
// (`out` untouched, no temporary file left) when the conversion failed.
bool bookmark_convert_shot(const std::string &magick, const std::string &shot,
                           const std::string &out,
                           const std::function<void(const std::string &)> &debug);

// Text of an argument vector for debug lines, each argument one shell word.
std::string bookmark_argv_text(const std::vector<std::string> &argv);
