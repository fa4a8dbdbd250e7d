// libFuzzer target: the tile-descriptor reader (line joining and the JSON
// members) on any file content.  A descriptor it accepts must hold a name,
// members within their limits, and no character that breaks a line in any
// member: refused where they become lines, commands or paths, made blanks
// in desc and sort.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/kvstr.h"
#include "common/utf8.h"
#include "kvtask/register/descriptor.h"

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
    if (d.name.empty())
        abort();
    for (const std::string *s :
         {&d.name, &d.icon, &d.envi, &d.exec, &d.desc, &d.ctrl, &d.exit, &d.sort})
        if (kv_has_line_break(*s) || !kv_utf8_valid(s->c_str()))
            abort();
    return 0;
}
