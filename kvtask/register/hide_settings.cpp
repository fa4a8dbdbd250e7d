// Hide settings applied to the web-browser package's descriptors.
#include "kvtask/register/hide_settings.h"

#include "common/atomic_file.h"
#include "common/debug.h"
#include "common/gear_fgets.h"
#include "kvtask/register/descriptor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

struct HideKey {
    const char *key;   // prefix of the settings line
    const char *file;  // descriptor of the web-browser package
};

const HideKey kHideKeys[] = {
    {"hidding_nqm", "nqm.json"},           {"hidding_chrome", "chrome.json"},
    {"hidding_youtube", "youtube.json"},   {"hidding_netflix", "netflix.json"},
    {"hidding_chromium", "chromium.json"},
};

const char kShowMember[] = "\"show\":\"";
const char kHiddenValue[] = "false";

// Integer value of the last blank-separated word; 0 when it is too long.
int last_word_value(const char *line)
{
    size_t end = strlen(line);
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        end--;
    size_t start = end;
    while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t')
        start--;
    if (end - start > KV_HIDDING_VALUE_MAX)
        return 0;
    std::string word(line + start, end - start);
    return atoi(word.c_str());
}

}  // namespace

const char *kv_hide_line_file(const char *line)
{
    for (const HideKey &k : kHideKeys) {
        if (strncmp(line, k.key, strlen(k.key)) == 0)
            return last_word_value(line) == 1 ? k.file : nullptr;
    }
    return nullptr;
}

std::vector<std::string> kv_hide_files(const std::string &hidding_path)
{
    std::vector<std::string> files;
    FILE *fp = fopen(hidding_path.c_str(), "r");
    if (!fp)
        return files;
    char buf[KV_HIDDING_LINE_MAX + 1];
    while (gear_fgets(buf, sizeof buf, fp, 1)) {
        const char *f = kv_hide_line_file(buf);
        if (f)
            files.push_back(f);
    }
    fclose(fp);
    return files;
}

bool kv_hide_show_value(std::string *content)
{
    bool changed = false;
    size_t pos = 0;
    const size_t member_len = strlen(kShowMember);
    while ((pos = content->find(kShowMember, pos)) != std::string::npos) {
        size_t value = pos + member_len;
        size_t close = content->find('"', value);
        if (close == std::string::npos)
            break;
        if (content->compare(value, close - value, kHiddenValue) != 0) {
            content->replace(value, close - value, kHiddenValue);
            changed = true;
        }
        pos = value + strlen(kHiddenValue) + 1;
    }
    return changed;
}

bool kv_hide_descriptor(const std::string &path)
{
    std::string content;
    // Read as the registration reads it: a regular file of bounded size only.
    if (kv_descriptor_load(path, &content) != KV_DESC_OK)
        return false;
    if (!kv_hide_show_value(&content))
        return true;
    mode_t mode = 0644;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    return kv_atomic_write(path, content, mode);
}

void hidding_chrome_app(const std::string &hidding_path, const std::string &browser_dir)
{
    KV_TRACE();
    for (const std::string &file : kv_hide_files(hidding_path)) {
        std::string path = browser_dir + "/" + file;
        KV_DEBUG("hide %s\n", path.c_str());
        kv_hide_descriptor(path);
    }
}
