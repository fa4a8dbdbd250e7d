// Line reader shared by the launcher, the registration tool and the CGI pages.
#pragma once
#include <cstdio>

// Reads one line of at most num - 1 bytes into buf and strips its newline.
// Returns NULL at end of file or on a read error; a last line without a
// newline still counts.  When the line did not fit and `ignore` is set, the
// rest of it (through its newline) is read and dropped; otherwise the next
// call returns it.
char *gear_fgets(char *buf, int num, FILE *fp, int ignore);
