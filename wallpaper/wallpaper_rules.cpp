/*
 * Builds the JSON replies, judges picture names, and opens and replaces pictures for the wallpaper
 * programs. Replacing a current picture copies the source into a temporary file of the same
 * folder, renames it into place and then deletes the other entries with the current prefix. The
 * openers work from directory descriptors and refuse symbolic links, reporting failure through
 * errno. Nothing is kept between calls, so each function depends only on its arguments and the
 * file system.
 */
#include "wallpaper/wallpaper_rules.h"

#include "common/atomic_file.h"
#include "common/file_copy.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kSupportImgType[] = {"jpg", "jpeg", "png"};  // g_pszSupportImgType
// Has no ".jpeg", although uploads may use it: a current picture named "WallPaper.jpeg" is not
// taken.
const char *const kCurrentExt[] = {".jpg", ".png"};            // looked for by download
constexpr mode_t kPictureMode = 0644;

// The attribute lets the compiler check arguments against the format text.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *text = nullptr;
    int n = vasprintf(&text, fmt, ap);
    va_end(ap);
    // After a failed vasprintf the text pointer is undefined, so it is neither read nor freed.
    if (n < 0)
        return "";
    std::string s(text, static_cast<size_t>(n));
    free(text);
    return s;
}

}  // namespace

std::string wp_reply_success()
{
    return "{ \"success\": true }\n";
}

std::string wp_reply_error(int code, const char *msg)
{
    // The message is inserted unescaped, so it must contain no quote, backslash or control
    // character.
    return format("{ \"success\": false, \"error_code\": %d, \"error_msg\": \"%s\" }\n", code, msg);
}

std::string wp_reply_bare(int code)
{
    return format("{ \"success\": false, \"error_code\": %d }\n", code);
}

std::string wp_reply_session_error(int rc)
{
    // For rc -13 the text reads "Permission denied (-13)": strerror needs the positive number, the
    // reply keeps the sign.
    return format("{ \"success\": false, \"error_code\": %d, \"error_msg\": \"%s (%d)\" }\n",
                  KV_WP_SESSION_ERROR, strerror(abs(rc)), rc);
}

const char *wp_header_lines()
{
    return "HTTP/1.1 200 OK\nContent-type: text/html; charset=\"UTF-8\"\n\n";
}

std::string wp_extension(const std::string &name)
{
    size_t dot = name.rfind('.');
    // "a.b.PNG" gives "PNG"; a name ending in a dot gives "", just like one without a dot.
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

bool wp_extension_supported(const std::string &ext)
{
    for (const char *t : kSupportImgType)
        if (strcasecmp(ext.c_str(), t) == 0)
            return true;
    return false;
}

bool wp_collection_name_ok(const std::string &name)
{
    const size_t n = strlen(KV_COLLECTION_PREFIX);
    // The size test guards the look at name[n]. Only the first character after the prefix must be
    // a digit, so "WallPaper_7x.png" passes and "WallPaper_x7.png" does not.
    return name.compare(0, n, KV_COLLECTION_PREFIX) == 0 && name.size() > n && name[n] >= '0' &&
           name[n] <= '9' && name.find('/') == std::string::npos;
}

bool wp_plain_name(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    // Unsigned matters: as signed char, UTF-8 bytes from 0x80 up would be negative and count as
    // control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string wp_find_current(const std::string &folder)
{
    DIR *d = opendir(folder.c_str());
    if (!d)
        return "";
    std::string taken;
    const size_t n = strlen(KV_CURRENT_PREFIX);
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, KV_CURRENT_PREFIX, n) != 0)
            continue;
        // Cannot be null, since the matched prefix itself ends in a dot.
        const char *dot = strrchr(e->d_name, '.');
        for (const char *ext : kCurrentExt)
            if (strcasecmp(dot, ext) == 0)
                taken = e->d_name;
        // The first entry with the prefix decides, even when its extension is refused; later ones
        // are not looked at.
        break;
    }
    closedir(d);
    return taken;
}

