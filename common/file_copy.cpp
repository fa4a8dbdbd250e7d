/*
 * Copies regular files itself and leaves everything else to /bin/cp. kv_copy_preserving settles
 * the real target, fills a temporary file beside it, puts owner, mode and times on that file and
 * renames it into place. kv_copy_is_current can later compare just size and modification time,
 * because the copy carries its source's time to the nanosecond. Both resolve a folder destination
 * through copy_target, so they judge the same file.
 */
#include "common/file_copy.h"

#include "common/proc.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCp[] = "/bin/cp";

int run_cp(const std::string &src, const std::string &dst)
{
    return kv_run_argv({kCp, "-a", src, dst}, nullptr, -1, true);
}

// The pid separates processes and the counter separates calls within one; "d/a.txt" becomes
// something like "d/.kvcp-12-0-a.txt". Staying in the target's folder keeps the final rename
// within one file system.
std::string temp_beside(const std::string &target)
{
    static std::atomic<unsigned> counter{0};
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + ".kvcp-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + base;
}

bool copy_data(int in, int out, off_t size)
{
    off_t done = 0;
    while (done < size) {
        // With a null offset sendfile advances the file position of in, which lets kv_copy_fd
        // below carry on exactly where this loop stops.
        ssize_t n = sendfile(out, in, nullptr, (size_t)(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;  // the source shrank meanwhile
        done += n;
    }
    // The source may have grown meanwhile: copy to its end, as cp does.
    return kv_copy_fd(in, out);
}

// dst, or the file of src's name inside dst when dst is a folder.
std::string copy_target(const std::string &src, const std::string &dst)
{
    struct stat ds;
    // stat follows symbolic links, so a link to a folder also counts as a folder.
    if (stat(dst.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode))
        return dst;
    size_t slash = src.rfind('/');
    return dst + (dst.back() == '/' ? "" : "/") +
           (slash == std::string::npos ? src : src.substr(slash + 1));
}

}  // namespace

bool kv_copy_is_current(const std::string &src, const std::string &dst)
{
    if (src.empty() || dst.empty())
        return false;
    struct stat ss, ds;
    // lstat does not follow links, so a symbolic link is never reported as current and is handed
    // on to be copied again.
    if (lstat(src.c_str(), &ss) != 0 || !S_ISREG(ss.st_mode))
        return false;
    if (lstat(copy_target(src, dst).c_str(), &ds) != 0 || !S_ISREG(ds.st_mode))
        return false;
    return ds.st_size == ss.st_size && ds.st_mtim.tv_sec == ss.st_mtim.tv_sec &&
           ds.st_mtim.tv_nsec == ss.st_mtim.tv_nsec;
}

int kv_copy_preserving_if_changed(const std::string &src, const std::string &dst)
{
    return kv_copy_is_current(src, dst) ? 0 : kv_copy_preserving(src, dst);
}

bool kv_copy_fd(int in, int out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t off = 0; off < n;) {
            // A short write continues from off: if 4096 of 65536 bytes were taken, the next write
            // starts at buf + 4096.
            ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            off += w;
        }
    }
}

int kv_copy_preserving(const std::string &src, const std::string &dst)
{
    struct stat ss;
    if (src.empty() || dst.empty())
        return 1;
    if (lstat(src.c_str(), &ss) != 0)
        return 1;  // cp has nothing to copy either
    if (!S_ISREG(ss.st_mode))
        return run_cp(src, dst);
    std::string target = copy_target(src, dst);
    struct stat ds;
    if (lstat(target.c_str(), &ds) == 0) {
        if (!S_ISREG(ds.st_mode))
            return run_cp(src, dst);
        if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino)
            return run_cp(src, dst);  // cp reports the same file
    }

    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 1;
    std::string tmp = temp_beside(target);
    // Mode 0600 keeps the content private until the source's mode is applied, and O_EXCL refuses a
    // name already in use.
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return 1;
    }
    bool ok = copy_data(in, out, ss.st_size);
    close(in);
    if (ok) {
        // The owner is changed before the mode, because a change of owner can clear the
        // set-user-ID and set-group-ID bits.
        if (fchown(out, ss.st_uid, ss.st_gid) != 0) {
            // Like cp -a: a user who cannot give the file away keeps it.
        }
        const struct timespec times[2] = {ss.st_atim, ss.st_mtim};
        // The mask drops the file type bits, so 0100644 becomes 0644. The times come after all the
        // writing, since a write would move the modification time again.
        ok = fchmod(out, ss.st_mode & 07777) == 0 && futimens(out, times) == 0;
    }
    // close can report a write error that was held back, so it is checked before the target is
    // replaced.
    if (close(out) != 0)
        ok = false;
    if (ok && rename(tmp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(tmp.c_str());
        return 1;
    }
    return 0;
}
