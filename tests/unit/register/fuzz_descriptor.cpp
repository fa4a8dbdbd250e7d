// libFuzzer target: the tile-descriptor reader (line joining and the JSON
// members) on any file content.  A descriptor it accepts must hold members
// within their limits and free of control characters where they become
// lines, commands or paths.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/utf8.h"
#include "kvtask/register/descriptor.h"

namespace {

bool one_line(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string content(reinterpret_cast<const char *>(data), size);
    std::string joined;
    if (!kv_descriptor_join(content, &joined))
        return 0;
    if (joined.size() > KV_DESC_TEXT_MAX)
        abort();
    KvTileDescriptor d;
    if (kv_descriptor_parse(joined, &d) != KV_DESC_OK)
        return 0;
    if (d.name.size() > KV_DESC_NAME_MAX || d.icon.size() > KV_DESC_ICON_MAX ||
        d.envi.size() > KV_DESC_SHORT_MAX || d.ctrl.size() > KV_DESC_SHORT_MAX ||
        d.exit.size() > KV_DESC_SHORT_MAX || d.sort.size() > KV_DESC_SHORT_MAX)
        abort();
    for (const std::string *s : {&d.name, &d.icon, &d.envi, &d.exec, &d.ctrl, &d.exit})
        if (!one_line(*s) || !kv_utf8_valid(s->c_str()))
            abort();
    if (!kv_utf8_valid(d.desc.c_str()) || !kv_utf8_valid(d.sort.c_str()))
        abort();
    return 0;
}
