// Program entry of every settings page: capture and parse the request, then
// hand over to the page's cgiMain with the process's own arguments.  Kept in
// its own object so that programs with their own `main` can link the parser.
#include <cstdio>

#include "kvcgi.h"

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // No settings page takes an upload: file parts are dropped unread.
    cgiUploadMax = 0;
    if (cgiInit(stdin, stdout) != cgiParseSuccess) {
        // Nothing parsed is kept, nothing is written: exit status 255.
        return -1;
    }
    int result = cgiMain(argc, argv);
    cgiFreeResources();
    return result;
}
