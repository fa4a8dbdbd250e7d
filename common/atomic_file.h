// Crash-safe rewrite of a whole file, the temporary files it leaves behind
// when a writer dies, and a lock shared by the writers of one file.
#pragma once
#include <string>
#include <sys/types.h>

// Writes data to a temporary file in the target's folder, syncs it and
// renames it over path: readers see the old or the new content, never a
// missing or half-written file.  False (errno set, target untouched) on error.
bool kv_atomic_write(const std::string &path, const std::string &data, mode_t mode = 0644);

// Reads a whole file; false when it cannot be opened or read.
bool kv_read_file(const std::string &path, std::string *out);

// ---- temporary files ----
// Every temporary file of a rewrite lives in the target's folder under the
// name ".kvtmp-<pid>-<unique>[.<ext>]": recognisable, owned by the process
// <pid>, and neutral (only letters, digits, '.', '-'), so programs that read
// templates in file names (magick) take it literally.  A writer killed
// before its rename leaves one behind; the next writer into that folder
// removes the files whose owner is gone.
constexpr const char KV_TEMP_PREFIX[] = ".kvtmp-";

// A new unused temporary name in `dir` ("" or a folder, with or without a
// trailing '/') ending in "." + ext when ext is not empty (magick picks the
// output format from it).  ext is dropped unless it is letters and digits.
std::string kv_temp_name(const std::string &dir, const std::string &ext = "");
// Creates a temporary file (O_EXCL, mode 0600, close-on-exec) in `dir`;
// *path gets its name.  The descriptor, or -1 (errno set).
int kv_temp_create(const std::string &dir, std::string *path, const std::string &ext = "");
// The pid that owns a temporary file name (its last path component), or -1
// when the name is not one of ours.
pid_t kv_temp_owner(const std::string &name);
// Removes the temporary files of `dir` whose owner process no longer runs.
// Done once per folder and process (later calls return at once); the
// files of this process are never touched.  Number removed.
int kv_temp_clean_stale(const std::string &dir);
// The magick setting ("-define" value) that makes it take an output name
// literally (no "%d" scene templates); placed before the output.
constexpr const char KV_MAGICK_LITERAL_NAMES[] = "filename:literal=true";
// True when the last component of path holds only letters, digits and
// ".-_+,=" (nothing magick reads as a template or a frame).
bool kv_name_is_neutral(const std::string &path);
// For an existing file whose name is not neutral: a hard link to it under a
// temporary name beside it, for a program that must read it literally
// (magick reads "[1]" and the like in input names too).  "" when the name is
// neutral or no link can be made; the caller removes the link.
std::string kv_neutral_link(const std::string &path);
// The folder part of a path ("" for a bare name, else up to and with the
// last '/').
std::string kv_dir_of(const std::string &path);

// ---- lock shared by the writers of one file ----
// An exclusive flock on a lock file (created when missing, never removed),
// held for the object's life.  Readers that only read need no lock: writes
// replace the file by rename.
class KvFileLock {
public:
    explicit KvFileLock(const std::string &lock_path);
    ~KvFileLock();
    KvFileLock(const KvFileLock &) = delete;
    KvFileLock &operator=(const KvFileLock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
