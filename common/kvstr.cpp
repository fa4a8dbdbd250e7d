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
    size_t start = s.find_last_of(" \t", end);
    start = (start == std::string::npos) ? 0 : start + 1;
    return s.substr(start, end - start + 1);
}
