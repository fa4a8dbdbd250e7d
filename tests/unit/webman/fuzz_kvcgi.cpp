// libFuzzer target: the request parser (query strings, form and multipart
// POST bodies) and the capture-file reader, followed by every getter on the
// names found.  First input byte: mode; the rest is the request.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kvtask/webman/kvcgi.h"

namespace {

// Results are mostly ignored: the aim is to run the getters on hostile values and let a crash or a
// sanitizer report. Names come from the parsed request, so the lookups reach real entries.
void exerciseGetters()
{
    char **names = nullptr;
    if (cgiFormEntries(&names) != cgiFormSuccess)
        return;
    static const char *const kChoices[] = {"a", "b", ""};
    for (char **p = names; *p; p++) {
        // Kept small so that longer values take the truncating paths. The call with size 1 leaves
        // room for the terminator alone.
        char buf[16];
        int i, flags[3], invalid;
        double d;
        cgiFormString(*p, buf, sizeof buf);
        cgiFormString(*p, buf, 1);
        cgiFormStringNoNewlines(*p, buf, sizeof buf);
        cgiFormStringSpaceNeeded(*p, &i);
        cgiFormInteger(*p, &i, 0);
        cgiFormIntegerBounded(*p, &i, -3, 3, 0);
        cgiFormDouble(*p, &d, 0);
        // The count 3 must match kChoices, and flags needs one slot for each choice.
        cgiFormSelectSingle(*p, kChoices, 3, &i, 0);
        cgiFormSelectMultiple(*p, kChoices, 3, flags, &invalid);
        cgiFormFileName(*p, buf, sizeof buf);
        cgiFormFileContentType(*p, buf, sizeof buf);
        cgiFormFileSize(*p, &i);
        char **all = nullptr;
        // An array is handed over even when the lookup fails, so it is freed on every result but
        // out of memory.
        if (cgiFormStringMultiple(*p, &all) != cgiFormMemory)
            cgiStringArrayFree(all);
        cgiFilePtr f = nullptr;
        if (cgiFormFileOpen(*p, &f) == cgiFormSuccess) {
            int got;
            while (cgiFormFileRead(f, buf, sizeof buf, &got) == cgiFormSuccess) {
            }
            cgiFormFileClose(f);
        }
        cgiHtmlEscape(*p);
    }
    cgiStringArrayFree(names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two bytes steer the run, and what follows may be empty.
    if (size < 2)
        return 0;
    // 0 is a GET query, 1 a URL-encoded form, 2 and 3 are multipart, and 3 also reads the bytes as
    // a capture file.
    const int mode = data[0] % 4;
    // Gives -4 to 3: a byte of 9 leaves 1, so the announced length is 3 below the real one.
    const int lengthSkew = static_cast<int>(data[1] % 8) - 4;  // short and long bodies
    std::string body(reinterpret_cast<const char *>(data + 2), size - 2);
    FILE *out = fopen("/dev/null", "w");

    // The environment outlives one input, so values of the previous run must go.
    unsetenv("CONTENT_TYPE");
    unsetenv("CONTENT_LENGTH");
    unsetenv("QUERY_STRING");
    // Signed, so an empty body with a skew of -4 announces "-4" and not a huge number.
    std::string len = std::to_string(static_cast<long>(body.size()) + lengthSkew);
    if (mode == 0) {
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", body.c_str(), 1);
    } else {
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("CONTENT_LENGTH", len.c_str(), 1);
        setenv("CONTENT_TYPE",
               mode == 1 ? "application/x-www-form-urlencoded"
                         : "multipart/form-data; boundary=XyZ",
               1);
    }
    // The stream reads body in place. Opening one of size zero may fail, and /dev/null then gives
    // the same immediate end.
    FILE *in = fmemopen(body.empty() ? nullptr : &body[0], body.size(), "r");
    if (!in)
        in = fopen("/dev/null", "r");
    if (cgiInit(in, out) == cgiParseSuccess) {
        exerciseGetters();
        if (mode == 3) {
            // The same bytes as a capture file.
            char path[] = "/tmp/webman_fuzz_capture_XXXXXX";
            int fd = mkstemp(path);
            if (fd >= 0) {
                // After a short write the capture is not read, as it would not hold the input's
                // bytes.
                if (write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) &&
                    cgiReadEnvironment(path) == cgiEnvironmentSuccess) {
                    exerciseGetters();
                }
                close(fd);
                unlink(path);
            }
        }
        cgiFreeResources();
    }
    fclose(in);
    fclose(out);
    return 0;
}
