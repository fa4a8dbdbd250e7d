// Tile descriptors: the JSON files "<package>/kvlumbra/*.json" that describe
// one tile each, {"app": {"name": ..., "icon": ..., ...}}.
#pragma once

#include <string>

// Limits of the descriptor text and of its members (bytes).
enum {
    KV_DESC_TEXT_MAX = 8191,     // one line, and the joined text
    KV_DESC_ICON_MAX = 2047,     // "icon"
    KV_DESC_SHORT_MAX = 127,     // "envi", "ctrl", "team", "exit", "sort"
    KV_DESC_NAME_MAX = 2047,     // "name", "desc": what kvwm's record holds
    KV_DESC_EXEC_MAX = 8191,     // "exec"
    KV_DESC_FILE_MAX = 1 << 20,  // a descriptor file; larger ones are not read
};

// Every member as text ("" when absent).  ctrl is "ctrl", else "team".
struct KvTileDescriptor {
    std::string name;
    std::string icon;
    std::string envi;
    std::string exec;
    std::string desc;
    std::string show;
    std::string ctrl;
    std::string exit;
    std::string sort;

    // Only exactly "true" shows the tile.
    bool visible() const { return show == "true"; }
};

enum KvDescriptorStatus {
    KV_DESC_OK = 0,
    KV_DESC_UNREADABLE,   // "file(%s) not exist\n"
    KV_DESC_NOT_JSON,     // "root parse failed.\n" (also: text over its limits)
    KV_DESC_INCOMPLETE,   // "item parse failed.\n" (also: a member over its limit)
    KV_DESC_CONTROL,      // a character that breaks a line (a control character other
                          // than the tab) in a member that becomes part of an order
                          // line, a command or a path (name, icon, envi, exec,
                          // ctrl/team, exit)
    KV_DESC_EMPTY_NAME,   // "name" is ""
    KV_DESC_NOT_REGULAR,  // not a regular file (a FIFO, a device, a socket)
    KV_DESC_TOO_LARGE,    // more than KV_DESC_FILE_MAX bytes
};

// Joins the lines of a descriptor file as the reader sees them: the white
// space before each line is skipped and the lines are joined without a
// separator.  False when a line or the joined text exceeds KV_DESC_TEXT_MAX.
bool kv_descriptor_join(const std::string &content, std::string *joined);

// Parses joined descriptor text: the first complete JSON value from its
// start (text after it is ignored).  Strings give their characters, other
// JSON values their JSON text, null counts as absent.  Every value is made
// valid UTF-8.  A character that breaks a line (kv_breaks_line: control
// characters other than the tab) in a member that becomes part of an order
// line, a command or a path refuses the whole descriptor (KV_DESC_CONTROL);
// in "desc" and "sort", which kvwm lists one line per tile, each line end
// becomes a blank (kv_one_line).  An empty name is refused
// (KV_DESC_EMPTY_NAME): kvwm finds tiles by name prefix.
KvDescriptorStatus kv_descriptor_parse(const std::string &joined, KvTileDescriptor *out);

// Reads a descriptor file whole: only a regular file of at most
// KV_DESC_FILE_MAX bytes, opened without blocking (a FIFO or a device is
// never waited on or read).  KV_DESC_UNREADABLE, KV_DESC_NOT_REGULAR or
// KV_DESC_TOO_LARGE when it is not read.
KvDescriptorStatus kv_descriptor_load(const std::string &path, std::string *content);

// Reads, joins and parses the descriptor at `path`.
KvDescriptorStatus kv_descriptor_read(const std::string &path, KvTileDescriptor *out);

// Message printed for a status other than KV_DESC_OK ("%s" is the path).
const char *kv_descriptor_message(KvDescriptorStatus status);
