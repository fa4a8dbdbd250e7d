// Debug and trace switches, read once at start from flag files.
#pragma once
#include <cstdio>

extern int j_debug;
extern int j_trace;

// Sets j_debug (j_trace) to 1 when the given flag file can be opened for
// reading, else 0.  Either path may be NULL.
void kv_debug_init(const char *debug_flag_path, const char *trace_flag_path);

// Base name of a source path, for trace lines.
const char *kv_source_name(const char *path);

#define KV_TRACE()                                                                                 \
    do {                                                                                           \
        if (j_trace)                                                                               \
            printf("^^^^^^[%s] %s\n", kv_source_name(__FILE__), __func__);                         \
    } while (0)

#define KV_DEBUG(...)                                                                              \
    do {                                                                                           \
        if (j_debug)                                                                               \
            printf(__VA_ARGS__);                                                                   \
    } while (0)

// Debug line that begins with the build stamp "[date|time]:".
#define KV_DEBUG_STAMP(...)                                                                        \
    do {                                                                                           \
        if (j_debug) {                                                                             \
            printf("[%s|%s]:", __DATE__, __TIME__);                                                \
            printf(__VA_ARGS__);                                                                   \
        }                                                                                          \
    } while (0)
