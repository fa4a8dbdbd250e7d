// bookmark page: adds and removes web-link tiles of the launcher.  A
// bookmark is a descriptor in the launcher's own tile folder, a line in
// app_order and a tile picture made from a screenshot of the page
// (bookmark_tile.h).  Every accepted request ends with a restart of the
// launcher.  Start reading at act_register.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/proc.h"
#include "kvtask/register/app_order.h"
#include "kvtask/webman/bookmark_tile.h"
#include "kvtask/webman/common.h"
#include "kvtask/webman/kvcgi.h"

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kDescriptorMode = 0644;

// mkdir -p
void make_folder(const std::string &path)
{
    for (size_t pos = 1; pos <= path.size(); pos++) {
        if (pos == path.size() || path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), kFolderMode);
    }
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

// Removes the tile's files; true when none of them is left.
bool remove_tile_files(const std::string &name)
{
    for (const std::string &f : bookmark_own_files(folder_entries(KV_BOOKMARK_DIR), name))
        unlink((std::string(KV_BOOKMARK_DIR) + "/" + f).c_str());
    return bookmark_own_files(folder_entries(KV_BOOKMARK_DIR), name).empty();
}

// Copy of the stock picture (attributes kept).
void copy_stock_icon(const std::string &to)
{
    std::string out;
    kv_run_argv({"cp", "-a", KV_BOOKMARK_STOCK_ICON, to}, &out, KV_BOOKMARK_CONVERT_TIMEOUT_MS);
}

// The tile's pictures and descriptor; false when the screenshot could not be
// converted or the descriptor could not be written.
bool make_tile(KvPage &page, const std::string &url, const std::string &name)
{
    const std::string icon = bookmark_icon_path(name);
    copy_stock_icon(icon);
    copy_stock_icon(icon + ".png");

    SnapsiteJob job;
    job.url = bookmark_shot_address(url);
    job.icon = icon;
    job.pause = [&page](int tries) {
        sleep(KV_SNAPSITE_TRY_PAUSE_S);
        page.debug("snapsite.sh not finish (retry=%d)\n", tries);
    };
    job.debug = [&page](const std::string &line) { page.debug("%s", line.c_str()); };
    if (bookmark_snapsite_on_thread(job) == SnapResult::ConvertFailed)
        return false;

    const std::string path = bookmark_descriptor_path(name);
    const std::string text = bookmark_descriptor_text(name, url);
    page.debug("The json object created: %s\n", text.c_str());
    if (!kv_atomic_write(path, text, kDescriptorMode)) {
        page.debug("Create bookmark json file(%s) error\n", path.c_str());
        return false;
    }
    return true;
}

// Order file and tile of a remove: every stored bookmark the description
// names (bookmark_stored_names) loses its lines and its files.  False when
// the order file cannot be changed or a file is left.
bool remove_bookmark(KvPage &page, const std::string &name)
{
    std::vector<std::string> names;
    bool ok = kv_order_update(KV_BOOKMARK_ORDER, [&](std::vector<std::string> &lines) {
        names = bookmark_stored_names(lines, folder_entries(KV_BOOKMARK_DIR), name);
        for (const std::string &n : names) {
            bool found = false;
            lines = bookmark_order_lines(BookmarkAct::Remove, lines, "", n, &found);
        }
        return true;
    });
    if (!ok) {
        page.debug("Open order file error\n");
        return false;
    }
    for (const std::string &n : names) {
        if (!remove_tile_files(n)) {
            page.debug("Remove bookmark files of %s error\n", n.c_str());
            ok = false;
        }
    }
    return ok;
}

// Order file and tile of an add.  The tile is made first (the screenshot
// may take 40 s); the order line is added afterwards in one short step
// under the order file's lock, on the file as it is then.
bool add_bookmark(KvPage &page, const std::string &url, const std::string &name)
{
    std::vector<std::string> lines;
    if (!kv_order_read(KV_BOOKMARK_ORDER, &lines) && errno != ENOENT) {
        page.debug("Open order file error\n");
        return false;
    }
    bool found = false;
    bookmark_order_lines(BookmarkAct::Add, lines, url, name, &found);
    if (found)
        return true;  // only the order line exists: no tile is made
    // A descriptor that cannot be written, or a screenshot that cannot be
    // converted, leaves neither an order line nor pictures behind.
    if (!make_tile(page, url, name)) {
        remove_tile_files(name);
        return false;
    }
    if (!kv_order_update(KV_BOOKMARK_ORDER, [&](std::vector<std::string> &now) {
            now = bookmark_order_lines(BookmarkAct::Add, now, url, name, &found);
            return true;
        })) {
        page.debug("Open order file error\n");
        remove_tile_files(name);
        return false;
    }
    return true;
}

// Changes app_order and the tile; false for a refusal.
bool bookmark_file(KvPage &page, BookmarkAct act, const std::string &url, const std::string &name)
{
    bool ok =
        act == BookmarkAct::Remove ? remove_bookmark(page, name) : add_bookmark(page, url, name);
    if (!ok)
        return false;

    reload_kvlumbra();
    kv_signal_by_name(KV_FIREFOX_PROCESS, SIGKILL);

    if (g_debug) {
        page.debug("\n The order file after being modified are as follows:\n");
        std::vector<std::string> now;
        kv_order_read(KV_BOOKMARK_ORDER, &now);
        for (const std::string &line : now)
            page.debug("%s\n", line.c_str());
    }
    return true;
}

void act_register(KvPage &page)
{
    const BookmarkAct act = page.get("act") == "add" ? BookmarkAct::Add : BookmarkAct::Remove;
    const std::string url = act == BookmarkAct::Add ? page.get("url") : "";
    const std::string &desc = page.get("desc");

    make_folder(KV_BOOKMARK_DIR);
    show_kvlumbra_loading(0);
    const std::string name = bookmark_tile_name(desc);

    if (desc.empty()) {
        hide_kvlumbra_loading(0);
        page.reply_error(KV_ERR_NO_DESC, KV_MSG_NO_DESC);
        return;
    }
    bool refused = !bookmark_request_ok(act, url, desc) ||
                   (act == BookmarkAct::Add && exists(bookmark_descriptor_path(name)));
    if (!refused)
        refused = !bookmark_file(page, act, url, name);
    if (refused) {
        hide_kvlumbra_loading(0);
        page.reply_error(KV_ERR_EXISTS, KV_MSG_EXISTS);
        return;
    }

    kv_wait_for_file(KV_READY_FLAG, KV_READY_WAIT_TRIES, [&page](int tries) {
        sleep(KV_READY_WAIT_SLEEP_S);
        page.debug("bookmark_register not finish (wait=%d)\n", tries);
        fflush(cgiOut);
    });
    page.reply_success();
}

const KvPageDef kPage = {
    "bookmark",
    {
        {"act", 128, 0},
        {"url", 8192, 0},
        {"desc", 2048, 0},
    },
    {
        {"add", {"url"}, KV_ACT_CHECK_LIVE | KV_ACT_WRITES, act_register},
        {"remove", {}, KV_ACT_CHECK_LIVE | KV_ACT_WRITES, act_register},
    },
    "usage: --debug --act [ add --url url [--desc desc] | remove --desc desc ] \n",
    KV_PAGE_STAMP,
};

}  // namespace

int cgiMain(int argc, char **argv)
{
    return kv_page_run(kPage, argc, argv);
}
