// screensaver page: reads and writes app_conf/screensaver (type, idle time,
// slideshow folder).  The launcher re-reads the file on every tick, so this
// page neither signals nor restarts it.
//
//   screensaver.cgi --act get_setting
//   screensaver.cgi --act set --type N --time SECONDS [--path FOLDER]
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "common/atomic_file.h"
#include "common.h"
#include "kvcgi.h"

namespace {

const char kSettingsFile[] = KV_APP_CONF "/screensaver";
const char kDefaultType[] = "0";
const char kDefaultTime[] = "180";
const char kDefaultPath[] = KV_APP_CONF "/wallpaper/";
constexpr int kMaxTime = 600;  // seconds; larger idle times are stored as this
constexpr const char *kMaxTimeText = "600";
constexpr int kLineBytes = 128;    // lines read up to 127 characters
constexpr size_t kKeyLength = 11;  // "screen_type", "screen_time", "screen_path"

// A text read as an integer the way atoi does (leading blanks, sign,
// digits; 0 for no number), kept within the int range.
int readInt(const std::string &s)
{
    long long v = strtoll(s.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::string lastWord(const char *line)
{
    std::string word;
    std::string cur;
    for (const char *p = line;; p++) {
        if (*p == '\0' || *p == ' ' || *p == '\t') {
            if (!cur.empty())
                word = cur;
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur.push_back(*p);
        }
    }
    return word;
}

std::string fileText(const std::string &type, const std::string &time, const std::string &path)
{
    return "screen_type = " + type + "\n" + "screen_time = " + time + "\n" +
           "screen_path = " + path + "\n";
}

void setScreensaver(KvPage &page)
{
    std::string path = page.get("path");
    if (path.empty() || path.back() != '/')
        path += '/';
    std::string time = page.get("time");
    if (readInt(time) > kMaxTime)
        time = kMaxTimeText;
    if (!kv_atomic_write(kSettingsFile, fileText(page.get("type"), time, path))) {
        page.debug("write %s error\n", kSettingsFile);
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    page.reply_success();
}

void getSetting(KvPage &page)
{
    page.debug("call get_setting()\n");
    FILE *fp = fopen(kSettingsFile, "r");
    if (!fp && errno == ENOENT) {
        if (kv_atomic_write(kSettingsFile, fileText(kDefaultType, kDefaultTime, kDefaultPath)))
            fp = fopen(kSettingsFile, "r");
    }
    if (!fp) {
        page.debug("open %s error\n", kSettingsFile);
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    json_object *reply = json_object_new_object();
    char line[kLineBytes];
    while (gear_fgets(line, sizeof(line), fp, 1)) {
        if (strncmp(line, "screen_type", kKeyLength) == 0) {
            json_object_object_add(reply, "type", json_object_new_int(readInt(lastWord(line))));
        } else if (strncmp(line, "screen_time", kKeyLength) == 0) {
            int t = readInt(lastWord(line));
            json_object_object_add(reply, "time", json_object_new_int(t > kMaxTime ? kMaxTime : t));
        } else if (strncmp(line, "screen_path", kKeyLength) == 0) {
            json_object_object_add(reply, "path", kv_json_text(lastWord(line)));
        }
    }
    fclose(fp);
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    page.reply(reply);
}

const KvPageDef kPage = {
    "screensaver",
    {
        {"act", 128, 0},
        {"type", 128, KV_FIELD_ONE_LINE},
        {"time", 128, KV_FIELD_ONE_LINE},
        {"path", 2048, KV_FIELD_ONE_LINE},
    },
    {
        {"get_setting", {}, 0, getSetting},
        {"set", {"type", "time"}, KV_ACT_CHECK_LIVE | KV_ACT_WRITES, setScreensaver},
    },
    "usage: --debug --act [ get_setting | set --type screen_type --time screen_time "
    "[--path screen_path]\n",
    KV_PAGE_STAMP,
};

}  // namespace

int cgiMain(int argc, char **argv)
{
    return kv_page_run(kPage, argc, argv);
}