// For "/a/b" it opens "/", then "a" inside it, then "b" inside that, holding one descriptor at a
// time. The caller closes the one returned.
int wp_open_real_dir(const std::string &real)
{
    if (real.empty() || real[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t pos = 0;
    while (dir >= 0 && pos < real.size()) {
        // Skips repeated and trailing slashes, so "/a//b/" walks the same two steps as "/a/b".
        while (pos < real.size() && real[pos] == '/')
            pos++;
        if (pos >= real.size())
            break;
        size_t end = real.find('/', pos);
        if (end == std::string::npos)
            end = real.size();
        const std::string part = real.substr(pos, end - pos);
        pos = end;
        if (part == "." || part == "..") {
            close(dir);
            errno = EINVAL;
            return -1;
        }
        int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because fstatat and close below may overwrite errno before the caller
        // sees it.
        int err = errno;
        if (next < 0) {
            // O_PATH with O_NOFOLLOW opens the link itself: ENOTDIR then.
            struct stat st;
            if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                err = ELOOP;
        }
        close(dir);
        // A failed step stores -1 here, which ends the loop and becomes the return value.
        dir = next;
        errno = err;
    }
    return dir;
}

int wp_open_in_dir(int dirfd, const std::string &name)
{
    if (!wp_plain_name(name)) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type can be checked
    // only once the descriptor exists.
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads by the caller should behave normally, so the flag needed only for opening is cleared.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string wp_fd_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool wp_replace_current(const std::string &folder, const std::string &source,
                        const std::string &target_name)
{
    // O_NOFOLLOW covers only the last component; links among the parent folders are still
    // followed.
    int from = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return false;
    bool ok = wp_replace_current(folder, from, target_name);
    close(from);
    return ok;
}

bool wp_replace_current(const std::string &folder, int from, const std::string &target_name)
{
    // The caller may already have read from the descriptor, and the copy must start at the first
    // byte.
    if (lseek(from, 0, SEEK_SET) < 0)
        return false;
    std::string temp;
    // Created in the target folder itself, because rename is atomic only within one file system.
    int to = kv_temp_create(folder, &temp);
    if (to < 0)
        return false;
    // fsync comes before the rename, so the new name does not point at data still unwritten after
    // a crash.
    bool ok = kv_copy_fd(from, to) && fchmod(to, kPictureMode) == 0 && fsync(to) == 0;
    // A late write error can surface at close, so it counts as a failed copy.
    if (close(to) < 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The new picture is in place before the old ones go: whenever this
    // stops, a current picture exists.
    if (rename(temp.c_str(), (folder + "/" + target_name).c_str()) < 0) {
        unlink(temp.c_str());
        return false;
    }
    // Its failures are not reported: the new picture is already in place, so the result stays
    // true.
    wp_remove_other_current(folder, target_name);
    return true;
}

void wp_remove_other_current(const std::string &folder, const std::string &keep)
{
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    const size_t n = strlen(KV_CURRENT_PREFIX);
    // Names are collected first and unlinked after closedir, since deleting while reading a
    // directory may disturb the listing. Collection files such as "WallPaper_3.jpg" do not match
    // the dotted prefix and stay.
    std::vector<std::string> old;
    while (dirent *e = readdir(d))
        if (strncmp(e->d_name, KV_CURRENT_PREFIX, n) == 0 && keep != e->d_name)
            old.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : old)
        unlink((folder + "/" + name).c_str());
}

WpUploadError wp_upload_error(int rc)
{
    // Both signs map alike: 28 and -28 give KV_WP_NO_SPACE. Numbers without a case, 0 included,
    // get the general failure, so call this only after an error.
    switch (abs(rc)) {
    case 1: return {KV_WP_NOT_ALLOWED, "Some operations(like attributes) are not allowed."};
    case 28:
    case 105: return {KV_WP_NO_SPACE, "No space in this disk !"};
    case 30: return {KV_WP_READ_ONLY, "A read-only file system."};
    case 153: return {KV_WP_FORBIDDEN, "Operation is not allowed."};
    default: return {KV_WP_UPLOAD_FAILED, "Failed to upload a file"};
    }
}
