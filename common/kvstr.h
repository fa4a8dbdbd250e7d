// Small string helpers shared by kvwm and kvtask.
#pragma once

// Case-insensitive (ASCII letters) search for the first occurrence of sub in
// str.  NULL when sub is empty or absent, or either argument is NULL.
char *strstri(const char *str, const char *sub);

// 1 when str begins (ends) with the given prefix (suffix), else 0.
int strstartswith(const char *str, const char *prefix);
int strendswith(const char *str, const char *suffix);
