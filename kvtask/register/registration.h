// One registration run of kvregister: applies the hide settings, scans the
// tile descriptors of the installed packages (package folders and files in
// byte order of their names, the launcher's own descriptors last), registers
// them with kvwm in the stored tile order, prunes the tile-order file and
// pads the registry with placeholder tiles to whole pages of 12.
//
// kvwm is reached through KvwmCalls and the tile pictures are made through
// a callback, so tests can run whole registrations without a bus or magick.
#pragma once

#include "kvtask/register/app_order.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

enum {
    KV_REG_TILES_PER_PAGE = 12,
    KV_REG_MAX_TILES = 72,                 // orders 0-71
    KV_REG_PATH_MAX = 256,                 // longest path of a package folder or descriptor
    KV_REG_ADD_TIMEOUT_MS = 1000,          // kvtask_add / kvtask_invisible_add of a tile
    KV_REG_PLACEHOLDER_TIMEOUT_MS = 2000,  // kvtask_add of a placeholder
    KV_REG_NUM_TIMEOUT_MS = 2000,          // kvtask_num
};

constexpr const char KV_PLACEHOLDER_NAME_FORMAT[] = "Unpin-%d";
// A visible tile whose order line would be longer than KV_ORDER_LINE_MAX
// characters ("%s" the descriptor's path, "%d" the limit).
constexpr const char KV_REG_NAME_TOO_LONG[] =
    "file(%s): name too long, its order line would exceed %d characters; skipped.\n";
constexpr const char KV_PLACEHOLDER_DESC[] = "You can add korvane pkg into the kvlumbra.";

// The tile record sent to kvwm.
struct KvTaskFields {
    int order = 0;
    std::string name, icon, envi, exec, desc, ctrl, exit, sort;
};

// Answer of kvwm to one registration.
enum KvCallResult {
    KV_CALL_NO_REPLY = -1,  // the call failed or timed out
    KV_CALL_REFUSED = 0,    // the name is already held
    KV_CALL_ACCEPTED = 1,
};

struct KvwmCalls {
    // Number of visible tiles held; false when kvwm did not answer.
    std::function<bool(int *count)> num;
    // kvtask_add with the given time-out.
    std::function<KvCallResult(const KvTaskFields &, int timeout_ms)> add;
    // kvtask_invisible_add.
    std::function<KvCallResult(const KvTaskFields &)> invisible_add;
};

// What became of a visible tile in this run (the run list).
enum KvTileOutcome {
    KV_TILE_REFUSED = 0,     // kvwm refused it: its order line is dropped
    KV_TILE_OVER_LIMIT = 1,  // its line stands at index 72 or later: kept
    KV_TILE_NO_REPLY = 2,    // kvwm did not answer: kept
    KV_TILE_ACCEPTED = 3,    // registered: kept
};

// Where the run reads and writes; kv_register_paths() of the app root.
struct KvRegisterPaths {
    std::string app_root;          // every sub-folder is a package folder
    std::string lumbra_dir;        // the launcher's own folder (skipped in the package pass)
    std::string own_descriptors;   // the launcher's own descriptors, scanned last
    std::string image_app;         // picture overrides "<name>.png" / "<name>.png.png"
    std::string placeholder_icon;  // picture of the placeholder tiles
    std::string hidding;           // hide settings
    std::string browser_dir;       // descriptors the hide settings edit
    std::string app_order;         // tile-order file
};
KvRegisterPaths kv_register_paths(const std::string &app_root = KV_STALLHOUSE_ROOT);

struct KvRegisterRun {
    KvRegisterPaths paths = kv_register_paths();
    KvwmCalls kvwm;
    // Makes the screen-ready tile picture at the given path (and waits).
    std::function<void(const std::string &picture)> make_icon;

    int register_num = 0;            // visible registrations accepted
    int name_order = 0;              // order of the coming placeholder
    int invisible_register_num = 0;  // hidden registrations accepted
    int g_re_register = 0;           // a dropped order line moved registered tiles
    bool kvwm_replied = false;       // some call got an answer from kvwm
    std::map<std::string, KvTileOutcome> run_list;
    KvAppOrder order;
};

// Entries of a folder except "." and "..", sorted by bytes; false (with the
// "scandir" error line) when it cannot be listed.
bool kv_list_sorted(const std::string &dir, std::vector<std::string> *names);

// Remembers what became of a tile; a better outcome of an earlier
// descriptor of the same name is kept.
void kv_note_outcome(std::map<std::string, KvTileOutcome> *run_list, const std::string &name,
                     KvTileOutcome outcome);

// Pruning of the order lines: a web-link line stays; an installed-app line
// stays when its tile was registered, got no answer or was refused only for
// the 72-tile limit; other installed-app lines are dropped.  `restart` is
// set when a dropped line stood at an index below 72 (registered orders
// moved).
struct KvPruneResult {
    std::vector<std::string> lines;
    bool changed = false;
    bool restart = false;
};
KvPruneResult kv_prune_order(const std::vector<std::string> &lines,
                             const std::map<std::string, KvTileOutcome> &run_list);

// Descriptor paths in registration order: package folders of the app root
// (scan_app, the launcher's own folder skipped), then the launcher's own
// descriptors (scan_conf on paths.own_descriptors).
void scan_app(KvRegisterRun *run, std::vector<std::string> *found);
void scan_conf(const std::string &dir, std::vector<std::string> *found);

// Before any order is handed out: removes the lines of hidden tiles and
// turns "* web_..." lines of the launcher's own bookmarks into their web
// form (moved to the end), so that the orders given during the run match
// the file at its end.  Needs the file to exist.
void kv_settle_order(KvRegisterRun *run, const std::vector<std::string> &descriptors);

// Steps of the run (see registration.cpp).
void register_kvlumbra(KvRegisterRun *run, const std::string &path);
std::string icon_in_kvlumbra(const KvRegisterRun *run, const std::string &name);
void register_zero(KvRegisterRun *run);
void check_remove_order_list(KvRegisterRun *run);

// Placeholders to whole pages of 12 (12 when nothing was registered).
void kv_pad_placeholders(KvRegisterRun *run);

// The whole run after the count check: hide settings, scan, pruning,
// placeholders.  Returns run->g_re_register.
int kv_register_all(KvRegisterRun *run);
