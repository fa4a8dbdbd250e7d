// Crash-safe rewrite of a whole file.
#pragma once
#include <string>
#include <sys/types.h>

// Writes data to a temporary file in the target's folder, syncs it and
// renames it over path: readers see the old or the new content, never a
// missing or half-written file.  False (errno set, target untouched) on error.
bool kv_atomic_write(const std::string &path, const std::string &data, mode_t mode = 0644);

// Reads a whole file; false when it cannot be opened or read.
bool kv_read_file(const std::string &path, std::string *out);
