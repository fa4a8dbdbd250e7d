// CGI request library: environment capture, URL-encoded and multipart
// parsing, the getters, header writers, escapes and the capture file.
// `main` lives in kvcgi_main.cpp so that programs with their own entry can
// use the parser alone.
#include "kvcgi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Globals

static char kEmpty[] = "";

// These texts start at the shared empty string, so they can be read without a null test before
// cgiInit. Later they point to kEmpty, into the process environment or at restored copies, so
// callers must not free them.
char *cgiServerSoftware = kEmpty;
char *cgiServerName = kEmpty;
char *cgiGatewayInterface = kEmpty;
char *cgiServerProtocol = kEmpty;
char *cgiServerPort = kEmpty;
char *cgiRequestMethod = kEmpty;
char *cgiPathInfo = kEmpty;
char *cgiPathTranslated = kEmpty;
char *cgiScriptName = kEmpty;
char *cgiQueryString = kEmpty;
char *cgiRemoteHost = kEmpty;
char *cgiRemoteAddr = kEmpty;
char *cgiAuthType = kEmpty;
char *cgiRemoteUser = kEmpty;
char *cgiRemoteIdent = kEmpty;
char *cgiContentType = kEmpty;
char *cgiMultipartBoundary = kEmpty;
char *cgiAccept = kEmpty;
char *cgiUserAgent = kEmpty;
char *cgiReferrer = kEmpty;
char *cgiCookie = kEmpty;

// A private copy of CONTENT_TYPE is needed because splitContentType writes zero bytes into it,
// which must not happen to the text getenv returned.
char cgiContentTypeData[cgiContentTypeMax];
static char s_boundaryData[cgiContentTypeMax];

int cgiContentLength = 0;
// parseFormMultipart reads this as the budget for all file parts of a request together. At 0 or
// below, file parts are read past and dropped.
long long cgiUploadMax = cgiUploadMaxDefault;
FILE *cgiIn = nullptr;
FILE *cgiOut = nullptr;
// This is 1 while the environment texts are heap copies made by cgiReadEnvironment.
// cgiFreeResources relies on it to decide whether they must be released.
int cgiRestored = 0;
int cgiHexValue[256];
cgiFormEntry *cgiFormEntryFirst = nullptr;
// findFirst and findNext share this target and the position below as one search cursor. The name
// is not copied, so it must stay valid through the whole loop, and a second search started inside
// the loop takes over the cursor.
const char *cgiFindTarget = nullptr;
cgiFormEntry *cgiFindPos = nullptr;

// The twenty texts of the capture file, in its order.
static char **const kEnvTexts[] = {
    &cgiServerSoftware, &cgiServerName, &cgiGatewayInterface, &cgiServerProtocol, &cgiServerPort,
    &cgiRequestMethod,  &cgiPathInfo,   &cgiPathTranslated,   &cgiScriptName,     &cgiQueryString,
    &cgiRemoteHost,     &cgiRemoteAddr, &cgiAuthType,         &cgiRemoteUser,     &cgiRemoteIdent,
    &cgiContentType,    &cgiAccept,     &cgiUserAgent,        &cgiReferrer,       &cgiCookie,
};
// The count drives the loops of cgiInit, the capture writer and the capture reader, so a new text
// changes the file layout as well.
constexpr int kEnvTextCount = sizeof(kEnvTexts) / sizeof(kEnvTexts[0]);
// cgiInit pairs this table with kEnvTexts by index, so the two must keep the same order and
// length.
static const char *const kEnvNames[] = {
    "SERVER_SOFTWARE", "SERVER_NAME", "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
    "REQUEST_METHOD",  "PATH_INFO",   "PATH_TRANSLATED",   "SCRIPT_NAME",     "QUERY_STRING",
    "REMOTE_HOST",     "REMOTE_ADDR", "AUTH_TYPE",         "REMOTE_USER",     "REMOTE_IDENT",
    "CONTENT_TYPE",    "HTTP_ACCEPT", "HTTP_USER_AGENT",   "HTTP_REFERER",    "HTTP_COOKIE",
};
// This index counts from 0: three rows of five texts come before "CONTENT_TYPE". It must follow
// whenever the table order changes.
constexpr int kContentTypeIndex = 15;

// Restored texts owned by us (after cgiReadEnvironment).
static std::vector<char *> s_restoredTexts;

// cgiWriteEnvironment puts this text first, and cgiReadEnvironment refuses a file that begins with
// a different one before it interprets the rest.
static const char kCaptureVersion[] = "KVCGI2.0";
static const char kTempPattern[] = "/tmp/kvcgiXXXXXX";
static const char kSpoolFdPrefix[] = "/proc/self/fd/";
constexpr size_t kMultipartHeaderMax = 1024;  // header name/value kept to 1023
constexpr size_t kMemoryPartStart = 256;      // in-memory part buffer, doubled as needed
constexpr size_t kReadChunk = 8192;

// ---------------------------------------------------------------------------
// Small helpers

