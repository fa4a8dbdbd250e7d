// Tile descriptor reader.
#include "kvtask/register/descriptor.h"

#include "common/atomic_file.h"
#include "common/utf8.h"

#include <json-c/json.h>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The member as text; false when absent or null.
bool member_text(json_object *app, const char *key, std::string *out)
{
    json_object *v = nullptr;
    if (!json_object_object_get_ex(app, key, &v) || !v)
        return false;
    if (json_object_is_type(v, json_type_string)) {
        const std::string raw(json_object_get_string(v),
                              static_cast<size_t>(json_object_get_string_len(v)));
        // An escaped zero byte is kept, so the control-character check sees it.
        *out = raw.find('\0') == std::string::npos ? kv_utf8_clean(raw) : raw;
        return true;
    }
    const char *s = json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN);
    *out = kv_utf8_clean(s ? s : "");
    return true;
}

bool has_control_char(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

struct Member {
    const char *key;
    std::string KvTileDescriptor::*field;
    bool required;
    size_t max;
    bool one_line;  // part of an order line, a command or a path
};

const Member kMembers[] = {
    {"name", &KvTileDescriptor::name, true, KV_DESC_NAME_MAX, true},
    {"icon", &KvTileDescriptor::icon, true, KV_DESC_ICON_MAX, true},
    {"envi", &KvTileDescriptor::envi, false, KV_DESC_SHORT_MAX, true},
    {"exec", &KvTileDescriptor::exec, true, KV_DESC_EXEC_MAX, true},
    {"desc", &KvTileDescriptor::desc, true, KV_DESC_NAME_MAX, false},
    {"show", &KvTileDescriptor::show, true, KV_DESC_TEXT_MAX, false},
    {"exit", &KvTileDescriptor::exit, false, KV_DESC_SHORT_MAX, true},
    {"sort", &KvTileDescriptor::sort, false, KV_DESC_SHORT_MAX, false},
};

}  // namespace

bool kv_descriptor_join(const std::string &content, std::string *joined)
{
    joined->clear();
    size_t i = 0;
    while (i < content.size()) {
        while (i < content.size() && is_space(content[i]))
            i++;
        if (i >= content.size())
            break;
        size_t nl = content.find('\n', i);
        size_t end = nl == std::string::npos ? content.size() : nl;
        if (end - i > KV_DESC_TEXT_MAX)
            return false;
        joined->append(content, i, end - i);
        if (joined->size() > KV_DESC_TEXT_MAX)
            return false;
        i = end;
    }
    return true;
}

KvDescriptorStatus kv_descriptor_parse(const std::string &joined, KvTileDescriptor *out)
{
    *out = KvTileDescriptor();
    json_tokener *tok = json_tokener_new();
    if (!tok)
        return KV_DESC_NOT_JSON;
    json_object *root = json_tokener_parse_ex(tok, joined.c_str(), (int)joined.size());
    json_tokener_free(tok);
    if (!root)
        return KV_DESC_NOT_JSON;

    KvDescriptorStatus status = KV_DESC_OK;
    json_object *app = nullptr;
    if (!json_object_object_get_ex(root, "app", &app) || !app ||
        !json_object_is_type(app, json_type_object)) {
        status = KV_DESC_INCOMPLETE;
    } else {
        for (const Member &m : kMembers) {
            std::string &field = out->*(m.field);
            if (!member_text(app, m.key, &field)) {
                if (m.required)
                    status = KV_DESC_INCOMPLETE;
                continue;
            }
            if (field.size() > m.max)
                status = KV_DESC_INCOMPLETE;
            else if (m.one_line && has_control_char(field) && status == KV_DESC_OK)
                status = KV_DESC_CONTROL;
        }
        std::string ctrl;
        if (member_text(app, "ctrl", &ctrl) || member_text(app, "team", &ctrl))
            out->ctrl = ctrl;
        if (out->ctrl.size() > KV_DESC_SHORT_MAX)
            status = KV_DESC_INCOMPLETE;
        else if (has_control_char(out->ctrl) && status == KV_DESC_OK)
            status = KV_DESC_CONTROL;
    }
    json_object_put(root);
    if (status != KV_DESC_OK)
        *out = KvTileDescriptor();
    return status;
}

KvDescriptorStatus kv_descriptor_read(const std::string &path, KvTileDescriptor *out)
{
    std::string content;
    if (!kv_read_file(path, &content))
        return KV_DESC_UNREADABLE;
    std::string joined;
    if (!kv_descriptor_join(content, &joined))
        return KV_DESC_NOT_JSON;
    return kv_descriptor_parse(joined, out);
}

const char *kv_descriptor_message(KvDescriptorStatus status)
{
    switch (status) {
    case KV_DESC_UNREADABLE: return "file(%s) not exist\n";
    case KV_DESC_NOT_JSON: return "root parse failed.\n";
    case KV_DESC_INCOMPLETE: return "item parse failed.\n";
    case KV_DESC_CONTROL:
        return "file(%s): control character in name, icon, envi, exec, ctrl or exit; skipped.\n";
    default: return "";
    }
}
