// cropping page: keeps the overscan percentage in app_conf/cropping and
// restarts the launcher after a change.
//
//   cropping.cgi --act get_cropping
//   cropping.cgi --act set --cropping N     (N a percent, 0 to 49)
#include <cerrno>
#include <cstdio>
#include <string>

#include <json-c/json.h>

#include "common/atomic_file.h"
#include "common.h"
#include "kvcgi.h"

namespace {

const char kSettingsFile[] = KV_APP_CONF "/cropping";
const char kDefault[] = "0\n";
constexpr int kLineBytes = 128;   // lines read up to 127 characters
constexpr int kOverscanMax = 49;  // percent; the launcher reads anything else as 0

// An overscan percent: decimal digits only, 0 to 49.
bool overscanPercent(const std::string &value)
{
    if (value.empty() || value.size() > 3)
        return false;
    int v = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    return v <= kOverscanMax;
}

void setCropping(KvPage &page)
{
    if (!kv_atomic_write(kSettingsFile, page.get("cropping") + "\n")) {
        page.debug("write %s error\n", kSettingsFile);
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    page.restart_and_wait("position not finish (wait=%d)\n");
    page.reply_success();  // whether or not the launcher came back in time
}

void getCropping(KvPage &page)
{
    page.debug("call get_cropping()\n");
    FILE *fp = fopen(kSettingsFile, "r");
    if (!fp && errno == ENOENT) {
        if (kv_atomic_write(kSettingsFile, kDefault))
            fp = fopen(kSettingsFile, "r");
    }
    if (!fp) {
        page.debug("open %s error\n", kSettingsFile);
        page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
        return;
    }
    std::string value;
    char line[kLineBytes];
    while (gear_fgets(line, sizeof(line), fp, 1)) {
        if (line[0])
            value = line;  // the last non-empty line
    }
    fclose(fp);
    json_object *reply = json_object_new_object();
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    json_object_object_add(reply, "cropping", kv_json_text(value));
    page.reply(reply);
}

const KvPageDef kPage = {
    "cropping",
    {
        {"act", 128, 0},
        {"cropping", 128, KV_FIELD_ONE_LINE, overscanPercent},
    },
    {
        {"get_cropping", {}, 0, getCropping},
        {"set", {"cropping"}, KV_ACT_CHECK_LIVE | KV_ACT_WRITES, setCropping},
    },
    "usage: --debug --act [ get_cropping | set --cropping ratio \n",
    KV_PAGE_STAMP,
};

}  // namespace

int cgiMain(int argc, char **argv)
{
    return kv_page_run(kPage, argc, argv);
}