static char *dupText(const char *s, size_t n)
{
    // One byte more is reserved for the terminator, so the source needs none of its own and may be
    // a slice of a longer text.
    char *p = static_cast<char *>(malloc(n + 1));
    if (!p)
        return nullptr;
    memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

static char *dupText(const char *s)
{
    return dupText(s, strlen(s));
}

// This releases memory only. A spool descriptor named in tfileName stays open, which lets callers
// of newEntry close their spool themselves when the entry could not be made.
static void freeEntry(cgiFormEntry *e)
{
    if (!e)
        return;
    free(e->attr);
    free(e->value);
    free(e->fileName);
    free(e->contentType);
    free(e->tfileName);
    free(e);
}

// A new upload spool: made in /tmp and unlinked at once, so nothing is left
// behind however the process ends.  Its name, for this process only, is
// "/proc/self/fd/<n>" (opening it gives an independent reader).  The
// descriptor, or -1.
static int newSpool(std::string *name)
{
    // mkstemp replaces the X characters in place, so it needs a writable copy of the constant
    // pattern.
    char t[sizeof(kTempPattern)];
    memcpy(t, kTempPattern, sizeof(kTempPattern));
    int fd = mkstemp(t);  // mode 0600
    if (fd < 0)
        return -1;
    // The file has no name from here on and lives as long as a descriptor or reader holds it open.
    unlink(t);
    // A program started by this process must not inherit the descriptor, as it would keep the
    // spool's space in use.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    *name = kSpoolFdPrefix + std::to_string(fd);
    return fd;
}

// Closes the spool behind an entry's tfileName (which frees its space).
static void releaseSpool(const char *tfileName)
{
    const size_t n = sizeof(kSpoolFdPrefix) - 1;
    if (!tfileName || strncmp(tfileName, kSpoolFdPrefix, n) != 0)
        return;
    char *end = nullptr;
    long fd = strtol(tfileName + n, &end, 10);
    // The descriptor is closed only when the rest of the name is a whole number, as 7 in
    // "/proc/self/fd/7". Numbers up to 2 are left alone, so standard input, output and error stay
    // open.
    if (end != tfileName + n && *end == '\0' && fd > 2 && fd <= INT_MAX)
        close(static_cast<int>(fd));
}

static void freeEntryList(cgiFormEntry *e, bool removeFiles)
{
    while (e) {
        // The link is read before the entry is freed, because it is part of the entry.
        cgiFormEntry *next = e->next;
        if (removeFiles && e->tfileName && e->tfileName[0])
            releaseSpool(e->tfileName);
        freeEntry(e);
        e = next;
    }
}

// New entry with every text set (copied); NULL on exhaustion.
static cgiFormEntry *newEntry(const char *attr, const char *value, int valueLength,
                              const char *fileName, const char *contentType, const char *tfileName)
{
    // calloc leaves all pointers null, so freeEntry can clean up an entry of which only some texts
    // were copied. It also ends the list after a newly appended entry.
    cgiFormEntry *e = static_cast<cgiFormEntry *>(calloc(1, sizeof(cgiFormEntry)));
    if (!e)
        return nullptr;
    e->attr = dupText(attr);
    e->value = dupText(value);
    e->fileName = dupText(fileName);
    e->contentType = dupText(contentType);
    e->tfileName = dupText(tfileName);
    e->valueLength = valueLength;
    if (!e->attr || !e->value || !e->fileName || !e->contentType || !e->tfileName) {
        freeEntry(e);
        return nullptr;
    }
    return e;
}

// Appends to a list given by its head and tail pointers.
struct EntryList {
    // The struct has no destructor and copies just the two pointers. Assigning one list to another
    // therefore hands over the entries and frees nothing; the previous entries must be freed
    // first.
    cgiFormEntry *head = nullptr;
    cgiFormEntry *tail = nullptr;
    void append(cgiFormEntry *e)
    {
        if (tail)
            tail->next = e;
        else
            head = e;
        tail = e;
    }
};

static EntryList s_list;  // the live list; cgiFormEntryFirst mirrors its head

static void appendLive(cgiFormEntry *e)
{
    s_list.append(e);
    // The public head pointer is refreshed on every append, since the first append is what changes
    // it from null.
    cgiFormEntryFirst = s_list.head;
}

static void fillHexValues()
{
    // Characters that are not hex digits keep the value 0, so urlDecode reads "%G1" as 0 * 16 + 1,
    // the byte 1.
    for (int i = 0; i < 256; i++)
        cgiHexValue[i] = 0;
    for (int i = 0; i < 10; i++)
        cgiHexValue['0' + i] = i;
    for (int i = 0; i < 6; i++) {
        cgiHexValue['A' + i] = 10 + i;
        cgiHexValue['a' + i] = 10 + i;
    }
}

static char *envOrEmpty(const char *name)
{
    char *v = getenv(name);
    // The result points into the environment or at kEmpty and is not a copy.
    return v ? v : kEmpty;
}

// CONTENT_LENGTH as a size: 0 when unset, not a number or negative; values
// beyond the int range read as INT_MAX (the body then comes up short).
static int parseContentLength(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s == '+')
        s++;
    // Text after the digits is ignored: "12abc" gives 12, while "abc" and "-5" give 0.
    if (!isdigit(static_cast<unsigned char>(*s)))
        return 0;
    long long v = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); s++) {
        v = v * 10 + (*s - '0');
        // Testing after each digit keeps v at or below INT_MAX before the next multiplication, so
        // the long long cannot overflow however long the number is.
        if (v > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(v);
}

static void splitContentType()
{
    // cgiContentTypeData holds at most 1023 characters of CONTENT_TYPE.
    s_boundaryData[0] = '\0';
    // The boundary pointer is set before the early return below, so a content type without
    // parameters leaves an empty boundary, on which parseFormMultipart does nothing.
    cgiMultipartBoundary = s_boundaryData;
    // For "multipart/form-data; boundary=abc" the first ';' becomes the terminator. cgiContentType
    // then reads "multipart/form-data", and the loop below finds "abc".
    char *semi = strchr(cgiContentTypeData, ';');
    cgiContentType = cgiContentTypeData;
    if (!semi)
        return;
    *semi = '\0';
    char *p = semi + 1;
    bool found = false;
    while (p && *p) {
        char *next = strchr(p, ';');
        // Each parameter is cut off at its ';' before it is examined, so a boundary value cannot
        // run into the next parameter.
        if (next)
            *next++ = '\0';
        while (*p && isspace(static_cast<unsigned char>(*p)))
            p++;
        // The parameter name is matched in any case, and the first boundary wins over later ones.
        if (!found && strncasecmp(p, "boundary=", 9) == 0) {
            const char *b = p + 9;
            size_t n = 0;
            while (b[n] && !isspace(static_cast<unsigned char>(b[n])))
                n++;
            // The copy fits: the value is part of cgiContentTypeData, and both buffers have the
            // same size.
            memcpy(s_boundaryData, b, n);
            s_boundaryData[n] = '\0';
            found = true;
        }
        p = next;
    }
}

// ---------------------------------------------------------------------------
// URL-encoded pairs

// Decodes n bytes: '+' -> blank, %XY -> byte, a cut-off escape dropped.  The
// result is the C-string view of the decoded bytes (cut at a zero byte).
static std::string urlDecode(const char *s, size_t n)
{
    std::string out;
    out.reserve(n);
    // The state carries an escape from byte to byte: "a%2Bb+c" becomes "a+b c". A text that ends
    // inside an escape leaves the loop with nothing written for it, so "ab%4" gives "ab".
    cgiEscapeState state = cgiEscapeRest;
    int first = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (state) {
        case cgiEscapeRest:
            if (c == '%') {
                state = cgiEscapeFirst;
            } else if (c == '+') {
                out.push_back(' ');
            } else {
                out.push_back(static_cast<char>(c));
            }
            break;
        case cgiEscapeFirst:
            // The digit values come from cgiHexValue, so fillHexValues must have run before the
            // first decode.
            first = cgiHexValue[c];
            state = cgiEscapeSecond;
            break;
        case cgiEscapeSecond:
            out.push_back(static_cast<char>(first * 16 + cgiHexValue[c]));
            state = cgiEscapeRest;
            break;
        }
    }
    // Entries are stored as C strings. Cutting here keeps value.size() equal to the length that
    // readers of the entry will see.
    size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    return out;
}

cgiParseResultType cgiParseFormText(const char *data, int length)
{
    if (!data || length <= 0)
        return cgiParseSuccess;
    size_t len = static_cast<size_t>(length);
    size_t pos = 0;
    // Pairs are appended as they are decoded, so a failure halfway leaves the earlier ones in the
    // live list. cgiInit clears them when it sees the error.
    try {
        while (pos < len) {
            // A rest without '=' makes no entry: "a=1&b" stores only a.
            const char *eq = static_cast<const char *>(memchr(data + pos, '=', len - pos));
            if (!eq)
                break;
            size_t nameEnd = static_cast<size_t>(eq - data);
            size_t valStart = nameEnd + 1;
            const char *amp =
                static_cast<const char *>(memchr(data + valStart, '&', len - valStart));
            // The last pair has no '&' and runs to the end of the data. Names and values are split
            // before decoding, so an encoded "%26" or "%3D" cannot act as a separator.
            size_t valEnd = amp ? static_cast<size_t>(amp - data) : len;
            std::string name = urlDecode(data + pos, nameEnd - pos);
            std::string value = urlDecode(data + valStart, valEnd - valStart);
            cgiFormEntry *e =
                newEntry(name.c_str(), value.c_str(), static_cast<int>(value.size()), "", "", "");
            if (!e)
                return cgiParseMemory;
            appendLive(e);
            if (!amp)
                break;
            pos = valEnd + 1;
        }
    } catch (const std::bad_alloc &) {
        return cgiParseMemory;
    }
    return cgiParseSuccess;
}

static cgiParseResultType parsePostFormInput()
{
    if (cgiContentLength <= 0)
        return cgiParseSuccess;
    // An oversized body is refused before any of it is read or stored.
    if (cgiContentLength > cgiFormBodyMax)
        return cgiParseMemory;
    std::string body;
    size_t want = static_cast<size_t>(cgiContentLength);
    try {
        char chunk[kReadChunk];
        while (body.size() < want) {
            // The read is limited to what is still missing, so it does not wait for input beyond
            // the declared length. A body shorter than declared ends in an I/O error.
            size_t n = fread(chunk, 1, std::min(sizeof(chunk), want - body.size()), cgiIn);
            if (n == 0)
                return cgiParseIO;
            body.append(chunk, n);
        }
    } catch (const std::bad_alloc &) {
        return cgiParseMemory;
    }
    return cgiParseFormText(body.data(), static_cast<int>(body.size()));
}

// ---------------------------------------------------------------------------
// Multipart bodies

namespace {

// Reader of a multipart body: never reads past cgiContentLength bytes and
// keeps a put-back buffer for lookahead.
struct mpStream {
    FILE *in;
    long long remaining;   // body bytes not yet read from `in`
    long long offset = 0;  // body bytes consumed
    std::string back;      // put-back bytes, next byte last

