// Subscriber registry and the notifications sent to the subscribers.
#include "kvtask/service/subscribers.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dbus/dbus-glib-lowlevel.h>
#include <dbus/dbus-glib.h>
#include <dbus/dbus.h>

#include "common/atomic_file.h"
#include "common/debug.h"
#include "common/utf8.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"

// Keeps subscribers as "bus:path:method:type" lines in a text file and calls them over the session
// bus. Adding an entry parses it, compares it with its canonical form and rewrites the file with
// the entry appended if it is new. Notifying reads the file afresh, selects one type and calls
// those subscribers one after another, waiting for each. Both directions go through
// kv_register_check, so a malformed line is passed over and never reaches libdbus. No registry
// data is held in memory between calls.
static bool kv_has_bad_char(const std::string &s)
{
    for (unsigned char c : s)
        if (c == ':' || isspace(c) || iscntrl(c))
            return true;
    return false;
}

bool kv_register_check(const std::string &bus, const std::string &path, const std::string &method,
                       int type, std::string *why)
{
    const char *reason = nullptr;
    // The first failing test gives the reason. A ':' inside a field would shift the fields after
    // it, and a blank would end the word when the line is read back. The bus name must pass two
    // name tests because kv_notify also uses it as the interface.
    if (type != TASK_TOP && type != TASK_LIST)
        reason = "type is neither 0 nor 1";
    else if (kv_has_bad_char(bus) || kv_has_bad_char(path) || kv_has_bad_char(method))
        reason = "a field holds ':', a blank or a control character";
    else if (!kv_dbus_name_valid(bus.c_str()) || !kv_dbus_interface_valid(bus.c_str()))
        reason = "bus name is not a well-known name usable as interface";
    else if (!kv_dbus_path_valid(path.c_str()))
        reason = "object path is not valid";
    else if (!kv_dbus_member_valid(method.c_str()))
        reason = "method name is not valid";
    else if (kv_register_format(bus, path, method, type).size() > KV_REGISTER_ENTRY_MAX)
        reason = "entry longer than 127 characters";
    if (reason && why)
        *why = reason;
    return reason == nullptr;
}

std::string kv_register_format(const std::string &bus, const std::string &path,
                               const std::string &method, int type)
{
    return bus + ":" + path + ":" + method + ":" + std::to_string(type);
}

