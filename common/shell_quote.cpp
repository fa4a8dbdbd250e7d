/*
 * Wraps a string in single quotes, closing and reopening them around each embedded quote.
 */
#include "common/shell_quote.h"

std::string kv_shell_quote(const std::string &s)
{
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}