    int get()
    {
        // Put-back bytes come first. They were already taken off remaining when they were read
        // from the input, so only offset moves here.
        if (!back.empty()) {
            // The cast keeps a byte 0xFF apart from EOF, which is negative.
            int c = static_cast<unsigned char>(back.back());
            back.pop_back();
            offset++;
            return c;
        }
        if (remaining <= 0)
            return EOF;
        int c = fgetc(in);
        if (c == EOF)
            return EOF;
        remaining--;
        offset++;
        return c;
    }
    void unget(int c)
    {
        // The caller must not put back EOF, since it would turn into an ordinary data byte.
        back.push_back(static_cast<char>(c));
        offset--;
    }
};

// Where the bytes of a part go.  A file keeps at most fileMax + 1 bytes
// (none when fileMax is negative)
// (the rest is dropped); memory parts stop at memMax bytes (tooBig).
struct PartSink {
    FILE *file = nullptr;
    std::string mem;
    bool failed = false;
    bool tooBig = false;
    long long written = 0;
    long long fileMax = 0;
    size_t memMax = 0;
    bool put(const char *p, size_t n)
    {
        // Once a memory part is too big, further bytes are dropped without an error. The parser
        // can thus read on to the boundary and report the limit afterwards.
        if (failed || tooBig || n == 0)
            return !failed;
        if (file) {
            // The one extra byte marks a file as too large: with fileMax 10, a longer upload keeps
            // 11 bytes, and written > fileMax shows it.
            long long room = fileMax + 1 - written;
            if (room <= 0)
                return true;
            if (static_cast<long long>(n) > room)
                n = static_cast<size_t>(room);
            if (fwrite(p, 1, n, file) != n)
                failed = true;
        } else {
            // mem never grows past memMax, so the subtraction cannot wrap.
            if (n > memMax - mem.size()) {
                tooBig = true;
                mem.clear();
                return true;
            }
            if (mem.capacity() < kMemoryPartStart)
                mem.reserve(kMemoryPartStart);
            mem.append(p, n);
        }
        // For a file, n may have been cut to the room left, so this counts the bytes kept and not
        // the bytes received.
        written += static_cast<long long>(n);
        return !failed;
    }
};

// Streams bytes until `delim` has been read (consumed), writing the bytes
// before it to sink (when given).  Linear time (KMP).  `primed` bytes of the
// delimiter count as already matched (only without a sink: they were never
// read).  False at the end of the body.
bool readUntil(mpStream &mp, const std::string &delim, const std::vector<int> &fail, PartSink *sink,
               size_t primed)
{
    // j is the number of delimiter bytes matched so far. These bytes are held back and reach the
    // sink only once a mismatch proves them to be data.
    size_t j = primed;
    char buf[kReadChunk];
    size_t bn = 0;
    // Bytes are gathered in buf, so the sink gets blocks of up to 8192 bytes instead of one call
    // for each byte.
    auto emit = [&](const char *p, size_t n) {
        if (!sink)
            return;
        while (n > 0) {
            size_t k = std::min(n, sizeof(buf) - bn);
            memcpy(buf + bn, p, k);
            bn += k;
            p += k;
            n -= k;
            if (bn == sizeof(buf)) {
                sink->put(buf, bn);
                bn = 0;
            }
        }
    };
    for (;;) {
        int c = mp.get();
        if (c == EOF) {
            if (sink)
                sink->put(buf, bn);
            return false;
        }
        // A mismatch falls back to the longest delimiter start that still fits. With "\r\n"
        // matched and another '\r' next, fail[2] is 0: both bytes go out as data, and the new '\r'
        // begins a fresh match.
        while (j > 0 && static_cast<unsigned char>(delim[j]) != c) {
            size_t k = static_cast<size_t>(fail[j]);
            emit(delim.data(), j - k);  // delim[0..j-k) are confirmed data
            j = k;
        }
        // j is below delim.size() here because a full match returns at once. The delimiter must
        // therefore not be empty.
        if (static_cast<unsigned char>(delim[j]) == c) {
            j++;
        } else {
            char ch = static_cast<char>(c);
            emit(&ch, 1);
        }
        // The delimiter itself is not written, so the sink ends with the last byte before it.
        if (j == delim.size()) {
            if (sink)
                sink->put(buf, bn);
            return true;
        }
    }
}

std::vector<int> failureTable(const std::string &p)
{
    // f[i] is the length of the longest proper start of p that also ends its first i bytes. For
    // "abab" the table is 0, 0, 0, 1, 2; the extra slot holds the value for the whole text.
    std::vector<int> f(p.size() + 1, 0);
    size_t k = 0;
    for (size_t i = 1; i < p.size(); i++) {
        // Shorter matches are tried through the table itself, which keeps the building time
        // linear.
        while (k > 0 && p[i] != p[k])
            k = static_cast<size_t>(f[k]);
        if (p[i] == p[k])
            k++;
        f[i + 1] = static_cast<int>(k);
    }
    return f;
}

// One header line; ends at CR, LF or CR LF.  False at the end of the body.
bool readHeaderLine(mpStream &mp, std::string *line)
{
    line->clear();
    for (;;) {
        int c = mp.get();
        if (c == EOF)
            return false;
        if (c == '\r') {
            // One byte of lookahead joins CR LF into a single line end. A different byte belongs
            // to the next line and is put back.
            int d = mp.get();
            if (d != '\n' && d != EOF)
                mp.unget(d);
            return true;
        }
        if (c == '\n')
            return true;
        // A longer line is still read to its end, but only its first 2048 bytes are stored, so a
        // header cannot use up memory.
        if (line->size() < 2 * kMultipartHeaderMax)
            line->push_back(static_cast<char>(c));
    }
}

std::string cutHeader(const std::string &s)
{
    // Texts of 1024 bytes or more are cut to 1023, leaving a C-string buffer of 1024 room for the
    // terminator.
    return s.size() >= kMultipartHeaderMax ? s.substr(0, kMultipartHeaderMax - 1) : s;
}

// Parameter `param` of a header value such as `form-data; name="a"`.
bool headerParam(const std::string &value, const char *param, std::string *out)
{
    // The search starts at the first ';', so the main value, such as form-data, is never taken for
    // a parameter. When nothing matches, *out keeps its content.
    size_t pos = value.find(';');
    size_t plen = strlen(param);
    while (pos != std::string::npos) {
        pos++;
        while (pos < value.size() && isspace(static_cast<unsigned char>(value[pos])))
            pos++;
        size_t eq = value.find('=', pos);
        size_t semi = value.find(';', pos);
        // The '=' must stand before the next ';'; otherwise the piece has no value and is skipped.
        if (eq != std::string::npos && (semi == std::string::npos || eq < semi)) {
            std::string name = value.substr(pos, eq - pos);
            while (!name.empty() && isspace(static_cast<unsigned char>(name.back())))
                name.pop_back();
            size_t v = eq + 1;
            while (v < value.size() && isspace(static_cast<unsigned char>(value[v])))
                v++;
            std::string val;
            size_t after;
            // A quoted value may hold ';': in name="a;b"; filename=x the name is a;b, and the
            // search goes on after the closing quote. Without a closing quote the rest of the
            // header is the value.
            if (v < value.size() && value[v] == '"') {
                size_t close = value.find('"', v + 1);
                if (close == std::string::npos)
                    close = value.size();
                val = value.substr(v + 1, close - v - 1);
                after = value.find(';', close);
            } else {
                size_t end = v;
                while (end < value.size() && value[end] != ';' &&
                       !isspace(static_cast<unsigned char>(value[end])))
                    end++;
                val = value.substr(v, end - v);
                after = value.find(';', end);
            }
            // Comparing the lengths as well as the letters keeps "name" from matching a longer
            // parameter name that begins with it.
            if (name.size() == plen && strncasecmp(name.c_str(), param, plen) == 0) {
                *out = cutHeader(val);
                return true;
            }
            pos = after;
        } else {
            pos = semi;
        }
    }
    return false;
}

}  // namespace