std::string kv_register_word(const std::string &line)
{
    // The first word of the line is the entry and the rest is ignored: "  a.b:/p:M:0 note" gives
    // "a.b:/p:M:0".
    static const char blanks[] = " \t\r\n\v\f";
    size_t b = line.find_first_not_of(blanks);
    if (b == std::string::npos)
        return std::string();
    size_t e = line.find_first_of(blanks, b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The value of a type field as atoi reads it: optional blanks and sign, then
// digits; no digits gives 0.  Values far outside int are kept out of range.
static int kv_register_type_value(const std::string &field)
{
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for a new one.
    errno = 0;
    long v = strtol(field.c_str(), nullptr, 10);
    // Casting straight to int could turn 4294967296 into 0, a valid type. The -1 makes
    // kv_register_check reject the entry instead.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return -1;
    return (int)v;
}

std::vector<std::string> kv_register_fields(const std::string &word)
{
    std::vector<std::string> f;
    size_t at = 0;
    while (f.size() < 4) {
        // Runs of ':' count as one separator and anything after the fourth field is dropped:
        // "a::b:c:1:x" gives "a", "b", "c" and "1". After the last field at is npos, and this
        // search then ends the loop.
        at = word.find_first_not_of(':', at);
        if (at == std::string::npos)
            break;
        size_t end = word.find(':', at);
        f.push_back(word.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    // Missing fields become empty strings, so callers can index 0 to 3 without checking the size.
    f.resize(4);
    return f;
}

bool kv_register_parse(const std::string &word, KvRegisterEntry *out)
{
    const std::vector<std::string> f = kv_register_fields(word);
    const int type = kv_register_type_value(f[3]);
    // The caller's entry is written only after this check, so a failed parse leaves *out
    // unchanged.
    if (!kv_register_check(f[0], f[1], f[2], type, nullptr))
        return false;
    if (out) {
        out->bus = f[0];
        out->path = f[1];
        out->method = f[2];
        out->type = type;
    }
    return true;
}

std::string kv_register_add_text(const std::string &old_text, const std::string &entry, bool *added)
{
    std::string out;
    bool found = false;
    std::istringstream in(old_text);
    std::string line;
    // Old lines are reduced to their first word and blank ones vanish, but they are not validated
    // or freed of duplicates. Old text "x\n\n y z\n" with entry "y" becomes "x\ny\n" and *added is
    // false.
    while (std::getline(in, line)) {
        std::string word = kv_register_word(line);
        if (word.empty())
            continue;
        if (word == entry)
            found = true;
        out += word;
        out += '\n';
    }
    if (!found) {
        out += entry;
        out += '\n';
    }
    if (added)
        *added = !found;
    return out;
}

bool kv_register_add(const std::string &path, const std::string &entry)
{
    // A new entry is stored only in the form service_register writes, so
    // that every stored line reads back as the four values it was made of.
    KvRegisterEntry e;
    // Parsing alone is lenient, so the entry must also equal its own formatted form. With type
    // "01" it parses as 1 but formats as ":1", and is refused.
    if (!kv_register_parse(entry, &e) ||
        kv_register_format(e.bus, e.path, e.method, e.type) != entry) {
        printf("[KVTASK] refused registry entry \"%s\"\n", kv_utf8_clean(entry.c_str()).c_str());
        return false;
    }
    std::string old_text;
    // A file that does not exist yet is an empty registry. Any other read error must stop here,
    // because the write below replaces the whole file and would lose the entries that could not be
    // read.
    if (!kv_read_file(path, &old_text) && errno != ENOENT) {
        printf("Open service register file error\n");
        return false;
    }
    bool added = false;
    std::string text = kv_register_add_text(old_text, entry, &added);
    if (!kv_atomic_write(path, text)) {
        printf("Open service register file error\n");
        return false;
    }
    if (j_debug) {
        printf("\n The contents of file after being modified are as follows:\n");
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            KV_DEBUG_STAMP("%s\n", line.c_str());
    }
    return true;
}

std::vector<KvRegisterEntry> kv_register_read(const std::string &path, int type)
{
    std::vector<KvRegisterEntry> entries;
    std::ifstream in(path);
    // A file that cannot be opened gives an empty list, which means no subscribers.
    if (!in)
        return entries;
    std::string line;
    while (std::getline(in, line)) {
        std::string word = kv_register_word(line);
        KV_DEBUG("register file: %s\n", kv_utf8_clean(word.c_str()).c_str());
        KvRegisterEntry e;
        // One malformed line is skipped and does not hide the entries after it.
        if (!kv_register_parse(word, &e))
            continue;
        if (e.type == type)
            entries.push_back(e);
    }
    return entries;
}

std::string kv_task_list_text(char **names)
{
    std::string text;
    // The text has exactly one line end per tile, even for a NULL name or a NULL array, so that a
    // receiver can tell the tile by its line position.
    for (int i = 0; i < KV_TILES_PER_PAGE; i++) {
        if (names && names[i])
            text += kv_utf8_clean(names[i]);
        text += '\n';
    }
    return text;
}

// Calls every subscriber of `type` with the arguments `add_args` appends.
// The calls are made on the plain connection so that a subscriber whose
// method returns values is not taken for a failed one: no reply value is
// used.
template <typename AddArgs>
static bool kv_notify(const char *fn, const std::string &path, int type, AddArgs add_args)
{
    GError *error = nullptr;
    DBusGConnection *gconn = dbus_g_bus_get(DBUS_BUS_SESSION, &error);
    if (!gconn) {
        printf("Couldn't connect to session bus (%s)\n", fn);
        g_clear_error(&error);
        return FALSE;
    }
    DBusConnection *conn = dbus_g_connection_get_connection(gconn);
    // The list is read once, before the first call, so a registration made during the loop takes
    // effect at the next notification. Each subscriber may hold up the caller for
    // KV_NOTIFY_TIMEOUT_MS.
    for (const KvRegisterEntry &e : kv_register_read(path, type)) {
        // The entry was checked: libdbus accepts every name in it.
        DBusMessage *call = dbus_message_new_method_call(e.bus.c_str(), e.path.c_str(),
                                                         e.bus.c_str(), e.method.c_str());
        if (!call || !add_args(call)) {
            printf("Couldn't get proxy %s\n", e.bus.c_str());
            if (call)
                dbus_message_unref(call);
            // A subscriber that fails, here or in the call below, does not keep the remaining ones
            // from being notified.
            continue;
        }
        DBusError derr;
        dbus_error_init(&derr);
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(conn, call, KV_NOTIFY_TIMEOUT_MS, &derr);
        if (!reply) {
            printf("failed to call %s.%s\n", e.bus.c_str(), e.method.c_str());
            // The plain libdbus error is converted to a GError so that the shared printer can show
            // it. Both are then cleared, since error has to be NULL again for the next subscriber.
            dbus_set_g_error(&error, &derr);
            kv_print_call_error(error);
            g_clear_error(&error);
            dbus_error_free(&derr);
        } else {
            dbus_message_unref(reply);
        }
        // Sending does not take over our reference to the message, so it is released on success
        // and failure alike.
        dbus_message_unref(call);
    }
    dbus_g_connection_unref(gconn);
    // The result says that the bus was reached, not that any subscriber answered; failed calls are
    // only printed.
    return TRUE;
}

bool kv_notify_task_top(const std::string &path, const char *name, int pid)
{
    // The callback captures this string by reference, which works because kv_notify finishes all
    // its calls before it returns.
    std::string text = kv_utf8_clean(name);
    return kv_notify("info_task_top", path, TASK_TOP, [&](DBusMessage *call) {
        const char *s = text.c_str();
        // libdbus reads exactly 32 bits through the address it is given, hence the copy into its
        // own integer type.
        dbus_int32_t p = pid;
        return dbus_message_append_args(call, DBUS_TYPE_STRING, &s, DBUS_TYPE_INT32, &p,
                                        DBUS_TYPE_INVALID) != FALSE;
    });
}

bool kv_notify_task_list(const std::string &path, const std::string &text)
{
    std::string clean = kv_utf8_clean(text.c_str());
    return kv_notify("info_task_list", path, TASK_LIST, [&](DBusMessage *call) {
        const char *s = clean.c_str();
        return dbus_message_append_args(call, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID) != FALSE;
    });
}

// ---------------------------------------------------------------- fixed paths

gboolean register_file(char *act, char *entry)
{
    // Any action other than "add" and any NULL argument is refused before the file is touched.
    if (!act || strcmp(act, "add") != 0 || !entry)
        return FALSE;
    return kv_register_add(KV_REGISTER_FILE, entry) ? TRUE : FALSE;
}

gboolean info_task_top(char *name, int pid)
{
    return kv_notify_task_top(KV_REGISTER_FILE, name, pid) ? TRUE : FALSE;
}

gboolean info_task_list(char **names)
{
    return kv_notify_task_list(KV_REGISTER_FILE, kv_task_list_text(names)) ? TRUE : FALSE;
}
