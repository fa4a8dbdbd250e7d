// Subscriber registry app_conf/register: one subscriber per line,
// "<bus name>:<object path>:<method>:<type>" (type 0 = TASK_TOP,
// 1 = TASK_LIST).  The notifications call <method> on <bus name> at
// <object path> with the interface <bus name>.  register_file,
// info_task_top and info_task_list (below) work on the fixed path; the
// functions here take the path so they can be tested on any folder.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// Longest entry the registry holds (its lines are read into 128 bytes).
enum { KV_REGISTER_ENTRY_MAX = 127 };

// Time-out of one notification call.
enum { KV_NOTIFY_TIMEOUT_MS = 2000 };

struct KvRegisterEntry {
    std::string bus;
    std::string path;
    std::string method;
    int type = -1;
};

// Checks the four values of a subscription: bus name valid (not a unique
// ":" name) and usable as an interface name, object path and method valid
// for D-Bus, type 0 or 1, no ':' and no blank or control character in a
// field, the whole entry at most KV_REGISTER_ENTRY_MAX bytes.  On refusal
// *why (when given) says what is wrong.
bool kv_register_check(const std::string &bus, const std::string &path, const std::string &method,
                       int type, std::string *why);

// "%s:%s:%s:%d".
std::string kv_register_format(const std::string &bus, const std::string &path,
                               const std::string &method, int type);

// The first word of a registry line (leading blanks skipped, up to the next blank).
std::string kv_register_word(const std::string &line);

// The four fields of a registry word: split at colons, a run of colons
// being one separator and leading colons skipped; missing fields are
// empty, anything after the fourth field is not read.
std::vector<std::string> kv_register_fields(const std::string &word);

// Parses and checks one registry word; false when it fails the checks.
// The type is the fourth field's leading integer (0 when it has none), so
// "01" reads as 1 and "x" as 0; names must be valid for D-Bus as
// kv_register_check says.
bool kv_register_parse(const std::string &word, KvRegisterEntry *out);

// The registry text after adding `entry`: the first word of every existing
// line, one a line, then `entry` unless one of them equals it.  *added tells
// whether it was appended.
std::string kv_register_add_text(const std::string &old_text, const std::string &entry,
                                 bool *added);

// Adds a checked entry to the registry file at `path` (created when missing),
// rewritten atomically.  The entry must be in the exact form
// kv_register_format writes.  False when the entry is refused or the file
// cannot be written.
bool kv_register_add(const std::string &path, const std::string &entry);

// The valid entries of the registry file at `path` whose type is `type`
// (invalid lines are skipped); empty when the file is missing.
std::vector<KvRegisterEntry> kv_register_read(const std::string &path, int type);

// The TASK_LIST text: each of the 12 names followed by "\n" (NULL names
// count as empty); valid UTF-8.
std::string kv_task_list_text(char **names);

// Sends the TASK_TOP (name, pid) or TASK_LIST (text) notification to the
// subscribers of that type in the registry at `path`.  False when there is no
// session bus.
bool kv_notify_task_top(const std::string &path, const char *name, int pid);
bool kv_notify_task_list(const std::string &path, const std::string &text);

// ------------------------------------------------------------ on the fixed registry
// Adds entry to app_conf/register (act "add"), rewriting the file
// atomically; FALSE when it cannot be rewritten or the entry is refused
// (see kv_register_check in subscribers.h).
gboolean register_file(char *act, char *entry);
// TASK_TOP notification to every type-0 subscriber.
gboolean info_task_top(char *name, int pid);
// TASK_LIST notification (12 names) to every type-1 subscriber.
gboolean info_task_list(char **names);