static cgiParseResultType parseFormMultipart()
{
    // Without a boundary the parts cannot be told apart, so the request counts as having no
    // fields.
    if (cgiContentLength <= 0 || cgiMultipartBoundary[0] == '\0')
        return cgiParseSuccess;
    mpStream mp{cgiIn, cgiContentLength, 0, std::string()};
    // The line end in front of a boundary is part of the delimiter, so it does not end up at the
    // end of the part's data.
    const std::string delim = std::string("\r\n--") + cgiMultipartBoundary;
    const std::vector<int> fail = failureTable(delim);
    // The first boundary may stand at the very start: count a line end as
    // already read in front of the body.
    if (!readUntil(mp, delim, fail, nullptr, 2))
        return cgiParseSuccess;
    // Each memory part lowers this by its size, so many small fields are held to the same total as
    // one large field.
    size_t memoryLeft = cgiFormBodyMax;  // for all in-memory parts together
    // One upload budget for all file parts of the request together.
    const long long budget = std::min<long long>(cgiUploadMax, INT_MAX - 1);
    long long spooled = 0;  // bytes the earlier file parts keep
    int fileParts = 0;
    try {
        for (;;) {
            // After a boundary: "--" ends the body; otherwise skip to the line end.
            int a = mp.get();
            if (a == EOF)
                return cgiParseSuccess;
            // A single '-' is not the end mark. The byte after it goes back, and the rest of the
            // line is skipped like other text behind a boundary.
            if (a == '-') {
                int b = mp.get();
                if (b == '-' || b == EOF)
                    return cgiParseSuccess;
                mp.unget(b);
            }
            if (a != '\n') {
                int c = a;
                while (c != '\n') {
                    c = mp.get();
                    if (c == EOF)
                        return cgiParseSuccess;
                }
            }
            // A boundary line at the very end of the body also ends it.
            int peek = mp.get();
            if (peek == EOF)
                return cgiParseSuccess;
            mp.unget(peek);
            // Headers of the part.
            std::string line, disposition, partType, name, fileName;
            bool formData = false;
            for (;;) {
                // A body that ends among the headers is an error, unlike one that ends right after
                // a boundary.
                if (!readHeaderLine(mp, &line))
                    return cgiParseIO;
                if (line.empty())
                    break;
                // Header lines without a colon are ignored, and so are header names other than the
                // two handled below.
                size_t colon = line.find(':');
                if (colon == std::string::npos)
                    continue;
                std::string hname = cutHeader(line.substr(0, colon));
                size_t v = colon + 1;
                while (v < line.size() && isspace(static_cast<unsigned char>(line[v])))
                    v++;
                std::string hvalue = cutHeader(line.substr(v));
                if (strcasecmp(hname.c_str(), "Content-Disposition") == 0) {
                    std::string kind = hvalue.substr(0, hvalue.find(';'));
                    while (!kind.empty() && isspace(static_cast<unsigned char>(kind.back())))
                        kind.pop_back();
                    formData = strcasecmp(kind.c_str(), "form-data") == 0;
                    if (formData) {
                        // The results are not tested: a missing name or file name just leaves its
                        // string empty.
                        headerParam(hvalue, "name", &name);
                        headerParam(hvalue, "filename", &fileName);
                    }
                } else if (strcasecmp(hname.c_str(), "Content-Type") == 0) {
                    partType = hvalue;
                }
            }
            // Body of the part.
            PartSink sink;
            sink.memMax = memoryLeft;
            // A file field sent without a file name is handled as an ordinary memory part.
            bool isFile = formData && !fileName.empty();
            // A program that takes no upload keeps no file part: it is read
            // and dropped, and makes no entry.
            bool keep = formData && !(isFile && budget <= 0);
            std::string tname;
            int spool = -1;
            if (isFile && keep) {
                // The file keeps at most what is left of the budget and one
                // byte more, so that a size check still refuses it.
                sink.fileMax = budget - spooled;
                // The spool descriptor must stay open after the part is written, because its
                // number is the name stored in the entry. Writing goes through a duplicate, which
                // fclose can close without losing the spool.
                spool = newSpool(&tname);
                int wfd = spool < 0 ? -1 : dup(spool);
                sink.file = wfd < 0 ? nullptr : fdopen(wfd, "wb");
                // Either step before may have failed, so each descriptor is closed only when it
                // was really obtained.
                if (!sink.file) {
                    if (wfd >= 0)
                        close(wfd);
                    if (spool >= 0)
                        close(spool);
                    return cgiParseIO;
                }
            }
            // The part is always read up to its boundary, even when nothing is kept, so that the
            // next part starts in the right place.
            bool found = readUntil(mp, delim, fail, keep ? &sink : nullptr, 0);
            if (sink.file) {
                // fclose writes out what is still buffered, so a full disk may show up only here.
                if (fclose(sink.file) != 0)
                    sink.failed = true;
                sink.file = nullptr;
            }
            // With a budget of 100, a first file of 150 bytes keeps 101 and is accepted cut. The
            // next file then gets fileMax -1, keeps 0 bytes and still counts as over, so the
            // request is refused.
            bool over = isFile && keep && sink.written > sink.fileMax;
            if (!found || sink.failed || sink.written > INT_MAX || (over && fileParts > 0)) {
                // A request whose file parts together pass the budget is
                // refused; only a single first file over it is kept cut.
                if (spool >= 0)
                    close(spool);
                // A complete part that passed a limit reports cgiParseMemory; a missing boundary
                // or a failed write reports cgiParseIO.
                return found && !sink.failed ? cgiParseMemory : cgiParseIO;
            }
            // Only memory parts set tooBig, so there is no spool to close on this path.
            if (sink.tooBig)
                return cgiParseMemory;
            if (isFile && keep) {
                spooled += sink.written;
                fileParts++;
            }
            if (!isFile)
                memoryLeft -= sink.mem.size();
            if (!keep)
                continue;
            cgiFormEntry *e;
            if (isFile) {
                // A file entry has an empty value, and its valueLength is the number of bytes in
                // the spool.
                e = newEntry(name.c_str(), "", static_cast<int>(sink.written), fileName.c_str(),
                             partType.c_str(), tname.c_str());
                // Without an entry nobody owns the spool, so it is closed here. Once the entry
                // exists, freeEntryList closes it.
                if (!e) {
                    close(spool);
                    return cgiParseMemory;
                }
            } else {
                // C-string view of the part's bytes.
                const char *val = sink.mem.c_str();
                // The length is measured on the C string, so it agrees with value even when the
                // part holds a zero byte.
                e = newEntry(name.c_str(), val, static_cast<int>(strlen(val)), "", partType.c_str(),
                             "");
                if (!e)
                    return cgiParseMemory;
            }
            appendLive(e);
        }
    } catch (const std::bad_alloc &) {
        return cgiParseMemory;
    }
}

// ---------------------------------------------------------------------------
// Life cycle

static void freeRestoredTexts()
{
    // The environment pointers may still refer to these texts, so each caller points them
    // elsewhere, just before or soon after this call.
    for (char *p : s_restoredTexts)
        free(p);
    s_restoredTexts.clear();
}

cgiParseResultType cgiInit(FILE *in, FILE *out)
{
    // Freeing must come before the globals are filled: after a restore it resets the environment
    // texts to empty.
    cgiFreeResources();  // a second run starts from a clean state
    fillHexValues();
    for (int i = 0; i < kEnvTextCount; i++)
        *kEnvTexts[i] = envOrEmpty(kEnvNames[i]);
    const char *ct = getenv("CONTENT_TYPE");
    if (!ct)
        ct = "";
    size_t n = strlen(ct);
    // A longer content type is cut to fit the buffer together with its terminator.
    if (n >= sizeof(cgiContentTypeData))
        n = sizeof(cgiContentTypeData) - 1;
    memcpy(cgiContentTypeData, ct, n);
    cgiContentTypeData[n] = '\0';
    splitContentType();
    const char *cl = getenv("CONTENT_LENGTH");
    cgiContentLength = cl ? parseContentLength(cl) : 0;
    cgiIn = in;
    cgiOut = out;
    cgiRestored = 0;

    cgiParseResultType r = cgiParseSuccess;
    // The body is parsed for POST and the query for GET, in any letter case. A different method or
    // POST content type succeeds with an empty list.
    if (strcasecmp(cgiRequestMethod, "post") == 0) {
        if (strcasecmp(cgiContentType, "application/x-www-form-urlencoded") == 0) {
            r = parsePostFormInput();
        } else if (strcasecmp(cgiContentType, "multipart/form-data") == 0) {
            r = parseFormMultipart();
        }
    } else if (strcasecmp(cgiRequestMethod, "get") == 0) {
        size_t qn = strlen(cgiQueryString);
        // For GET the length of the query replaces CONTENT_LENGTH.
        cgiContentLength = qn > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(qn);
        r = cgiParseFormText(cgiQueryString, cgiContentLength);
    }
    // Entries parsed before the failure are dropped, so the caller has either the whole form or
    // nothing.
    if (r != cgiParseSuccess)
        cgiFreeResources();
    return r;
}

