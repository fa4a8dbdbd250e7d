// Copying a file the way "cp -a" does, without starting cp for the common
// case of a regular file.
#pragma once
#include <string>

// Copies `src` to `dst` keeping mode, owner (when allowed) and access and
// modification times; `dst` may name an existing folder, which then
// receives the file under its own name.  The new content appears at once
// (written beside the target and renamed over it).  Anything that is not a
// plain regular-file copy (a symbolic link, a folder, a special file, a
// target that is not a regular file) is handed to "/bin/cp -a".
// Returns 0 on success, non-zero like cp on failure.
int kv_copy_preserving(const std::string &src, const std::string &dst);

// True when the copy `dst` of `src` (a file of that name inside `dst` when
// `dst` is a folder) is a regular file with the size and modification time
// of the regular file `src`: what kv_copy_preserving made, unchanged since,
// so that copying again would change nothing.
bool kv_copy_is_current(const std::string &src, const std::string &dst);

// kv_copy_preserving, skipped (returning 0) when kv_copy_is_current.
int kv_copy_preserving_if_changed(const std::string &src, const std::string &dst);

// Copies what is left to read of `in` to `out` until the end of `in`,
// going on after an interrupted call and a short write.  Returns false
// on a read or write error.
bool kv_copy_fd(int in, int out);
