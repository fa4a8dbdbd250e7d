// String helpers shared by kvwm, kvtask and kvregister.
#pragma once
#include <string>

// Case-insensitive (ASCII letters) search for the first occurrence of sub in
// str.  NULL when sub is empty or absent, or either argument is NULL.
char *strstri(const char *str, const char *sub);

// The last blank-separated word of a line ("" when it has none); trailing
// blanks, tabs and carriage returns are ignored.
std::string kv_last_word(const char *line);

// True for a byte that breaks a line or a one-line-per-entry list: the
// control characters below 0x20 other than the tab, and DEL.
bool kv_breaks_line(unsigned char c);

// True when s holds a byte that breaks a line (see kv_breaks_line).
bool kv_has_line_break(const std::string &s);

// s on one line: "\r\n", and every other byte that breaks a line, becomes
// one blank.  Tabs and every byte from 0x80 up are kept, so valid UTF-8
// stays valid.
std::string kv_one_line(const std::string &s);
