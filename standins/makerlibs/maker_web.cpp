// Stand-in for the maker's web libraries (see maker_web.h).
#include "standins/makerlibs/maker_web.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/atomic_file.h"
#include "common/proc.h"
#include "common/utf8.h"
#include "kvtask/webman/kvcgi.h"

namespace {

// Answers web requests for a picture tool: it restores logins, identifies and sends pictures,
// resolves share folders, and copies, renames and stores files. Building a request object parses
// the request, and field lookups and the upload receiver then walk the parser's entries.
// Resume_Login turns a session id into a user name through files in the store and leaves that name
// in a process-wide variable, which Resolve_Real_Dir needs, so login must come first. Pictures are
// identified by header contents through one shared function, not by file name. Failures come back
// mostly as negative errno values.
constexpr size_t kUserMax = 32;
constexpr size_t kStoreFileMax = 64 * 1024;
constexpr size_t kUploadNameMax = 200;  // bytes of a stored upload's name
constexpr size_t kUploadExtMax = 16;    // an extension longer than this is kept in the stem
constexpr int kUploadNameTries = 100;   // "<stem>_<k>.<ext>" for k below this
constexpr int kStampTries = 1000;
constexpr int kScaleTimeoutMs = 60000;
constexpr size_t kCookieMax = 128;
constexpr const char kUploadFallbackName[] = "upload";
constexpr const char kCollectionPrefix[] = "WallPaper_";
constexpr mode_t kIniMode = 0644;
constexpr mode_t kUploadMode = 0644;

// Process-wide, so a change made through Maker_Use_Session_Store affects later session and share
// lookups alike.
std::string g_store = KV_WEBSESSION_STORE;
std::string g_session_user;  // the user of the session restored by this process

// The kind numbers must match what image_kind_of_fd returns. The format names the same type as
// content_type, so one header fits both an original and its scaled copy.
struct ImageKind {
    int kind;
    const char *content_type;
    const char *format;  // ImageMagick's name, for scaled output
};
const ImageKind kKinds[] = {
    {1, "image/jpeg", "jpg"},
    {2, "image/png", "png"},
    {3, "image/gif", "gif"},
    {4, "image/bmp", "bmp"},
};

// Accepts an entry that belongs to root or the effective user and that group and others cannot
// write: root's 0644 passes, 0664 does not.
bool safe_owner(const struct stat &st)
{
    return (st.st_uid == 0 || st.st_uid == geteuid()) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// 0 when path is a real folder with a safe owner and mode, else -errno.
int check_store_dir(const std::string &path)
{
    struct stat st;
    // lstat, not stat: a symlink in place of the folder must fail the directory test below instead
    // of being followed.
    if (lstat(path.c_str(), &st) < 0)
        return -errno;
    if (!S_ISDIR(st.st_mode))
        return -ENOTDIR;
    return safe_owner(st) ? 0 : -EACCES;
}

// Reads a file of the store: 0, or -errno (-ENOENT when missing).
int read_store_file(const std::string &sub, const std::string &name, std::string *out)
{
    // Both folder levels are checked before the file, because write access to either one would be
    // enough to swap what lies beneath it.
    int rc = check_store_dir(g_store);
    if (rc == 0)
        rc = check_store_dir(g_store + "/" + sub);
    if (rc < 0)
        return rc;
    // A symlink at the last component makes open fail with ELOOP. It is reported as -EACCES, which
    // keeps it apart from the -ENOENT that Resume_Login reads as a lost session.
    int fd = open((g_store + "/" + sub + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? -EACCES : -errno;
    struct stat st;
    // Checked on the open descriptor, so the file that was examined is the one that gets read. A
    // size of 65536 bytes passes, 65537 does not.
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || !safe_owner(st) ||
        static_cast<size_t>(st.st_size) > kStoreFileMax) {
        close(fd);
        return -EACCES;
    }
    out->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out->append(buf, static_cast<size_t>(n));
    // The error is taken before close, which could overwrite errno.
    int err = n < 0 ? -errno : 0;
    close(fd);
    return err;
}

// Splits at newlines and drops one carriage return per line: "a\r\n\nb" gives "a", "" and "b".
// Blank lines are kept, a final newline adds no extra line, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The id becomes a file name under the sessions folder. Allowing just letters and digits rules out
// slashes and dots, so it cannot lead elsewhere.
bool session_id_ok(const std::string &sid)
{
    if (sid.size() < KV_SESSION_ID_MIN || sid.size() > KV_SESSION_ID_MAX)
        return false;
    for (unsigned char c : sid)
        if (!isalnum(c))
            return false;
    return true;
}

// The name becomes a file name under the shares folder. It must start with a letter or digit,
// which refuses ".." and "-x" while still allowing "a.b-c".
bool user_name_ok(const std::string &user)
{
    if (user.empty() || user.size() > kUserMax || !isalnum(static_cast<unsigned char>(user[0])))
        return false;
    for (unsigned char c : user)
        if (!isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// The user's share folders (the home share first); -errno on failure.
int user_shares(const std::string &user, std::vector<std::string> *shares)
{
    if (!user_name_ok(user))
        return -EINVAL;
    std::string text;
    int rc = read_store_file("shares", user, &text);
    if (rc < 0)
        return rc;
    shares->clear();
    // Lines that are not absolute paths, blank ones included, are skipped without an error.
    for (const std::string &line : lines_of(text))
        if (!line.empty() && line[0] == '/')
            shares->push_back(line);
    // An empty list counts as a failure, so callers may use the first element after a 0 without
    // testing.
    return shares->empty() ? -ENOENT : 0;
}

// ---- picture headers ------------------------------------------------------
// A file is a picture when its header decodes as one of the kinds: the
// signature and the first structures that give the picture's size and pixel
// format, each field checked against what the format allows.

constexpr int kJpegMarkerSteps = 256;  // segments walked before a frame header

// Reads exactly n bytes or fails, so a file too short for a header is refused. pread leaves the
// file offset alone: the header checks can run one after another, and a later plain read still
// starts at byte 0.
bool read_at(int fd, off_t at, unsigned char *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// Widened before shifting, because a top byte of 0x80 or more would not fit a signed int. Bytes 00
// 00 00 0D give 13.
uint32_t be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const unsigned char *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
// Lowest byte first, as BMP stores it: 28 00 00 00 gives 40.
uint32_t le32(const unsigned char *p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
uint16_t le16(const unsigned char *p)
{
    return uint16_t((p[1] << 8) | p[0]);
}

// Bitwise CRC-32 in its reflected form, as PNG uses it. No lookup table is needed because the sole
// input is 17 bytes long.
uint32_t crc32_of(const unsigned char *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Signature, then the IHDR chunk: length 13, size, a bit depth allowed for
// the colour type, methods 0, interlace 0 or 1, and a matching CRC.
bool png_header_ok(int fd)
{
    // 33 bytes are the 8-byte signature, 4 of chunk length, 4 of chunk type, 13 of data and 4 of
    // CRC.
    unsigned char h[33];
    if (!read_at(fd, 0, h, sizeof h) || memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    if (be32(h + 8) != 13 || memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t w = be32(h + 16), ht = be32(h + 20);
    // PNG limits both sides to 2^31 - 1, so a set top bit means a broken header.
    if (w == 0 || ht == 0 || w > 0x7FFFFFFFu || ht > 0x7FFFFFFFu)
        return false;
    const unsigned depth = h[24], colour = h[25];
    bool depth_ok;
    switch (colour) {
    case 0: depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: depth_ok = depth == 8 || depth == 16; break;
    default: depth_ok = false;
    }
    // The CRC covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from offset
    // 12, compared with the value stored at offset 29.
    return depth_ok && h[26] == 0 && h[27] == 0 && h[28] <= 1 &&
           crc32_of(h + 12, 17) == be32(h + 29);
}

// SOI, then marker segments up to a frame header (SOF0..SOF15 but DHT, JPG
// and DAC) with precision 8 or 12, a non-zero size and 1 to 4 components,
// its length matching them.  Scan data or the end before a frame: none.
bool jpeg_header_ok(int fd)
{
    unsigned char h[4];
    if (!read_at(fd, 0, h, 2) || h[0] != 0xFF || h[1] != 0xD8)
        return false;
    off_t at = 2;
    // The step limit bounds the work on a file made of endless small segments or fill bytes, since
    // a fill byte costs a step too.
    for (int step = 0; step < kJpegMarkerSteps; step++) {
        if (!read_at(fd, at, h, 2) || h[0] != 0xFF)
            return false;
        unsigned marker = h[1];
        if (marker == 0xFF) {  // fill byte
            // Moves by one byte, not two, because the second 0xFF may itself begin the marker, as
            // in FF FF C0.
            at++;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00)
            return false;
        if (!read_at(fd, at + 2, h + 2, 2))
            return false;
        const unsigned len = be16(h + 2);
        // The length field counts its own two bytes, so a smaller value cannot be genuine.
        if (len < 2)
            return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            unsigned char f[6];
            if (!read_at(fd, at + 4, f, sizeof f))
                return false;
            const unsigned precision = f[0], height = be16(f + 1), width = be16(f + 3),
                           comps = f[5];
            // A frame segment holds 2 length bytes, 6 fixed bytes and 3 for each component, so
            // three components need a length of 17.
            return (precision == 8 || precision == 12) && height > 0 && width > 0 && comps >= 1 &&
                   comps <= 4 && len == 8 + 3 * comps;
        }
        // The two marker bytes are not part of the length: a segment at offset 2 with length 16
        // puts the next marker at offset 20.
        at += 2 + static_cast<off_t>(len);
    }
    return false;
}

// Signature, a non-zero logical screen size, the global colour table when
// flagged, then an image descriptor, an extension or the trailer.
bool gif_header_ok(int fd)
{
    unsigned char h[13];
    if (!read_at(fd, 0, h, sizeof h) ||
        (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0))
        return false;
    if (le16(h + 6) == 0 || le16(h + 8) == 0)
        return false;
    off_t at = sizeof h;
    // The low three bits n stand for 2^(n+1) colours of 3 bytes. With n = 7 that is 768 bytes, so
    // the next block is looked for at offset 781.
    if (h[10] & 0x80)
        at += 3 * (2 << (h[10] & 0x07));
    unsigned char next;
    if (!read_at(fd, at, &next, 1))
        return false;
    return next == 0x2C || next == 0x21 || next == 0x3B;
}

// File header and an information header of a known size: one plane, a bit
// count and compression that go together, a non-zero size and the pixels
// starting after the headers, inside the file.
bool bmp_header_ok(int fd)
{
    unsigned char h[30];
    struct stat st;
    // 18 bytes cover the 14-byte file header and the size field of the information header, which
    // decides the layout of what follows.
    if (fstat(fd, &st) < 0 || !read_at(fd, 0, h, 18) || h[0] != 'B' || h[1] != 'M')
        return false;
    const uint32_t offset = le32(h + 10), info = le32(h + 14);
    int32_t w, ht;
    unsigned planes, bits, compression = 0;
    // The 12-byte header stores width and height as unsigned 16-bit values and has no compression
    // field, so compression stays 0. The longer headers use signed 32-bit sizes.
    if (info == 12) {
        if (!read_at(fd, 18, h + 18, 8))
            return false;
        w = le16(h + 18);
        ht = le16(h + 20);
        planes = le16(h + 22);
        bits = le16(h + 24);
    } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
        // Fills h to its last byte, 29; the compression field starts at offset 30 and therefore
        // goes into a buffer of its own.
        if (!read_at(fd, 18, h + 18, 12))
            return false;
        unsigned char c[4];
        if (!read_at(fd, 30, c, 4))
            return false;
        w = static_cast<int32_t>(le32(h + 18));
        ht = static_cast<int32_t>(le32(h + 22));
        planes = le16(h + 26);
        bits = le16(h + 28);
        compression = le32(c);
    } else {
        return false;
    }
    // A negative height is valid and means the rows run top to bottom. INT32_MIN is refused
    // because it has no positive counterpart in 32 bits.
    if (w <= 0 || ht == 0 || ht == INT32_MIN || planes != 1)
        return false;
    bool bits_ok;
    switch (compression) {
    case 0:
        bits_ok = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        break;
    case 1: bits_ok = bits == 8; break;  // RLE8
    case 2: bits_ok = bits == 4; break;  // RLE4
    case 3:
    case 6: bits_ok = bits == 16 || bits == 32; break;  // bit fields
    default: bits_ok = false;
    }
    // info is one of a few small values by now, so the sum cannot overflow. With a 40-byte header
    // the pixels must start at offset 54 or later, and before the end of the file.
    return bits_ok && offset >= 14 + info && offset < static_cast<uint64_t>(st.st_size);
}

// Returns a kind number from kKinds, 0 for something that is not a picture, or -errno when the
// descriptor cannot be examined. Callers must tell 0 from a negative value.
int image_kind_of_fd(int fd)
{
    struct stat st;
    if (fstat(fd, &st) < 0)
        return -errno;
    if (!S_ISREG(st.st_mode))
        return 0;
    if (jpeg_header_ok(fd))
        return 1;
    if (png_header_ok(fd))
        return 2;
    if (gif_header_ok(fd))
        return 3;
    if (bmp_header_ok(fd))
        return 4;
    return 0;
}

// Gives null for 0 and for negative errors as well, so a caller can pass the result of
// image_kind_of_fd straight in.
const ImageKind *kind_info(int kind)
{
    for (const ImageKind &k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// Copies everything from `from` to `to`; 0 or -errno.
int copy_fd(int from, int to)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0)
            return 0;
        // write may take less than it was given, so the rest of the block is offered again until
        // it is used up.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return -errno;
            }
            done += w;
        }
    }
}

// The copy comes from malloc: whoever receives it releases it with free. Null means out of memory,
// which callers turn into -ENOMEM.
char *dup_text(const std::string &s)
{
    return strdup(s.c_str());
}

// Strips spaces and tabs at both ends; a line made of nothing else becomes empty.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

void Maker_Use_Session_Store(const char *pszDir)
{
    // Null goes back to the default store. The remembered user is cleared below because that login
    // came from the previous store.
    g_store = pszDir ? pszDir : KV_WEBSESSION_STORE;
    g_session_user.clear();
}

// ---------------------------------------------------------------- request agent

O_WEB_REQUEST::O_WEB_REQUEST(int iCookieSession, int iAcceptFiles)
    : m_cookie_session(iCookieSession), m_accept_files(iAcceptFiles), m_parse_error(0)
{
    // One upload budget per request; an agent that takes no files keeps none.
    cgiUploadMax = iAcceptFiles ? KV_POSTED_FILE_MAX : 0;
    // Parsing happens here, so the upload limit has to be set beforehand.
    cgiParseResultType rc = cgiInit(stdin, stdout);
    // A constructor cannot return a code, so the failure is kept and Resume_Login reports it.
    if (rc == cgiParseMemory)
        m_parse_error = -ENOMEM;
    else if (rc != cgiParseSuccess)
        m_parse_error = -EIO;
}

O_WEB_REQUEST::~O_WEB_REQUEST()
{
    cgiFreeResources();
}

// Both copies of the user name are cleared first, so a failed call leaves nobody logged in. A
// missing, malformed or unknown session gives KV_SESSION_LOST, while parse and store errors keep
// their own codes.
int O_WEB_REQUEST::Resume_Login(int /*iLevel: 0 = any logged-in user*/)
{
    m_user.clear();
    g_session_user.clear();
    if (m_parse_error)
        return m_parse_error;
    std::string sid;
    // A sid field wins over the cookie even when its value is empty or malformed; the cookie is
    // consulted just when the field is absent.
    if (const char *field = Fetch_Field("sid")) {
        sid = field;
    } else if (m_cookie_session) {
        char buf[kCookieMax];
        if (cgiCookieString("sid", buf, sizeof buf) == cgiFormSuccess)
            sid = buf;
    }
    if (!session_id_ok(sid))
        return KV_SESSION_LOST;
    std::string text;
    int rc = read_store_file("sessions", sid, &text);
    if (rc == -ENOENT)
        return KV_SESSION_LOST;
    if (rc < 0)
        return rc;
    std::vector<std::string> lines = lines_of(text);
    // The name is checked before it is kept, since user_shares later builds a file name from it.
    if (lines.empty() || !user_name_ok(lines[0]))
        return KV_SESSION_LOST;
    m_user = lines[0];
    g_session_user = m_user;
    return 0;
}

// Returns the parser's own string, not a copy, so the caller must not free it. With duplicate
// fields the first entry wins, and names are compared case-sensitively.
const char *O_WEB_REQUEST::Fetch_Field(const char *pszName)
{
    if (!pszName)
        return nullptr;
    for (cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        if (strcmp(e->attr, pszName) == 0)
            return e->value;
    return nullptr;
}

int O_WEB_REQUEST::Fetch_Int_Field(const char *pszName, int &iValue)
{
    const char *text = Fetch_Field(pszName);
    if (!text)
        return -1;
    while (*text == ' ' || *text == '\t')
        text++;
    // strtol would also skip newlines and other white space; this test limits the leading blanks
    // to spaces and tabs. A lone sign gets past it but is caught by the end == text test.
    if (!isdigit(static_cast<unsigned char>(*text)) && *text != '-' && *text != '+')
        return -1;
    errno = 0;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    // long can be wider than int: 3000000000 may parse without ERANGE and still not fit. iValue is
    // left untouched on failure.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return -1;
    iValue = static_cast<int>(v);
    return 0;
}

// ---------------------------------------------------------------- pictures

int Send_Scaled_Image(const char *pszFolder, const char *pszName, int iResize)
{
    // A slash in the name is refused so that the file is looked up directly in the given folder. A
    // resize value of 0 is valid and means the original bytes.
    if (!pszFolder || !*pszFolder || !pszName || !*pszName || strchr(pszName, '/') || iResize < 0)
        return -EINVAL;
    const std::string path = std::string(pszFolder) + "/" + pszName;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? -EINVAL : -errno;
    struct stat st;
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -EINVAL;
    }
    const ImageKind *kind = kind_info(image_kind_of_fd(fd));
    if (!kind) {
        close(fd);
        return -EINVAL;
    }
    std::string data;
    if (iResize > 0) {
        close(fd);
        // The ">" makes ImageMagick shrink larger pictures and leave smaller ones alone: with 200,
        // an 800x400 picture becomes 200x100 and a 100x80 one keeps its size.
        const std::string box = std::to_string(iResize) + "x" + std::to_string(iResize) + ">";
        // The format prefix with "-" writes the same picture type to standard output, so the
        // content type found from the source still applies.
        int rc = kv_run_argv(
            {"magick", "convert", path, "-resize", box, std::string(kind->format) + ":-"}, &data,
            kScaleTimeoutMs);
        if (rc != 0 || data.empty())
            return -EIO;
    } else {
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            data.append(buf, static_cast<size_t>(n));
        int err = n < 0 ? errno : 0;
        close(fd);
        if (err)
            return -err;
    }
    // The header goes out once the full data is in memory: its length is known, and the earlier
    // errors return before anything has been printed. A failure from here on may leave a partial
    // response.
    printf("Content-type: %s\r\nContent-Length: %zu\r\n\r\n", kind->content_type, data.size());
    if (fwrite(data.data(), 1, data.size(), stdout) != data.size() || fflush(stdout) != 0)
        return -EIO;
    return 0;
}

// Unlike the sending path, this one follows symlinks. A FIFO or folder that opens is not a regular
// file and gives 0, the same as a file with an unknown header.
int Check_Image_Kind(const char *pszPath)
{
    if (!pszPath)
        return -EINVAL;
    // Non-blocking: a FIFO under a picture's name must not hang the caller.
    int fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    int kind = image_kind_of_fd(fd);
    close(fd);
    return kind;
}

// ---------------------------------------------------------------- shares and paths

int Lookup_Home_Share(int iType, const char *pszUser, int iSize, char *pszBuf)
{
    if (iType != 1 || !pszUser || !pszBuf || iSize <= 0)
        return -EINVAL;
    std::vector<std::string> shares;
    int rc = user_shares(pszUser, &shares);
    if (rc < 0)
        return rc;
    // The first line of the shares file is the home share; user_shares guarantees that there is
    // one and that it begins with a slash.
    std::string home = shares[0];
    if (home.back() != '/')
        home += '/';
    // One more byte is needed for the terminator: "/home/bob/" has 10 characters and needs a
    // buffer of 11. Nothing is copied when it does not fit.
    if (home.size() + 1 > static_cast<size_t>(iSize))
        return -ENAMETOOLONG;
    memcpy(pszBuf, home.c_str(), home.size() + 1);
    return 0;
}

int Resolve_Real_Dir(const char *pszPath, char **ppszReal)
{
    if (!pszPath || !*pszPath || !ppszReal)
        return -EINVAL;
    *ppszReal = nullptr;
    // Works for the user of the last successful Resume_Login in this process; without one there
    // are no shares to compare with.
    if (g_session_user.empty())
        return -EACCES;
    std::vector<std::string> shares;
    int rc = user_shares(g_session_user, &shares);
    if (rc < 0)
        return rc;
    // Symlinks and ".." are resolved before the comparison, so a path that starts inside a share
    // but leads out of it is judged by where it ends.
    char *real = realpath(pszPath, nullptr);
    if (!real)
        return -errno;
    std::string resolved = real;
    free(real);
    struct stat st;
    if (stat(resolved.c_str(), &st) < 0 || !S_ISDIR(st.st_mode))
        return -ENOTDIR;
    for (const std::string &share : shares) {
        // Shares are resolved in the same way, so both sides compare as real paths; one that
        // cannot be resolved is skipped.
        char *root = realpath(share.c_str(), nullptr);
        if (!root)
            continue;
        std::string r = root;
        free(root);
        // The character after the prefix must be a slash, so share /vol/a covers /vol/a/x but not
        // /vol/ab. The root share already ends in a slash and needs its own case.
        if (resolved == r || (resolved.size() > r.size() && resolved.compare(0, r.size(), r) == 0 &&
                              (r == "/" || resolved[r.size()] == '/'))) {
            *ppszReal = dup_text(resolved);
            return *ppszReal ? 0 : -ENOMEM;
        }
    }
    return -EACCES;
}

// Works on text alone and does not look at the disk: "/a//" and "b" give "/a/b", while "/" and "b"
// give "/b". The caller frees the result.
int Join_Dir_And_Name(const char *pszDir, const char *pszName, char **ppszPath)
{
    if (!pszDir || !*pszDir || !pszName || !*pszName || !ppszPath)
        return -EINVAL;
    std::string dir = pszDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    *ppszPath = dup_text(dir == "/" ? "/" + std::string(pszName) : dir + "/" + pszName);
    return *ppszPath ? 0 : -ENOMEM;
}

// ---------------------------------------------------------------- files

int Clone_Disk_File(const char *pszFrom, const char *pszTo, void *, void *)
{
    if (!pszFrom || !pszTo)
        return -EINVAL;
    int from = open(pszFrom, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return -errno;
    struct stat st;
    if (fstat(from, &st) < 0 || !S_ISREG(st.st_mode)) {
        close(from);
        return -EINVAL;
    }
    // An existing target is emptied and overwritten, and a symlink as the target is refused.
    int to = open(pszTo, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (to < 0) {
        int err = errno;
        close(from);
        return -err;
    }
    int rc = copy_fd(from, to);
    // The mode given to open is reduced by the umask and ignored for an existing file, so it is
    // set again here. With umask 022, a source of 0666 would otherwise end up as 0644.
    if (rc == 0 && fchmod(to, st.st_mode & 07777) < 0)
        rc = -errno;
    close(from);
    // close can report a delayed write error; it counts unless an earlier error is already held.
    if (close(to) < 0 && rc == 0)
        rc = -errno;
    return rc;
}

// Renames a picture to the next free collection number in the folder and keeps its extension. With
// WallPaper_3.jpg and WallPaper_7.png present, the next picture becomes WallPaper_8, whatever its
// type.
int Stamp_Image_Name(const char *pszFolder, const char *pszPicture)
{
    if (!pszFolder || !*pszFolder || !pszPicture || !*pszPicture)
        return -EINVAL;
    const std::string folder = pszFolder;
    // A bare name is taken from the folder; a name with a slash is used as a path, so the picture
    // may come from elsewhere.
    const std::string source = strchr(pszPicture, '/') ? pszPicture : folder + "/" + pszPicture;
    const std::string base = source.substr(source.rfind('/') + 1);
    size_t dot = base.rfind('.');
    // Refuses a name without a dot and one that ends in a dot, since neither gives an extension
    // for the new name.
    if (dot == std::string::npos || dot + 1 == base.size())
        return -EINVAL;
    const std::string ext = base.substr(dot + 1);

    long highest = 0;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return -errno;
    const size_t plen = strlen(kCollectionPrefix);
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, kCollectionPrefix, plen) != 0)
            continue;
        char *end = nullptr;
        long n = strtol(e->d_name + plen, &end, 10);
        // Counts an entry when digits are followed directly by a dot. The upper bound keeps
        // highest + i from overflowing when a file carries a huge number.
        if (end != e->d_name + plen && *end == '.' && n > highest && n < LONG_MAX / 2)
            highest = n;
    }
    closedir(d);

    for (int i = 1; i <= kStampTries; i++) {
        const std::string target =
            folder + "/" + kCollectionPrefix + std::to_string(highest + i) + "." + ext;
        // Another process can take the number between the scan and this call. RENAME_NOREPLACE
        // then fails with EEXIST instead of overwriting, and the next number is tried.
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return -errno;
        // A file system without RENAME_NOREPLACE: link, then drop the old name.
        if (link(source.c_str(), target.c_str()) == 0)
            return unlink(source.c_str()) == 0 ? 0 : -errno;
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

int Store_Ini_Text(const char *pszFile, const char *pszSection, const char *pszKey,
                   const char *pszValue)
{
    if (!pszFile || !pszSection || !*pszSection || !pszKey || !*pszKey || !pszValue)
        return -EINVAL;
    const std::string section = pszSection, key = pszKey, value = pszValue;
    // A line break would add lines of its own to the file, a "]" would end the header early, and a
    // "=" in the key would move the split between key and value.
    if ((section + key + value).find_first_of("\r\n") != std::string::npos ||
        section.find(']') != std::string::npos || key.find('=') != std::string::npos)
        return -EINVAL;

    std::string text;
    // A missing file counts as empty and is created by the write at the end; other read errors
    // stop here, before the file could be replaced.
    if (!kv_read_file(pszFile, &text) && errno != ENOENT)
        return -errno;
    std::vector<std::string> lines = lines_of(text);
    const std::string header = "[" + section + "]";
    const std::string entry = key + " = " + value;
    bool in_section = false, done = false;
    size_t insert_at = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; i++) {
        const std::string t = trim(lines[i]);
        if (!t.empty() && t[0] == '[') {
            // The next header ends the section, so a second section with the same name further
            // down is not searched.
            if (in_section)
                break;
            in_section = t == header;
            if (in_section)
                insert_at = i + 1;
            continue;
        }
        if (!in_section)
            continue;
        // Remembers the place after the last non-blank line, so a new entry goes before the blank
        // lines that separate sections. For "[a]", "x = 1", "", "[b]", a new key of section a is
        // inserted at index 2.
        if (!t.empty())
            insert_at = i + 1;
        size_t eq = t.find('=');
        if (eq != std::string::npos && trim(t.substr(0, eq)) == key) {
            // The whole line is replaced, including its old spacing, and the search stops at the
            // first match.
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        // No position means that the section was not found, so header and entry are added at the
        // end.
        if (insert_at == std::string::npos) {
            lines.push_back(header);
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<long>(insert_at), entry);
        }
    }
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return kv_atomic_write(pszFile, out, kIniMode) ? 0 : -errno;
}

// ---------------------------------------------------------------- uploads

std::string Safe_Upload_Name(const std::string &client_name)
{
    // Both separators are cut because a client may send a Windows path: "C:\pics\a.png" becomes
    // "a.png".
    std::string name = client_name.substr(client_name.find_last_of("/\\") == std::string::npos
                                              ? 0
                                              : client_name.find_last_of("/\\") + 1);
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    // Dropping the leading dots rules out "." and "..", as well as hidden files; a name made of
    // dots alone becomes empty and gets the fallback below.
    name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size()
                                                                   : name.find_first_not_of('.'));
    name = kv_utf8_clean(name);
    if (name.size() > kUploadNameMax) {
        size_t dot = name.rfind('.');
        // The extra 1 is for the dot, so an extension of up to 16 bytes survives the cut. A
        // 250-byte name ending in ".png" gets a stem limit of 196, which makes 200 at most with
        // the extension.
        std::string ext = dot != std::string::npos && name.size() - dot <= kUploadExtMax + 1
                              ? name.substr(dot)
                              : "";
        name =
            kv_utf8_clean(name.substr(0, name.size() - ext.size()), kUploadNameMax - ext.size()) +
            ext;
    }
    return name.empty() ? kUploadFallbackName : name;
}

// Stores the first posted file in the target folder under a cleaned, unused name and returns that
// name, which the caller frees. The name pointer is nulled first, so it holds no stale value after
// a failure.
int Receive_Posted_Files(int iHandle, const char *pszUser, const RECV_TARGET *pTarget,
                         char **ppszName)
{
    if (ppszName)
        *ppszName = nullptr;
    if (!iHandle)
        return -EPERM;
    if (!pszUser || !*pszUser)
        return -EACCES;
    if (!pTarget || pTarget->iMode != 1 || !pTarget->pszDir || pTarget->iCount < 1 || !ppszName)
        return -EINVAL;
    const cgiFormEntry *posted = nullptr;
    // An entry counts as a file when it has both a client name and a spool file; ordinary form
    // fields are passed over.
    for (const cgiFormEntry *e = cgiFormEntryFirst; e && !posted; e = e->next)
        if (e->fileName && *e->fileName && e->tfileName && *e->tfileName)
            posted = e;
    if (!posted)
        return -ENODATA;

    // The folder is held open and used for both creating and removing, so the two act on the same
    // folder even if its path changes in between.
    int dir = open(pTarget->pszDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -errno;
    // The parser's spool, named by its descriptor in this process.
    int from = open(posted->tfileName, O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        int err = errno;
        close(dir);
        return -err;
    }

    const std::string safe = Safe_Upload_Name(posted->fileName);
    size_t dot = safe.rfind('.');
    // Splits at the last dot so that the counter goes before the extension: "photo.png" is
    // followed by "photo_1.png". Without a dot, the counter goes at the end.
    const std::string stem = dot == std::string::npos || dot == 0 ? safe : safe.substr(0, dot);
    const std::string ext = stem.size() == safe.size() ? "" : safe.substr(dot);
    std::string name;
    int to = -1, err = EEXIST;
    // Tries the plain name and then _1 to _99. An error other than EEXIST ends the loop, as
    // another name would not help.
    for (int k = 0; k < kUploadNameTries && to < 0 && err == EEXIST; k++) {
        name = k == 0 ? safe : stem + "_" + std::to_string(k) + ext;
        // O_EXCL makes the test for a free name and the creation one step, so an existing file is
        // not overwritten, even with two uploads at once.
        to = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kUploadMode);
        err = to < 0 ? errno : 0;
    }
    int rc = to < 0 ? -err : copy_fd(from, to);
    if (to >= 0 && close(to) < 0 && rc == 0)
        rc = -errno;
    close(from);
    // Removes the partly written file after a failed copy or close, so that no truncated upload
    // stays behind under a normal name.
    if (rc < 0 && to >= 0)
        unlinkat(dir, name.c_str(), 0);
    close(dir);
    if (rc < 0)
        return rc;
    *ppszName = dup_text(name);
    return *ppszName ? 0 : -ENOMEM;
}
