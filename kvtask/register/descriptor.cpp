// Tile descriptor reader.
#include "kvtask/register/descriptor.h"

#include "common/kvstr.h"
#include "common/utf8.h"

#include <json-c/json.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The member as text, as stored (an escaped zero byte included); false when
// absent or null.
bool member_raw(json_object *app, const char *key, std::string *out)
{
    json_object *v = nullptr;
    if (!json_object_object_get_ex(app, key, &v) || !v)
        return false;
    if (json_object_is_type(v, json_type_string)) {
        out->assign(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
        return true;
    }
    const char *s = json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN);
    out->assign(s ? s : "");
    return true;
}

// What a member may hold.
enum MemberKind {
    ONE_LINE,  // part of an order line, a command or a path: a line break refuses it
    LISTED,    // listed by kvwm one line per tile: a line break becomes a blank
    PLAIN,     // compared only ("show")
};

// The member's value as the run uses it, made valid UTF-8; false when it
// holds a line break and must not.
bool member_value(const std::string &raw, MemberKind kind, std::string *out)
{
    switch (kind) {
    case ONE_LINE:
        if (kv_has_line_break(raw))
            return false;
        *out = kv_utf8_clean(raw);
        return true;
    case LISTED: *out = kv_utf8_clean(kv_one_line(raw)); return true;
    case PLAIN:
        // A zero byte is kept: "true\u0000" is not "true".
        *out = raw.find('\0') == std::string::npos ? kv_utf8_clean(raw) : raw;
        return true;
    }
    return false;
}

struct Member {
    const char *key;
    std::string KvTileDescriptor::*field;
    bool required;
    size_t max;
    MemberKind kind;
};

const Member kMembers[] = {
    {"name", &KvTileDescriptor::name, true, KV_DESC_NAME_MAX, ONE_LINE},
    {"icon", &KvTileDescriptor::icon, true, KV_DESC_ICON_MAX, ONE_LINE},
    {"envi", &KvTileDescriptor::envi, false, KV_DESC_SHORT_MAX, ONE_LINE},
    {"exec", &KvTileDescriptor::exec, true, KV_DESC_EXEC_MAX, ONE_LINE},
    {"desc", &KvTileDescriptor::desc, true, KV_DESC_NAME_MAX, LISTED},
    {"show", &KvTileDescriptor::show, true, KV_DESC_TEXT_MAX, PLAIN},
    {"exit", &KvTileDescriptor::exit, false, KV_DESC_SHORT_MAX, ONE_LINE},
    {"sort", &KvTileDescriptor::sort, false, KV_DESC_SHORT_MAX, LISTED},
};

// Reads one member into *field; the status it gives the descriptor.
KvDescriptorStatus read_member(json_object *app, const char *key, bool required, size_t max,
                               MemberKind kind, std::string *field, bool *present = nullptr)
{
    std::string raw;
    bool found = member_raw(app, key, &raw);
    if (present)
        *present = found;
    if (!found)
        return required ? KV_DESC_INCOMPLETE : KV_DESC_OK;
    if (!member_value(raw, kind, field))
        return raw.size() > max ? KV_DESC_INCOMPLETE : KV_DESC_CONTROL;
    return field->size() > max ? KV_DESC_INCOMPLETE : KV_DESC_OK;
}

// The more telling of two statuses: an incomplete descriptor is reported
// as such before a line break in one of its members.
KvDescriptorStatus worse(KvDescriptorStatus a, KvDescriptorStatus b)
{
    if (a == KV_DESC_INCOMPLETE || b == KV_DESC_INCOMPLETE)
        return KV_DESC_INCOMPLETE;
    return a != KV_DESC_OK ? a : b;
}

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
        for (const Member &m : kMembers)
            status = worse(status,
                           read_member(app, m.key, m.required, m.max, m.kind, &(out->*(m.field))));
        bool has_ctrl = false;
        status = worse(status, read_member(app, "ctrl", false, KV_DESC_SHORT_MAX, ONE_LINE,
                                           &out->ctrl, &has_ctrl));
        if (!has_ctrl)
            status = worse(
                status, read_member(app, "team", false, KV_DESC_SHORT_MAX, ONE_LINE, &out->ctrl));
        if (status == KV_DESC_OK && out->name.empty())
            status = KV_DESC_EMPTY_NAME;
    }
    json_object_put(root);
    if (status != KV_DESC_OK)
        *out = KvTileDescriptor();
    return status;
}

KvDescriptorStatus kv_descriptor_load(const std::string &path, std::string *content)
{
    content->clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENXIO ? KV_DESC_NOT_REGULAR : KV_DESC_UNREADABLE;
    struct stat st;
    KvDescriptorStatus status = KV_DESC_OK;
    if (fstat(fd, &st) != 0)
        status = KV_DESC_UNREADABLE;
    else if (!S_ISREG(st.st_mode))
        status = KV_DESC_NOT_REGULAR;
    else if (st.st_size > KV_DESC_FILE_MAX)
        status = KV_DESC_TOO_LARGE;
    char buf[65536];
    while (status == KV_DESC_OK) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = KV_DESC_UNREADABLE;
        else if (n == 0)
            break;
        else if (content->size() + (size_t)n > KV_DESC_FILE_MAX)
            status = KV_DESC_TOO_LARGE;  // it grew while being read
        else
            content->append(buf, (size_t)n);
    }
    close(fd);
    if (status != KV_DESC_OK)
        content->clear();
    return status;
}

KvDescriptorStatus kv_descriptor_read(const std::string &path, KvTileDescriptor *out)
{
    *out = KvTileDescriptor();
    std::string content;
    KvDescriptorStatus status = kv_descriptor_load(path, &content);
    if (status != KV_DESC_OK)
        return status;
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
    case KV_DESC_EMPTY_NAME: return "file(%s): empty name; skipped.\n";
    case KV_DESC_NOT_REGULAR: return "file(%s): not a regular file; skipped.\n";
    case KV_DESC_TOO_LARGE: return "file(%s): larger than 1 MiB; skipped.\n";
    default: return "";
    }
}
