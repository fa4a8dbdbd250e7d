/*
 * Replaces whole files by writing a temporary one beside the target and renaming it, and manages
 * the names, ownership and clean-up of those temporaries. kv_atomic_write gets its descriptor from
 * kv_temp_create, which first sweeps the folder for files of dead processes and then tries names
 * from kv_temp_name until an exclusive open succeeds. The pid put into each name is what
 * kv_temp_owner parses later to decide whether a file may go. KvFileLock stands apart from this
 * path: kv_atomic_write takes no lock, so writers that read, change and rewrite one file must hold
 * it themselves.
 */
#include "common/atomic_file.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTempCreateTries = 16;

bool all_alnum(const std::string &s)
{
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// Eight letters and digits that differ between calls.
std::string unique_part()
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[8] = {0};
    // With GRND_NONBLOCK the call fails instead of waiting when the kernel's random pool is not
    // ready; the clock and the counter then fill the bytes.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        unsigned long long v = (unsigned long long)time(nullptr) * 2654435761u + counter.load();
        memcpy(bytes, &v, sizeof bytes);
    }
    // The post-increment gives each call in this process its own n, whose bytes are mixed in
    // below. For example, a random byte 37 with n = 1 gives 37 ^ 1 = 36, and 36 % 36 = 0 picks
    // '0'.
    unsigned n = counter++;
    std::string out;
    for (size_t i = 0; i < sizeof bytes; i++)
        out += kDigits[(bytes[i] ^ (n >> (i % 4) * 8)) % 36];
    return out;
}

}  // namespace

std::string kv_dir_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool kv_name_is_neutral(const std::string &path)
{
    for (size_t i = kv_dir_of(path).size(); i < path.size(); i++) {
        unsigned char c = (unsigned char)path[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              strchr(".-_+,=", c)))
            return false;
    }
    return true;
}

// The link shares the file's data, so nothing is copied, and it lies in the same folder because a
// hard link cannot cross file systems. "a/pic[1].png" gets a name like
// "a/.kvtmp-<pid>-<unique>.png". As the name carries our pid, a later sweep can remove the link if
// this process dies first.
std::string kv_neutral_link(const std::string &path)
{
    if (kv_name_is_neutral(path))
        return "";
    const std::string base = path.substr(kv_dir_of(path).size());
    const size_t dot = base.rfind('.');
    std::string name =
        kv_temp_name(kv_dir_of(path), dot == std::string::npos ? "" : base.substr(dot + 1));
    return link(path.c_str(), name.c_str()) == 0 ? name : "";
}

// Only composes a name and reserves nothing on disk; kv_temp_create relies on O_EXCL to claim it.
std::string kv_temp_name(const std::string &dir, const std::string &ext)
{
    std::string d = dir;
    if (!d.empty() && d.back() != '/')
        d += '/';
    std::string name = d + KV_TEMP_PREFIX + std::to_string(getpid()) + "-" + unique_part();
    if (!ext.empty() && all_alnum(ext))
        name += "." + ext;
    return name;
}

int kv_temp_create(const std::string &dir, std::string *path, const std::string &ext)
{
    kv_temp_clean_stale(dir);
    for (int i = 0; i < kTempCreateTries; i++) {
        std::string name = kv_temp_name(dir, ext);
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *path = name;
            return fd;
        }
        // Only a name collision is worth another try. A missing folder or a lack of permission
        // would fail the same way for each name.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

pid_t kv_temp_owner(const std::string &name)
{
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    const size_t n = strlen(KV_TEMP_PREFIX);
    if (base.compare(0, n, KV_TEMP_PREFIX) != 0)
        return -1;
    long long pid = 0;
    size_t i = n;
    // The bound on pid stops the loop soon after the value leaves the 31-bit range, so a long run
    // of digits cannot overflow the long long. ".kvtmp-123-ab" yields 123, while ".kvtmp--ab" has
    // no digits and yields -1.
    for (; i < base.size() && base[i] >= '0' && base[i] <= '9' && pid < (1LL << 31); i++)
        pid = pid * 10 + (base[i] - '0');
    if (i == n || i >= base.size() || base[i] != '-' || pid <= 0 || pid >= (1LL << 31))
        return -1;
    return (pid_t)pid;
}

int kv_temp_clean_stale(const std::string &dir)
{
    static std::mutex mu;
    static std::set<std::string> cleaned;
    std::string d = dir.empty() ? "./" : dir;
    if (d.back() != '/')
        d += '/';
    {
        std::lock_guard<std::mutex> guard(mu);
        // The folder is marked before the scan, so a second thread returns at once instead of
        // sweeping too. The key is the path as spelled: "a" and "a/" count as one folder, "a" and
        // "./a" as two.
        if (!cleaned.insert(d).second)
            return 0;
    }
    DIR *dp = opendir(d.c_str());
    if (!dp)
        return 0;
    // Names are collected first and unlinked after closedir, so the folder does not change while
    // it is being read.
    std::vector<std::string> stale;
    const pid_t self = getpid();
    while (dirent *e = readdir(dp)) {
        pid_t owner = kv_temp_owner(e->d_name);
        if (owner <= 0 || owner == self)
            continue;
        // Signal 0 only tests for existence. EPERM means that the process runs under another user,
        // so its file stays.
        if (kill(owner, 0) == 0 || errno == EPERM)
            continue;
        stale.push_back(e->d_name);
    }
    closedir(dp);
    int removed = 0;
    for (const std::string &name : stale)
        if (unlink((d + name).c_str()) == 0)
            removed++;
    return removed;
}

KvFileLock::KvFileLock(const std::string &lock_path)
{
    fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return;
    // Blocks until the other holder lets go. A signal only restarts the wait; another error leaves
    // fd_ at -1, so callers must check held() after construction.
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
}

KvFileLock::~KvFileLock()
{
    if (fd_ >= 0)
        close(fd_);  // releases the lock
}

bool kv_atomic_write(const std::string &path, const std::string &data, mode_t mode)
{
    std::string tmp;
    int fd = kv_temp_create(kv_dir_of(path), &tmp);
    if (fd < 0)
        return false;
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    bool ok = true;
    size_t off = 0;
    while (ok && off < data.size()) {
        // A write may take only part of the data; off then moves on by that part and the loop
        // sends the rest.
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else {
            off += (size_t)n;
        }
    }
    // The file was created with 0600. Setting the mode before the rename means path never shows
    // the wrong one, and fchmod is not subject to the umask.
    if (ok && fchmod(fd, mode) != 0)
        ok = false;
    // The data must reach the disk before the rename, or a crash could leave path naming an
    // incomplete file.
    if (ok && fsync(fd) != 0)
        ok = false;
    // close and unlink may overwrite errno, so the first failure is kept and restored at the end.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(name.data());
        errno = saved;
    }
    return ok;
}

bool kv_read_file(const std::string &path, std::string *out)
{
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    std::string data;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        data.append(buf, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart. *out is replaced
    // only after a complete read.
    bool ok = !ferror(fp);
    fclose(fp);
    if (ok && out)
        *out = std::move(data);
    return ok;
}
