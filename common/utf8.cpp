/*
 * Checks and repairs strings against UTF-8 and the D-Bus naming rules. A decoder that measures one
 * sequence at a time drives both the cleaner, which turns each bad byte into a question mark, and
 * the plain validity test. Bus and interface names share one scan over dotted elements, with flags
 * for dashes and leading digits, while member names and object paths have scans of their own. No
 * state is kept between calls.
 */
#include "common/utf8.h"
#include <cstring>

// Length of the valid UTF-8 sequence starting at p (at most `avail` bytes
// readable), or 0 when it is not valid.
static size_t utf8_seq_len(const unsigned char *p, size_t avail)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t len;
    unsigned int cp;
    // C0 and C1 could begin only overlong two-byte forms, and a lone continuation byte starts
    // nothing, so both fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (avail < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and F4 90 80 80 decodes to 0x110000, so both are refused
    // here.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;  // overlong or out of range
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;  // surrogates
    return len;
}

std::string kv_utf8_clean(const char *s, size_t max_bytes)
{
    std::string out;
    if (!s)
        return out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t n = strlen(s);
    size_t i = 0;
    while (i < n) {
        size_t len = utf8_seq_len(p + i, n - i);
        if (len == 0) {
            if (out.size() + 1 > max_bytes)
                break;
            out += '?';
            // Moves one byte, not a whole sequence, so a valid character right after the bad byte
            // survives.
            ++i;
            continue;
        }
        if (out.size() + len > max_bytes)
            break;
        out.append(s + i, len);
        i += len;
    }
    return out;
}

bool kv_utf8_valid(const char *s)
{
    if (!s)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t n = strlen(s), i = 0;
    while (i < n) {
        size_t len = utf8_seq_len(p + i, n - i);
        if (!len)
            return false;
        i += len;
    }
    return true;
}

static const size_t kDbusMaxName = 255;

static bool is_alpha_(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Dot-separated elements, at least two; `dash` allows '-', `digit_first`
// allows an element to start with a digit.
static bool dotted_valid(const char *s, bool dash, bool digit_first)
{
    size_t n = strlen(s);
    if (n == 0 || n > kDbusMaxName)
        return false;
    int elements = 0;
    size_t elen = 0;
    // Runs up to and including the terminator, so the last element is closed by the same branch as
    // the others and "a." fails on its empty tail.
    for (size_t i = 0; i <= n; ++i) {
        char c = s[i];
        if (c == '.' || c == '\0') {
            if (elen == 0)
                return false;
            ++elements;
            elen = 0;
            continue;
        }
        bool ok = is_alpha_(c) || is_digit(c) || (dash && c == '-');
        if (!ok)
            return false;
        if (elen == 0 && is_digit(c) && !digit_first)
            return false;
        ++elen;
    }
    return elements >= 2;
}

bool kv_dbus_name_valid(const char *name)
{
    if (!name)
        return false;
    // The colon is skipped, and elements may then start with a digit, as in ":1.5".
    if (name[0] == ':')
        return dotted_valid(name + 1, true, true);
    return dotted_valid(name, true, false);
}

bool kv_dbus_interface_valid(const char *iface)
{
    return iface && dotted_valid(iface, false, false);
}

bool kv_dbus_member_valid(const char *m)
{
    if (!m || !*m || strlen(m) > kDbusMaxName || is_digit(m[0]))
        return false;
    for (const char *p = m; *p; ++p)
        if (!is_alpha_(*p) && !is_digit(*p))
            return false;
    return true;
}

bool kv_dbus_path_valid(const char *path)
{
    if (!path || path[0] != '/')
        return false;
    if (path[1] == '\0')
        return true;
    size_t elen = 0;
    for (const char *p = path + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            // Refuses "//" and a trailing slash; the lone "/" was accepted above.
            if (elen == 0)
                return false;
            if (*p == '\0')
                return true;
            elen = 0;
            continue;
        }
        if (!is_alpha_(*p) && !is_digit(*p))
            return false;
        ++elen;
    }
}
