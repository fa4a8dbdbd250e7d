// Making strings safe for D-Bus: libdbus aborts the whole process on a string
// that is not valid UTF-8, or on an invalid bus name, path, interface or member.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Copy of s in which every byte that does not start a valid UTF-8 sequence
// is replaced by '?', cut on a character boundary to at most max_bytes bytes.
// NULL gives "".
std::string kv_utf8_clean(const char *s, size_t max_bytes = SIZE_MAX);
inline std::string kv_utf8_clean(const std::string &s, size_t max_bytes = SIZE_MAX)
{
    return kv_utf8_clean(s.c_str(), max_bytes);
}

// True when s (NUL-terminated) is valid UTF-8.
bool kv_utf8_valid(const char *s);

// The D-Bus naming rules (at most 255 bytes each).
bool kv_dbus_name_valid(const char *bus_name);    // well-known or unique (":1.5")
bool kv_dbus_path_valid(const char *path);        // "/" or "/a/b_c"
bool kv_dbus_interface_valid(const char *iface);  // "a.b", no '-'
bool kv_dbus_member_valid(const char *member);    // "snake_case1"