void cgiFreeResources(void)
{
    // This also closes the upload spools, so file entries must be opened before this call.
    freeEntryList(s_list.head, true);
    // Resetting the list right after freeing makes a second call harmless.
    s_list = EntryList();
    cgiFormEntryFirst = nullptr;
    cgiFindTarget = nullptr;
    cgiFindPos = nullptr;
    // Texts that still point into the environment are left as they are; only restored copies are
    // owned and released.
    if (cgiRestored) {
        for (int i = 0; i < kEnvTextCount; i++)
            *kEnvTexts[i] = kEmpty;
        freeRestoredTexts();
        cgiRestored = 0;
    }
}

// ---------------------------------------------------------------------------
// Entry lookup

static cgiFormEntry *findNext()
{
    for (cgiFormEntry *e = cgiFindPos; e; e = e->next) {
        if (strcmp(e->attr, cgiFindTarget) == 0) {
            // The cursor moves behind the hit before returning, so the next call continues with
            // the following entry.
            cgiFindPos = e->next;
            return e;
        }
    }
    // After the last match the cursor is null, and further calls keep returning null.
    cgiFindPos = nullptr;
    return nullptr;
}

static cgiFormEntry *findFirst(const char *name)
{
    cgiFindTarget = name;
    // Every search begins at the head of the list, so when a name is repeated the single-value
    // getters see its first entry.
    cgiFindPos = cgiFormEntryFirst;
    return findNext();
}

// ---------------------------------------------------------------------------
// Getters

// Copies `value` into result (max bytes with the terminator), turning each
// run of CR/LF into max(CRs, LFs) LFs, or dropping the runs.
static cgiFormResultType copyNormalised(const char *value, char *result, int max, bool keepNewlines)
{
    // There is no room even for a terminator, so result is not touched.
    if (max <= 0)
        return value[0] ? cgiFormTruncated : cgiFormEmpty;
    int len = 0;
    bool truncated = false;
    const char *p = value;
    while (*p && !truncated) {
        if (*p == '\r' || *p == '\n') {
            // Counting both kinds turns "\r\n" into one line end and "\r\n\r\n" or "\n\n" into
            // two, whichever convention the sender used.
            int crs = 0, lfs = 0;
            while (*p == '\r' || *p == '\n') {
                if (*p == '\r')
                    crs++;
                else
                    lfs++;
                p++;
            }
            if (!keepNewlines)
                continue;
            int want = crs > lfs ? crs : lfs;
            for (int i = 0; i < want; i++) {
                // One place is always kept for the terminator: with max 4, "abcd" is stored as
                // "abc" and reported as truncated.
                if (len + 1 >= max) {
                    truncated = true;
                    break;
                }
                result[len++] = '\n';
            }
        } else {
            if (len + 1 >= max) {
                truncated = true;
                break;
            }
            result[len++] = *p++;
        }
    }
    result[len] = '\0';
    if (truncated)
        return cgiFormTruncated;
    // When line ends are dropped, a value made of nothing else counts as empty.
    return len == 0 ? cgiFormEmpty : cgiFormSuccess;
}

cgiFormResultType cgiFormString(const char *name, char *result, int max)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        // The buffer is cleared for a missing field too, so the caller can use it without testing
        // the result.
        if (max > 0)
            result[0] = '\0';
        return cgiFormNotFound;
    }
    return copyNormalised(e->value, result, max, true);
}

cgiFormResultType cgiFormStringNoNewlines(const char *name, char *result, int max)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        if (max > 0)
            result[0] = '\0';
        return cgiFormNotFound;
    }
    return copyNormalised(e->value, result, max, false);
}

cgiFormResultType cgiFormStringSpaceNeeded(const char *name, int *result)
{
    // The raw length is enough for either string getter, since normalising line ends never
    // lengthens a text. A missing field needs 1 byte, for the terminator.
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        *result = 1;
        return cgiFormNotFound;
    }
    *result = static_cast<int>(strlen(e->value)) + 1;
    return cgiFormSuccess;
}

cgiFormResultType cgiFormStringMultiple(const char *name, char ***ptrToStringArray)
{
    *ptrToStringArray = nullptr;
    std::vector<cgiFormEntry *> found;
    // Matches are gathered first, because the array can be sized only when their number is known.
    for (cgiFormEntry *e = findFirst(name); e; e = findNext())
        found.push_back(e);
    // The extra null pointer marks the end of the array, which is how cgiStringArrayFree finds it.
    char **arr = static_cast<char **>(calloc(found.size() + 1, sizeof(char *)));
    if (!arr)
        return cgiFormMemory;
    for (size_t i = 0; i < found.size(); i++) {
        size_t space = strlen(found[i]->value) + 1;
        arr[i] = static_cast<char *>(malloc(space));
        if (!arr[i]) {
            // The slots not yet filled are null from calloc, so freeing stops after the copies
            // made so far.
            cgiStringArrayFree(arr);
            return cgiFormMemory;
        }
        copyNormalised(found[i]->value, arr[i], static_cast<int>(space), true);
    }
    *ptrToStringArray = arr;
    // A missing field still gives the caller an empty array, which has to be released as well.
    return found.empty() ? cgiFormNotFound : cgiFormSuccess;
}

void cgiStringArrayFree(char **stringArray)
{
    if (!stringArray)
        return;
    for (char **p = stringArray; *p; p++)
        free(*p);
    free(stringArray);
}

// The integer rule of cgiFormInteger on a text.
static cgiFormResultType parseInteger(const char *v, int *result, int defaultV)
{
    if (!v[0]) {
        *result = defaultV;
        return cgiFormEmpty;
    }
    const char *p = v;
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
        p++;
    // Text that does not start like a number gives the default and cgiFormBadType, while "12abc"
    // passes and reads as 12.
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-') {
        *result = defaultV;
        return cgiFormBadType;
    }
    errno = 0;
    // strtoll stops at its own limits when a number is too long, and the tests below bring it into
    // int range: "99999999999" becomes INT_MAX.
    long long x = strtoll(v, nullptr, 10);  // stops at the first non-digit
    if (x > INT_MAX)
        x = INT_MAX;
    if (x < INT_MIN)
        x = INT_MIN;
    *result = static_cast<int>(x);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormInteger(const char *name, int *result, int defaultV)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        *result = defaultV;
        return cgiFormNotFound;
    }
    return parseInteger(e->value, result, defaultV);
}

cgiFormResultType cgiFormIntegerBounded(const char *name, int *result, int min, int max,
                                        int defaultV)
{
    // The range also applies to the default. With min 1, max 10, default 0 and no such field, the
    // result is 1 and cgiFormConstrained, not cgiFormNotFound.
    cgiFormResultType r = cgiFormInteger(name, result, defaultV);
    if (*result < min) {
        *result = min;
        return cgiFormConstrained;
    }
    if (*result > max) {
        *result = max;
        return cgiFormConstrained;
    }
    return r;
}

