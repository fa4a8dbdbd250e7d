/*
 * Turns whether two flag files can be opened into the j_debug and j_trace switches, and shortens
 * source paths for the trace lines printed by the header's macros.
 */
#include "common/debug.h"
#include <cstring>

int j_debug = 0;
int j_trace = 0;

static int flag_present(const char *path)
{
    if (!path)
        return 0;
    FILE *fp = fopen(path, "r");
    if (!fp)
        return 0;
    fclose(fp);
    return 1;
}

void kv_debug_init(const char *debug_flag_path, const char *trace_flag_path)
{
    j_debug = flag_present(debug_flag_path);
    j_trace = flag_present(trace_flag_path);
}

const char *kv_source_name(const char *path)
{
    const char *slash = path ? strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path;
}
