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
