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

int strstartswith(const char *str, const char *prefix)
{
    if (!str || !prefix)
        return 0;
    return strncmp(str, prefix, strlen(prefix)) == 0;
}

int strendswith(const char *str, const char *suffix)
{
    if (!str || !suffix)
        return 0;
    size_t ls = strlen(str), lx = strlen(suffix);
    return lx <= ls && memcmp(str + ls - lx, suffix, lx) == 0;
}
