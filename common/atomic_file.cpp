#include "common/atomic_file.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool kv_atomic_write(const std::string &path, const std::string &data, mode_t mode)
{
    std::string tmpl = path + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    bool ok = true;
    size_t off = 0;
    while (ok && off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else {
            off += (size_t)n;
        }
    }
    if (ok && fchmod(fd, mode) != 0)
        ok = false;
    if (ok && fsync(fd) != 0)
        ok = false;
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
    bool ok = !ferror(fp);
    fclose(fp);
    if (ok && out)
        *out = std::move(data);
    return ok;
}
