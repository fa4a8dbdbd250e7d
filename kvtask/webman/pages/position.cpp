// position page: shows and changes the order of the launcher's tiles in
// app_conf/app_order, restarting the launcher after a change.
//
//   position.cgi --act get_list
//   position.cgi --act set --posi '*App,Bookmark,...'
// An item beginning with '*' names an installed app; any other item is a
// bookmark's description (tile "web_<item>").
#include <set>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "common.h"
#include "kvcgi.h"
#include "kvtask/register/app_order.h"

namespace {

constexpr int kPageNumber = 99;    // "page" of the list reply
constexpr int kTilesPerPage = 12;  // "limit": the launcher's tiles per page
const char kWebPrefix[] = "web_";
constexpr size_t kWebPrefixLength = sizeof(kWebPrefix) - 1;

// Lines that are tiles: they have a first field and a name.
bool isTileLine(const std::string &line)
{
    return line.find(' ') != std::string::npos;
}

void getAppList(KvPage &page)
{
    page.debug("call get_app_list()\n");
    std::vector<std::string> lines;
    if (!kv_order_read(KV_APP_ORDER_PATH, &lines)) {
        page.debug("Open app_order file error\n");
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    json_object *items = json_object_new_array();
    for (size_t i = 0; i < lines.size(); i++) {
        if (!isTileLine(lines[i]))
            continue;
        KvOrderLine l = kv_order_split(lines[i]);
        std::string name = l.name;
        if (name.compare(0, kWebPrefixLength, kWebPrefix) == 0)
            name.erase(0, kWebPrefixLength);
        bool app = l.first == "*";
        json_object *item = json_object_new_object();
        json_object_object_add(item, "no", json_object_new_int(static_cast<int>(i)));
        // Lines written by older programs may hold bytes that are not UTF-8.
        json_object_object_add(item, "name", kv_json_text(name));
        json_object_object_add(item, "pin", json_object_new_string(app ? "*" : ""));
        json_object_object_add(item, "url", kv_json_text(app ? "" : l.first));
        json_object_array_add(items, item);
    }
    json_object *reply = json_object_new_object();
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    json_object_object_add(reply, "page", json_object_new_int(kPageNumber));
    json_object_object_add(reply, "limit", json_object_new_int(kTilesPerPage));
    json_object_object_add(reply, "total",
                           json_object_new_int(static_cast<int>(json_object_array_length(items))));
    json_object_object_add(reply, "items", items);
    page.reply(reply);
}

// The new order: for each item of the list, the first tile line of that
// name, each line at most once.
std::vector<std::string> reorder(const std::vector<std::string> &lines, const std::string &posi)
{
    std::vector<std::string> out;
    std::set<size_t> copied;
    size_t start = 0;
    for (;;) {
        size_t end = posi.find(',', start);
        std::string item =
            posi.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string wanted = (!item.empty() && item[0] == '*') ? item.substr(1) : kWebPrefix + item;
        for (size_t i = 0; i < lines.size(); i++) {
            if (!isTileLine(lines[i]) || kv_order_split(lines[i]).name != wanted)
                continue;
            if (copied.insert(i).second)
                out.push_back(lines[i]);
            break;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

void createOrderFile(KvPage &page)
{
    // Read, reordered and written under the order file's lock.
    bool existed = true;
    if (!kv_order_update(
            KV_APP_ORDER_PATH,
            [&](std::vector<std::string> &lines) {
                if (!existed)
                    return false;
                lines = reorder(lines, page.get("posi"));
                return true;
            },
            &existed)) {
        page.debug(existed ? "Write app_order file error\n" : "Open app_order file error\n");
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    page.restart_and_wait("position not finish (wait=%d)\n");
    page.reply_success();  // whether or not the launcher came back in time
}

const KvPageDef kPage = {
    "position",
    {
        {"act", 128, 0},
        {"posi", 2048, KV_FIELD_TEXT},
    },
    {
        {"get_list", {}, 0, getAppList},
        {"set", {"posi"}, KV_ACT_CHECK_LIVE | KV_ACT_WRITES, createOrderFile},
    },
    "usage: --debug --act [ get_list | set --posi name \n",
    KV_PAGE_STAMP,
};

}  // namespace

int cgiMain(int argc, char **argv)
{
    return kv_page_run(kPage, argc, argv);
}
