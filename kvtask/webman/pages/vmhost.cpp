// vmhost page: keeps in app_conf/vmhost whether the VirtualBox tiles are
// hidden, runs the VirtualBox package's vmflag.sh (true: show, false: hide)
// and restarts the launcher after a change.
//
//   vmhost.cgi --act get_hidding
//   vmhost.cgi --act set --hidding none|task[,...]
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "common/kv_paths.h"
#include "common/atomic_file.h"
#include "common/proc.h"
#include "common.h"
#include "kvcgi.h"

namespace {

const char kSettingsFile[] = KV_APP_CONF "/vmhost";
// Written both for "none" and when getHidding finds no file, so the two cases leave the same
// content behind.
const char kShownLine[] = "hidding_task = 0\n";
const char kVmFolder[] = KV_PATH_VIRTUALBOX;
const char kPrefix[] = "hidding_";
// sizeof counts the terminating zero, hence the minus 1: "hidding_" gives 8.
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr int kLineBytes = 2048;      // lines read up to 2047 characters
constexpr int kScriptTimeoutMs = -1;  // the script is waited for, as long as it takes

// Empty pieces are kept: "task,,x" gives "task", "" and "x", and an empty text gives one empty
// piece, so the result has at least one element.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// A run of blanks or tabs makes no empty word. The terminating zero is handled as a separator too,
// so the last word is stored before the loop ends: "hidding_task = 1" gives "hidding_task", "="
// and "1".
std::vector<std::string> words(const char *line)
{
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = line;; p++) {
        if (*p == '\0' || *p == ' ' || *p == '\t') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur.push_back(*p);
        }
    }
    return out;
}

// The script path and its argument are separate entries of the argument list. The result of the
// run is not examined, so a script that fails does not change the answer of the page.
void runVmflag(const char *arg)
{
    std::string out;  // the script's output is discarded
    kv_run_argv({std::string(kVmFolder) + "/vmflag.sh", arg}, &out, kScriptTimeoutMs);
}

// The order matters: the file is written first, and a failed write answers busy before any script
// has run or the launcher was restarted. The restart comes last, so the launcher starts again with
// the new file in place and the scripts finished.
void setHidding(KvPage &page)
{
    const std::string &hidding = page.get("hidding");
    std::string text;
    // Holds pointers to string literals only, which outlive the vector. The runs are collected
    // here and started only after the file has been written.
    std::vector<const char *> runs;
    if (hidding == "none") {
        text = kShownLine;
        runs.push_back("true");
    } else {
        // Each "task" adds one line and one script run, and other names are passed over. A list
        // without "task" therefore writes an empty file and runs no script, and getHidding then
        // reports task as 0.
        for (const std::string &item : split(hidding, ',')) {
            if (item != "task")
                continue;
            text += std::string(kPrefix) + "task = 1\n";
            runs.push_back("false");
        }
    }
    if (!kv_atomic_write(kSettingsFile, text)) {
        page.debug("write %s error\n", kSettingsFile);
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    for (const char *arg : runs)
        runVmflag(arg);
    page.restart_and_wait("set_hidding not finish (wait=%d)\n");
    page.reply_success();  // whether or not the launcher came back in time
}

void getHidding(KvPage &page)
{
    page.debug("call get_hidding()\n");
    FILE *fp = fopen(kSettingsFile, "r");
    // Only a missing file is created with the default. Other open errors, such as denied access,
    // go to the busy answer below and leave the file alone.
    if (!fp && errno == ENOENT) {
        if (kv_atomic_write(kSettingsFile, kShownLine))
            fp = fopen(kSettingsFile, "r");
    }
    if (!fp) {
        page.debug("open %s error\n", kSettingsFile);
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    json_object *items = json_object_new_array();
    std::string name;
    int value = 0;
    bool sawTask = false;
    char line[kLineBytes];
    while (gear_fgets(line, sizeof(line), fp, 1)) {
        if (strncmp(line, kPrefix, kPrefixLength) == 0) {
            std::vector<std::string> w = words(line);
            // w[0] exists: the line starts with the prefix, which holds no blank, so words()
            // returns at least one word. "hidding_task" leaves "task".
            name = w[0].substr(kPrefixLength);
            if (name == "task")
                sawTask = true;
            // The value is the third word, after the name and "=", so the blanks around "=" are
            // needed. With fewer words the value keeps what it had.
            if (w.size() >= 3) {
                long long v = strtoll(w[2].c_str(), nullptr, 10);
                // Limits the number to the int range before the cast: 3000000000 becomes
                // 2147483647. A word that is no number gives 0.
                value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
            }
        }
        json_object *item = json_object_new_object();
        json_object_object_add(item, "name", kv_json_text(name));
        json_object_object_add(item, "hidding", json_object_new_int(value));
        json_object_array_add(items, item);
    }
    fclose(fp);
    // A file without a task line, including an empty one, still yields a task entry with 0, so a
    // successful reply always names it.
    if (!sawTask) {
        json_object *item = json_object_new_object();
        json_object_object_add(item, "name", json_object_new_string("task"));
        json_object_object_add(item, "hidding", json_object_new_int(0));
        json_object_array_add(items, item);
    }
    json_object *reply = json_object_new_object();
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    // The reply takes over the items array, so it is not released separately here.
    json_object_object_add(reply, "hidding_items", items);
    page.reply(reply);
}

const KvPageDef kPage = {
    "vmhost",
    {
        {"act", 128, 0},
        {"hidding", 128, 0},
    },
    {
        {"get_hidding", {}, 0, getHidding},
        {"set", {"hidding"}, KV_ACT_CHECK_LIVE | KV_ACT_WRITES, setHidding},
    },
    "usage: --debug --act [ get_hidding | set --hidding name ]\n",
    KV_PAGE_STAMP,
};

}  // namespace

int cgiMain(int argc, char **argv)
{
    return kv_page_run(kPage, argc, argv);
}