cgiFormResultType cgiFormDouble(const char *name, double *result, double defaultV)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        *result = defaultV;
        return cgiFormNotFound;
    }
    const char *v = e->value;
    if (!v[0]) {
        *result = defaultV;
        return cgiFormEmpty;
    }
    const char *p = v;
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
        p++;
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-' && *p != '.') {
        *result = defaultV;
        return cgiFormBadType;
    }
    // Only the decimal text: sign, digits, fraction, exponent.
    std::string num;
    // Only decimal characters are copied, since strtod itself would also accept hexadecimal
    // numbers after the sign or blanks.
    const char *q = p;
    if (*q == '+' || *q == '-')
        num.push_back(*q++);
    while (isdigit(static_cast<unsigned char>(*q)))
        num.push_back(*q++);
    if (*q == '.') {
        num.push_back(*q++);
        while (isdigit(static_cast<unsigned char>(*q)))
            num.push_back(*q++);
    }
    // The exponent is taken only when a digit follows: "1.5e3x" gives 1500, and "2e" gives 2.
    if ((*q == 'e' || *q == 'E')) {
        const char *r = q + 1;
        if (*r == '+' || *r == '-')
            r++;
        if (isdigit(static_cast<unsigned char>(*r))) {
            num.append(q, static_cast<size_t>(r - q));
            while (isdigit(static_cast<unsigned char>(*r)))
                num.push_back(*r++);
        }
    }
    *result = strtod(num.c_str(), nullptr);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormDoubleBounded(const char *name, double *result, double min, double max,
                                       double defaultV)
{
    // As in the integer variant, an out-of-range default is moved to the limit and reported as
    // constrained.
    cgiFormResultType r = cgiFormDouble(name, result, defaultV);
    if (*result < min) {
        *result = min;
        return cgiFormConstrained;
    }
    if (*result > max) {
        *result = max;
        return cgiFormConstrained;
    }
    return r;
}

cgiFormResultType cgiFormSelectSingle(const char *name, const char *const *choicesText,
                                      int choicesTotal, int *result, int defaultV)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        *result = defaultV;
        return cgiFormNotFound;
    }
    // The result is the index of the first equal choice, compared exactly. Null choices are
    // skipped.
    for (int i = 0; i < choicesTotal; i++) {
        if (choicesText[i] && strcmp(choicesText[i], e->value) == 0) {
            *result = i;
            return cgiFormSuccess;
        }
    }
    *result = defaultV;
    return cgiFormNoSuchChoice;
}

cgiFormResultType cgiFormRadio(const char *name, const char *const *radioText, int radioTotal,
                               int *result, int defaultV)
{
    // One selected value out of a list is the same lookup for radio buttons as for a menu.
    return cgiFormSelectSingle(name, radioText, radioTotal, result, defaultV);
}

cgiFormResultType cgiFormSelectMultiple(const char *name, const char *const *choicesText,
                                        int choicesTotal, int *result, int *invalid)
{
    // The marks are cleared first, so they are valid even when no entry has the name.
    for (int i = 0; i < choicesTotal; i++)
        result[i] = 0;
    int bad = 0;
    bool hit = false;
    for (cgiFormEntry *e = findFirst(name); e; e = findNext()) {
        bool matched = false;
        // The loop does not stop at a hit, so equal choice texts are all marked.
        for (int i = 0; i < choicesTotal; i++) {
            if (choicesText[i] && strcmp(choicesText[i], e->value) == 0) {
                result[i] = 1;
                matched = true;
            }
        }
        // With choices a and b and the values a and c sent, result is 1, 0, *invalid is 1 and the
        // call succeeds. When no value matches, it reports not found.
        if (matched)
            hit = true;
        else
            bad++;
    }
    if (invalid)
        *invalid = bad;
    return hit ? cgiFormSuccess : cgiFormNotFound;
}

cgiFormResultType cgiFormCheckboxSingle(const char *name)
{
    // Presence alone counts; the value sent with the box is not looked at.
    return findFirst(name) ? cgiFormSuccess : cgiFormNotFound;
}

cgiFormResultType cgiFormCheckboxMultiple(const char *name, const char *const *valuesText,
                                          int valuesTotal, int *result, int *invalid)
{
    return cgiFormSelectMultiple(name, valuesText, valuesTotal, result, invalid);
}

cgiFormResultType cgiFormEntries(char ***ptrToStringArray)
{
    *ptrToStringArray = nullptr;
    // The names are borrowed from the entries for comparing and are copied only below, so the
    // returned array outlives the list.
    std::vector<const char *> names;
    for (cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        bool seen = false;
        for (const char *n : names) {
            if (strcmp(n, e->attr) == 0) {
                seen = true;
                break;
            }
        }
        // Each name appears once, in the order of its first entry.
        if (!seen)
            names.push_back(e->attr);
    }
    char **arr = static_cast<char **>(calloc(names.size() + 1, sizeof(char *)));
    if (!arr)
        return cgiFormMemory;
    for (size_t i = 0; i < names.size(); i++) {
        arr[i] = dupText(names[i]);
        if (!arr[i]) {
            cgiStringArrayFree(arr);
            return cgiFormMemory;
        }
    }
    *ptrToStringArray = arr;
    // A form without entries also succeeds, with an empty array that the caller must free.
    return cgiFormSuccess;
}

// ---------------------------------------------------------------------------
// Uploads

// Copies text into result (resultSpace bytes); Truncated when cut.
static cgiFormResultType copyCut(const char *text, char *result, int resultSpace)
{
    // Without room for a terminator nothing is written, and only a non-empty text counts as cut.
    if (resultSpace <= 0)
        return text[0] ? cgiFormTruncated : cgiFormSuccess;
    size_t n = strlen(text);
    // With 5 bytes of space, "picture" becomes "pict" and cgiFormTruncated is returned.
    bool cut = n > static_cast<size_t>(resultSpace - 1);
    if (cut)
        n = static_cast<size_t>(resultSpace - 1);
    memcpy(result, text, n);
    result[n] = '\0';
    return cut ? cgiFormTruncated : cgiFormSuccess;
}

cgiFormResultType cgiFormFileName(const char *name, char *result, int resultSpace)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        if (resultSpace > 0)
            result[0] = '\0';
        return cgiFormNotFound;
    }
    // An ordinary field has an empty file name and is reported apart from a missing field.
    if (!e->fileName[0]) {
        if (resultSpace > 0)
            result[0] = '\0';
        return cgiFormNoFileName;
    }
    return copyCut(e->fileName, result, resultSpace);
}

cgiFormResultType cgiFormFileContentType(const char *name, char *result, int resultSpace)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        if (resultSpace > 0)
            result[0] = '\0';
        return cgiFormNotFound;
    }
    // Ordinary multipart fields can have a type too; URL-encoded fields are stored with an empty
    // one.
    if (!e->contentType[0]) {
        if (resultSpace > 0)
            result[0] = '\0';
        return cgiFormNoContentType;
    }
    return copyCut(e->contentType, result, resultSpace);
}

