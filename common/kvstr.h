// String search shared by kvwm and kvtask.
#pragma once

// Case-insensitive (ASCII letters) search for the first occurrence of sub in
// str.  NULL when sub is empty or absent, or either argument is NULL.
char *strstri(const char *str, const char *sub);
