// String search shared by kvwm and kvtask.
#pragma once
#include <string>

// Case-insensitive (ASCII letters) search for the first occurrence of sub in
// str.  NULL when sub is empty or absent, or either argument is NULL.
char *strstri(const char *str, const char *sub);

// The last blank-separated word of a line ("" when it has none); trailing
// blanks, tabs and carriage returns are ignored.
std::string kv_last_word(const char *line);