cgiFormResultType cgiFormFileSize(const char *name, int *sizeP)
{
    cgiFormEntry *e = findFirst(name);
    if (!e) {
        if (sizeP)
            *sizeP = 0;
        return cgiFormNotFound;
    }
    // A spool name is what marks an entry as a file. The file name is not tested here.
    if (!e->tfileName[0]) {
        if (sizeP)
            *sizeP = 0;
        return cgiFormNotAFile;
    }
    // A first upload over the budget is stored with one byte more than the budget, so comparing
    // this size with the limit detects it.
    if (sizeP)
        *sizeP = e->valueLength;
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp)
{
    *cfpp = nullptr;
    cgiFormEntry *e = findFirst(name);
    if (!e)
        return cgiFormNotFound;
    if (!e->tfileName[0])
        return cgiFormNotAFile;
    cgiFilePtr cfp = static_cast<cgiFilePtr>(malloc(sizeof(cgiFile)));
    if (!cfp)
        return cgiFormMemory;
    // Opening the spool by its /proc name gives a reader with its own position at the start, so
    // one upload can be opened several times.
    cfp->in = fopen(e->tfileName, "rb");
    if (!cfp->in) {
        free(cfp);
        return cgiFormIO;
    }
    *cfpp = cfp;
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP)
{
    if (gotP)
        *gotP = 0;
    if (!cfp)
        return cgiFormOpenFailed;
    if (bufferSize <= 0)
        return cgiFormSuccess;
    // Fewer bytes than asked for still count as success; the end of the file is reported by the
    // call that gets none.
    size_t got = fread(buffer, 1, static_cast<size_t>(bufferSize), cfp->in);
    if (got == 0)
        return ferror(cfp->in) ? cgiFormIO : cgiFormEOF;
    if (gotP)
        *gotP = static_cast<int>(got);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileClose(cgiFilePtr cfp)
{
    if (!cfp)
        return cgiFormOpenFailed;
    // This closes the reader only. The spool stays with its entry until the list is freed.
    fclose(cfp->in);
    free(cfp);
    return cgiFormSuccess;
}

// ---------------------------------------------------------------------------
// Cookies

namespace {
// Holds one cookie of the request, with its text exactly as it stood in the header.
struct Cookie {
    std::string name, value;
};

std::vector<Cookie> parseCookies(const char *header)
{
    std::vector<Cookie> out;
    const char *p = header;
    while (*p) {
        while (*p && isspace(static_cast<unsigned char>(*p)))
            p++;
        const char *end = p;
        while (*end && *end != ';')
            end++;
        // The first '=' divides name and value, so "a=1; b=x=y" gives a with 1 and b with x=y.
        const char *eq = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(end - p)));
        // Pieces without '=' or with an empty name are skipped.
        if (eq && eq > p) {
            out.push_back({std::string(p, static_cast<size_t>(eq - p)),
                           std::string(eq + 1, static_cast<size_t>(end - eq - 1))});
        }
        // The step past ';' is taken only when there is one, so p never passes the terminator.
        p = *end ? end + 1 : end;
    }
    return out;
}
}  // namespace

cgiFormResultType cgiCookieString(const char *name, char *value, int space)
{
    // The header is parsed anew on each call, and the first cookie with the name wins.
    for (const Cookie &c : parseCookies(cgiCookie)) {
        if (c.name == name)
            return copyCut(c.value.c_str(), value, space);
    }
    if (space > 0)
        value[0] = '\0';
    return cgiFormNotFound;
}

cgiFormResultType cgiCookieInteger(const char *name, int *result, int defaultV)
{
    constexpr int kCookieIntBuf = 256;
    char buf[kCookieIntBuf];
    // Only a missing cookie is treated separately. A value cut to the buffer is still parsed, from
    // its first 255 bytes.
    cgiFormResultType r = cgiCookieString(name, buf, sizeof(buf));
    if (r == cgiFormNotFound) {
        *result = defaultV;
        return r;
    }
    return parseInteger(buf, result, defaultV);
}

cgiFormResultType cgiCookies(char ***ptrToStringArray)
{
    *ptrToStringArray = nullptr;
    std::vector<Cookie> all = parseCookies(cgiCookie);
    char **arr = static_cast<char **>(calloc(all.size() + 1, sizeof(char *)));
    if (!arr)
        return cgiFormMemory;
    // A name that was sent twice is listed twice, unlike in cgiFormEntries.
    for (size_t i = 0; i < all.size(); i++) {
        arr[i] = dupText(all[i].name.c_str());
        if (!arr[i]) {
            cgiStringArrayFree(arr);
            return cgiFormMemory;
        }
    }
    *ptrToStringArray = arr;
    return cgiFormSuccess;
}

// ---------------------------------------------------------------------------
// Headers and escapes

static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The names are fixed English texts because cookie dates require them, whatever the locale. tm_mon
// counts from 0 and can serve as the index directly.
static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void cgiHeaderCookieSetString(const char *name, const char *value, int secondsToLive,
                              const char *path, const char *domain)
{
    // A negative lifetime gives a date in the past, which makes a browser delete the cookie.
    time_t then = time(nullptr) + secondsToLive;
    struct tm gt;
    gmtime_r(&then, &gt);
    // This line ends with a single CR LF and leaves the header open. Cookies must therefore be
    // sent before the location, status or content-type call, which ends the header.
    fprintf(
        cgiOut,
        "Set-Cookie: %s=%s; domain=%s; expires=%s, %02d-%s-%04d %02d:%02d:%02d GMT; path=%s\r\n",
        name, value, domain, kDays[gt.tm_wday], gt.tm_mday, kMonths[gt.tm_mon], gt.tm_year + 1900,
        gt.tm_hour, gt.tm_min, gt.tm_sec, path);
}

void cgiHeaderCookieSetInteger(const char *name, int value, int secondsToLive, const char *path,
                               const char *domain)
{
    // The longest int text has 11 characters, so the buffer holds every value.
    char buf[32];
    snprintf(buf, sizeof(buf), "%d", value);
    cgiHeaderCookieSetString(name, buf, secondsToLive, path, domain);
}

void cgiHeaderLocation(const char *redirectUrl)
{
    // The second CR LF ends the header block, so what is written afterwards is body. The status
    // and content-type writers do the same, so one reply uses only one of the three.
    fprintf(cgiOut, "Location: %s\r\n\r\n", redirectUrl);
}

void cgiHeaderStatus(int status, const char *statusMessage)
{
    fprintf(cgiOut, "Status: %d %s\r\n\r\n", status, statusMessage);
}

void cgiHeaderContentType(const char *mimeType)
{
    fprintf(cgiOut, "Content-type: %s\r\n\r\n", mimeType);
}

cgiFormResultType cgiHtmlEscapeData(const char *data, int len)
{
    // The length is given by the caller, so data may hold zero bytes and needs no terminator.
    for (int i = 0; i < len; i++) {
        const char *rep = nullptr;
        switch (data[i]) {
        case '<': rep = "&lt;"; break;
        case '&': rep = "&amp;"; break;
        case '>': rep = "&gt;"; break;
        default: break;
        }
        int r = rep ? fputs(rep, cgiOut) : putc(data[i], cgiOut);
        // putc returns the byte as an unsigned value, so a data byte 0xFF is not mistaken for a
        // write error.
        if (r == EOF)
            return cgiFormIO;
    }
    return cgiFormSuccess;
}

cgiFormResultType cgiHtmlEscape(const char *s)
{
    return cgiHtmlEscapeData(s, static_cast<int>(strlen(s)));
}

cgiFormResultType cgiValueEscapeData(const char *data, int len)
{
    for (int i = 0; i < len; i++) {
        // Only the double quote is replaced; '<', '>' and '&' pass unchanged, unlike in
        // cgiHtmlEscapeData.
        int r = data[i] == '"' ? fputs("&#34;", cgiOut) : putc(data[i], cgiOut);
        if (r == EOF)
            return cgiFormIO;
    }
    return cgiFormSuccess;
}

cgiFormResultType cgiValueEscape(const char *s)
{
    return cgiValueEscapeData(s, static_cast<int>(strlen(s)));
}

// ---------------------------------------------------------------------------
// Capture file

static bool writeInt(FILE *f, int v)
{
    // The int is written in its memory form, so a capture can be read back only where int has the
    // same size and byte order.
    return fwrite(&v, sizeof(v), 1, f) == 1;
}

static bool writeText(FILE *f, const char *s, size_t n)
{
    // Lengths are stored as int, so a longer text cannot be written. "abc" becomes the number 3
    // and three bytes, without a terminator.
    if (n > static_cast<size_t>(INT_MAX))
        return false;
    return writeInt(f, static_cast<int>(n)) && (n == 0 || fwrite(s, 1, n, f) == n);
}

static bool writeText(FILE *f, const char *s)
{
    return writeText(f, s, strlen(s));
}

static bool copyFileBytes(const char *from, FILE *to, long long count)
{
    FILE *in = fopen(from, "rb");
    if (!in)
        return false;
    char buf[kReadChunk];
    bool ok = true;
    // Exactly count bytes must be copied. A source that ends early is a failure, because the
    // length already written would no longer match.
    while (count > 0) {
        size_t n = fread(buf, 1, static_cast<size_t>(std::min<long long>(count, sizeof(buf))), in);
        if (n == 0 || fwrite(buf, 1, n, to) != n) {
            ok = false;
            break;
        }
        count -= static_cast<long long>(n);
    }
    fclose(in);
    return ok;
}

