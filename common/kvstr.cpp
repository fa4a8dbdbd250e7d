/*
 * Holds stateless string helpers: a case-blind search, the last word of a line, and the handling
 * of bytes that would split a line. kv_breaks_line is the one rule behind both kv_has_line_break
 * and kv_one_line, so text that has passed through the second always passes the first.
 */
#include "common/kvstr.h"
#include <cstring>

static inline char lower_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

char *strstri(const char *str, const char *sub)
{
    if (!str || !sub || !*sub)
        return nullptr;
    for (const char *p = str; *p; ++p) {
        const char *a = p, *b = sub;
        while (*a && *b && lower_ascii(*a) == lower_ascii(*b)) {
            ++a;
            ++b;
        }
        if (!*b)
            return const_cast<char *>(p);
    }
    return nullptr;
}

std::string kv_last_word(const char *line)
{
    std::string s(line ? line : "");
    size_t end = s.find_last_not_of(" \t\r");
    if (end == std::string::npos)
        return "";
    // For "ab cd \r" end is 4 and the blank found is at 2, so the word starts at 3 and "cd" is
    // returned.
    size_t start = s.find_last_of(" \t", end);
    start = (start == std::string::npos) ? 0 : start + 1;
    return s.substr(start, end - start + 1);
}

bool kv_breaks_line(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

bool kv_has_line_break(const std::string &s)
{
    for (unsigned char c : s)
        if (kv_breaks_line(c))
            return true;
    return false;
}

std::string kv_one_line(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        if (!kv_breaks_line(c)) {
            out += (char)c;
            continue;
        }
        // Skipping the '\r' of a pair makes "a\r\nb" into "a b" with one blank.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        out += ' ';
    }
    return out;
}
