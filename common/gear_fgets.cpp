#include "common/gear_fgets.h"
#include <cstring>

char *gear_fgets(char *buf, int num, FILE *fp, int ignore)
{
    if (!buf || num <= 0 || !fp)
        return nullptr;
    if (!fgets(buf, num, fp))
        return nullptr;
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
        buf[len - 1] = '\0';
        return buf;
    }
    // No newline: either the last line of the file or the line did not fit.
    if (ignore && (int)len == num - 1) {
        int c;
        while ((c = fgetc(fp)) != EOF && c != '\n')
            ;
    }
    return buf;
}