cgiEnvironmentResultType cgiWriteEnvironment(const char *filename)
{
    FILE *f = fopen(filename, "wb");
    if (!f)
        return cgiEnvironmentIO;
    // The layout is the version, the environment texts, the content length and then the entries up
    // to the end of the file. cgiReadEnvironment reads the same order, so both must change
    // together.
    bool ok = writeText(f, kCaptureVersion);
    for (int i = 0; ok && i < kEnvTextCount; i++)
        ok = writeText(f, *kEnvTexts[i]);
    ok = ok && writeInt(f, cgiContentLength);
    // The number of entries is not stored. Each has four texts, its length and a file flag,
    // followed by the upload's bytes when the flag is 1.
    for (cgiFormEntry *e = cgiFormEntryFirst; ok && e; e = e->next) {
        bool isFile = e->tfileName[0] != '\0';
        ok = writeText(f, e->attr) && writeText(f, e->value) && writeText(f, e->fileName) &&
             writeText(f, e->contentType) && writeInt(f, e->valueLength) &&
             writeInt(f, isFile ? 1 : 0);
        if (ok && isFile)
            ok = copyFileBytes(e->tfileName, f, e->valueLength);
    }
    // Buffered data may fail to be written only at this point, so the result counts.
    if (fclose(f) != 0)
        ok = false;
    if (!ok) {
        // A partly written capture is removed, so no broken file is left under this name.
        unlink(filename);
        return cgiEnvironmentIO;
    }
    return cgiEnvironmentSuccess;
}

namespace {
// Reads a capture while counting down the bytes left, so a stored length can be checked against
// the file before it is used.
struct CaptureReader {
    FILE *f;
    long long left;  // bytes of the file not yet read
    // Failures count as I/O errors unless readText runs out of memory and changes this.
    cgiEnvironmentResultType err = cgiEnvironmentIO;

    bool readInt(int *v)
    {
        if (left < static_cast<long long>(sizeof(int)) || fread(v, sizeof(int), 1, f) != 1)
            return false;
        left -= static_cast<long long>(sizeof(int));
        return true;
    }
    // A text of the file into a new malloc'ed string; NULL on failure.
    char *readText()
    {
        int n;
        // A length beyond the rest of the file is refused before malloc, so a damaged number
        // cannot cause a huge allocation.
        if (!readInt(&n) || n < 0 || n > left)
            return nullptr;
        char *s = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!s) {
            err = cgiEnvironmentMemory;
            return nullptr;
        }
        if (n > 0 && fread(s, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
            free(s);
            return nullptr;
        }
        left -= n;
        s[n] = '\0';
        return s;
    }
};
}  // namespace

cgiEnvironmentResultType cgiReadEnvironment(const char *filename)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return cgiEnvironmentIO;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        return cgiEnvironmentIO;
    }
    CaptureReader rd{f, static_cast<long long>(st.st_size), cgiEnvironmentIO};
    // Everything is read into local variables first. The live state is replaced only after the
    // whole file proved readable, so a failed restore leaves it as it was.
    std::vector<char *> texts;
    EntryList list;
    cgiEnvironmentResultType result = cgiEnvironmentSuccess;
    // Each failure after this point goes through here, which releases the texts, entries and
    // spools gathered so far. Anything not yet in texts or list must be freed by the caller first.
    auto fail = [&](cgiEnvironmentResultType r) {
        for (char *p : texts)
            free(p);
        freeEntryList(list.head, true);
        fclose(f);
        return r;
    };

    char *version = rd.readText();
    if (!version)
        return fail(rd.err);
    // The comparison is kept in a variable so that the text can be freed before either way out.
    bool right = strcmp(version, kCaptureVersion) == 0;
    free(version);
    if (!right)
        return fail(cgiEnvironmentWrongVersion);
    for (int i = 0; i < kEnvTextCount; i++) {
        char *t = rd.readText();
        if (!t)
            return fail(rd.err);
        texts.push_back(t);
    }
    int contentLength;
    if (!rd.readInt(&contentLength))
        return fail(cgiEnvironmentIO);

    // The entries have no count, so they end where the file does. A partial entry at the end fails
    // in one of the reads below.
    while (rd.left > 0) {
        // Null pointers let freeParts run when only some of the four texts were read.
        char *parts[4] = {nullptr, nullptr, nullptr, nullptr};
        auto freeParts = [&]() {
            for (char *p : parts)
                free(p);
        };
        // The loop variable is a reference, so each text lands in the array, where freeParts can
        // find it.
        for (char *&p : parts) {
            p = rd.readText();
            if (!p) {
                freeParts();
                return fail(rd.err);
            }
        }
        int valueLength, isFile;
        if (!rd.readInt(&valueLength) || !rd.readInt(&isFile) || valueLength < 0) {
            freeParts();
            return fail(cgiEnvironmentIO);
        }
        std::string tname;
        int spool = -1;
        if (isFile == 1) {
            // The announced size is checked before a spool is made for it.
            if (valueLength > rd.left) {
                freeParts();
                return fail(cgiEnvironmentIO);
            }
            spool = newSpool(&tname);
            // Writing goes through a duplicate, so it can be closed and its result checked while
            // the spool descriptor stays open for the entry.
            int fd = spool < 0 ? -1 : dup(spool);
            if (fd < 0) {
                if (spool >= 0)
                    close(spool);
                freeParts();
                return fail(cgiEnvironmentIO);
            }
            char buf[kReadChunk];
            long long count = valueLength;
            bool ok = true;
            while (count > 0) {
                size_t want = static_cast<size_t>(std::min<long long>(count, sizeof(buf)));
                size_t n = fread(buf, 1, want, f);
                // A short read or a short write both end the copy, as the spool would lack bytes
                // of the upload.
                if (n != want || write(fd, buf, n) != static_cast<ssize_t>(n)) {
                    ok = false;
                    break;
                }
                count -= static_cast<long long>(n);
            }
            // count is what was not copied, so the difference is the number of bytes taken from
            // the file.
            rd.left -= valueLength - count;
            if (close(fd) != 0)
                ok = false;
            if (!ok) {
                close(spool);
                freeParts();
                return fail(cgiEnvironmentIO);
            }
        }
        // A text's length is measured again rather than taken from the file, so it always agrees
        // with the string.
        int len = isFile == 1 ? valueLength : static_cast<int>(strlen(parts[1]));
        cgiFormEntry *e = newEntry(parts[0], parts[1], len, parts[2], parts[3], tname.c_str());
        freeParts();
        if (!e) {
            // The entry was not made, so the spool still belongs to this function.
            if (spool >= 0)
                close(spool);
            return fail(cgiEnvironmentMemory);
        }
        list.append(e);
    }
    fclose(f);

    // Success: replace the current state.
    freeEntryList(s_list.head, true);
    // The environment pointers may refer to these texts until the loop below sets them, so nothing
    // may read them in between.
    freeRestoredTexts();
    // The entries pass to the live list here; the local list has no destructor and frees nothing.
    s_list = list;
    cgiFormEntryFirst = s_list.head;
    cgiFindTarget = nullptr;
    cgiFindPos = nullptr;
    for (int i = 0; i < kEnvTextCount; i++)
        *kEnvTexts[i] = texts[i];
    // From now on this vector owns the texts, and cgiFreeResources or the next restore releases
    // them.
    s_restoredTexts = texts;
    // The restored content type is already cut at ';'; keep its copy too.
    size_t n = strlen(texts[kContentTypeIndex]);
    if (n >= sizeof(cgiContentTypeData))
        n = sizeof(cgiContentTypeData) - 1;
    memcpy(cgiContentTypeData, texts[kContentTypeIndex], n);
    cgiContentTypeData[n] = '\0';
    cgiContentLength = contentLength;
    // The flag is set once the texts are in place, so cgiFreeResources knows that it must release
    // them.
    cgiRestored = 1;
    return result;
}
