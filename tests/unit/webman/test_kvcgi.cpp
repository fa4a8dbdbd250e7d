// Request parser, getters, uploads, cookies, escapes and the capture file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kvtask/webman/kvcgi.h"

// The temporary upload files the library makes in this process, by name.
// Other programs (and the fuzzer) make files of the same pattern in /tmp at
// the same time, so counting /tmp would not tell whose a file is.
static std::vector<std::string> &madeTempFiles()
{
    // A local static is built on first use, so it is ready even if mkstemp is called while other
    // globals are still being set up.
    static std::vector<std::string> made;
    return made;
}

// Defined in the test program, this takes the place of the C library's function for calls made in
// the process. It forwards to the real one and notes the names that matter.
extern "C" int mkstemp(char *pattern)
{
    using Mkstemp = int (*)(char *);
    // RTLD_NEXT finds the next definition after this one; an ordinary lookup could return this
    // function and recurse without end.
    static const Mkstemp real = reinterpret_cast<Mkstemp>(dlsym(RTLD_NEXT, "mkstemp"));
    int fd = real(pattern);
    // The real call has replaced the X characters by now, so the pattern holds the final name.
    // "/tmp/kvcgi" is 10 characters long; files with other names and failed calls are not noted.
    if (fd >= 0 && strncmp(pattern, "/tmp/kvcgi", 10) == 0)
        madeTempFiles().push_back(pattern);
    return fd;
}

namespace {

// The length is kept beside the value because they can differ: a file part has an empty value and
// the size of its file as length.
struct Entry {
    std::string name, value;
    int length;
    bool operator==(const Entry &o) const
    {
        return name == o.name && value == o.value && length == o.length;
    }
};

// Lets a failed comparison print the entries readably instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.name << "=" << e.value << " (" << e.length << ")}";
}

// Copies the parser's linked list in its order, so the result can be compared whole and stays
// valid after the request is freed.
std::vector<Entry> entries()
{
    std::vector<Entry> out;
    for (cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        out.push_back({e->attr, e->value, e->valueLength});
    return out;
}

// The variables that Request sets. It clears them all first, so nothing carries over from the
// request before.
const char *const kEnv[] = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH",
                            "HTTP_COOKIE"};

// One request: environment plus body; parses on construction, frees on exit.
class Request {
public:
    // A null pointer leaves its variable unset, which is different from an empty one. The query
    // string is set in every case, even for POST.
    Request(const char *method, const std::string &query, const char *ctype = nullptr,
            const char *clen = nullptr, const std::string &body = "", const char *cookie = nullptr)
    {
        for (const char *n : kEnv)
            unsetenv(n);
        if (method)
            setenv("REQUEST_METHOD", method, 1);
        setenv("QUERY_STRING", query.c_str(), 1);
        if (ctype)
            setenv("CONTENT_TYPE", ctype, 1);
        if (clen)
            setenv("CONTENT_LENGTH", clen, 1);
        if (cookie)
            setenv("HTTP_COOKIE", cookie, 1);
        // fmemopen reads from this copy in place, so it is a member and lives until the destructor
        // has closed the stream.
        body_ = body;
        in_ = fmemopen(body_.empty() ? nullptr : &body_[0], body_.size(), "r");
        // An empty body may give no stream; /dev/null then stands for a request whose body ends at
        // once.
        if (!in_)
            in_ = fopen("/dev/null", "r");
        // What the library prints goes to a file of its own, so tests can read it back through
        // output().
        out_ = tmpfile();
        result = cgiInit(in_, out_);
    }
    ~Request()
    {
        // The library's state is released before the streams it was given are closed.
        cgiFreeResources();
        fclose(in_);
        fclose(out_);
    }
    std::string output()
    {
        // Buffered text has to reach the file before the position moves back to its start.
        fflush(out_);
        rewind(out_);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), out_)) > 0)
            s.append(buf, n);
        return s;
    }
    cgiParseResultType result;

private:
    std::string body_;
    FILE *in_;
    FILE *out_;
};

// How many of the temporary files made since the last call to
// forgetTempUploads() are still there.
int countTempUploads()
{
    // Checks the noted names by access, so a file that was made and already unlinked does not
    // count.
    return static_cast<int>(
        std::count_if(madeTempFiles().begin(), madeTempFiles().end(),
                      [](const std::string &name) { return access(name.c_str(), F_OK) == 0; }));
}

void forgetTempUploads()
{
    madeTempFiles().clear();
}

// A body of exactly cgiFormBodyMax bytes is still read.
TEST(KvcgiParse, FormBodyAtTheBound)
{
    // 2 characters for "a=", the filling of cgiFormBodyMax - 5 and 3 for "&b=" make exactly the
    // bound.
    std::string body = "a=" + std::string(cgiFormBodyMax - 5, 'x') + "&b=";
    ASSERT_EQ(body.size(), static_cast<size_t>(cgiFormBodyMax));
    const std::string len = std::to_string(body.size());
    Request r("POST", "", "application/x-www-form-urlencoded", len.c_str(), body);
    ASSERT_EQ(r.result, cgiParseSuccess);
    // The empty "b" at the very end proves that the last bytes of the body were read.
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(cgiFormEntryFirst->valueLength, cgiFormBodyMax - 5);
}

// ---------------------------------------------------------------------------

struct QueryCase {
    const char *query;
    std::vector<Entry> want;
};

TEST(KvcgiParse, QueryStrings)
{
    // A name runs up to "=", so "&&b=2" yields the name "&b", and a piece without "=" at the end
    // is dropped. A character that is no hex digit counts as 0: "%G1" becomes byte 1, and "%zz"
    // becomes a zero byte, which ends the value. An escape cut off at the end of the query is left
    // out, and a "%00" cuts names as well as values.
    const QueryCase cases[] = {
        {"a=1&b=2&a=3", {{"a", "1", 1}, {"b", "2", 1}, {"a", "3", 1}}},
        {"", {}},
        {"abc", {}},
        {"a=1&junk", {{"a", "1", 1}}},
        {"a=1&&b=2", {{"a", "1", 1}, {"&b", "2", 1}}},
        {"x=%41", {{"x", "A", 1}}},
        {"x=%41%42c", {{"x", "ABc", 3}}},
        {"x=ab%4", {{"x", "ab", 2}}},
        {"x=ab%", {{"x", "ab", 2}}},
        {"x=%zz", {{"x", "", 0}}},
        {"x=a%00b", {{"x", "a", 1}}},
        {"x=%G1", {{"x", "\x01", 1}}},
        {"x=a+b+", {{"x", "a b ", 4}}},
        {"x%3Dy+z=1", {{"x=y z", "1", 1}}},
        {"=v&k=", {{"", "v", 1}, {"k", "", 0}}},
        {"x=a=b", {{"x", "a=b", 3}}},
        {"x=%e2%82%ac", {{"x", "\xe2\x82\xac", 3}}},
        {"n%00x=1", {{"n", "1", 1}}},
    };
    for (const QueryCase &c : cases) {
        Request r("GET", c.query);
        EXPECT_EQ(r.result, cgiParseSuccess) << c.query;
        EXPECT_EQ(entries(), c.want) << c.query;
        // For GET the length is taken from the query string, since no CONTENT_LENGTH is set here.
        EXPECT_EQ(cgiContentLength, static_cast<int>(strlen(c.query)));
    }
}

TEST(KvcgiParse, FirstValueOfRepeatedName)
{
    // The method is written in lower case and still counts as GET.
    Request r("get", "a=1&b=2&a=3");
    char buf[16];
    EXPECT_EQ(cgiFormString("a", buf, sizeof buf), cgiFormSuccess);
    EXPECT_STREQ(buf, "1");
    // Names are compared with their case. On failure the buffer is emptied, so the "1" from the
    // call before must be gone.
    EXPECT_EQ(cgiFormString("A", buf, sizeof buf), cgiFormNotFound);
    EXPECT_STREQ(buf, "");
    char **all = nullptr;
    EXPECT_EQ(cgiFormStringMultiple("a", &all), cgiFormSuccess);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all[0], "1");
    EXPECT_STREQ(all[1], "3");
    EXPECT_EQ(all[2], nullptr);
    cgiStringArrayFree(all);
    // Even without a match the caller gets an array, holding just the closing null pointer, and
    // has to free it.
    EXPECT_EQ(cgiFormStringMultiple("zz", &all), cgiFormNotFound);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all[0], nullptr);
    cgiStringArrayFree(all);
    // A repeated name is listed once, at the place of its first appearance: a, b, a gives a, b.
    EXPECT_EQ(cgiFormEntries(&all), cgiFormSuccess);
    EXPECT_STREQ(all[0], "a");
    EXPECT_STREQ(all[1], "b");
    EXPECT_EQ(all[2], nullptr);
    cgiStringArrayFree(all);
}

TEST(KvcgiParse, NoMethodMeansNoEntries)
{
    // A missing method is not an error; the query is simply not read.
    Request none(nullptr, "a=1");
    EXPECT_EQ(none.result, cgiParseSuccess);
    EXPECT_TRUE(entries().empty());
    // Parsed while the first request is still alive. The library's state is global, so the entries
    // seen are those of this one, and at the end of the test the resources are freed twice in a
    // row.
    Request head("HEAD", "a=1");
    EXPECT_TRUE(entries().empty());
}

// ---------------------------------------------------------------------------

struct StringCase {
    const char *query;
    // The buffer size as passed to the getter, with the terminator counted in.
    int max;
    const char *want;
    cgiFormResultType code;
    // The result of the second getter, which gets at least 16 bytes in every case.
    const char *wantNoNewlines;
};

TEST(KvcgiGetters, StringLineEndsAndLimits)
{
    // CR LF, a lone LF and a lone CR each become one "\n", so CR CR LF gives two. The size
    // includes the terminator: "abc" needs 4, and with 3 only "ab" fits and the result is
    // cgiFormTruncated. A limit applies after the conversion: with 3, the text "a\n\nb" comes out
    // as "a\n".
    const StringCase cases[] = {
        {"v=abc", 16, "abc", cgiFormSuccess, "abc"},
        {"v=abc", 1, "", cgiFormTruncated, "abc"},
        {"v=abc", 3, "ab", cgiFormTruncated, "abc"},
        {"v=abc", 4, "abc", cgiFormSuccess, "abc"},
        {"v=", 16, "", cgiFormEmpty, ""},
        {"v=a%0D%0Ab", 16, "a\nb", cgiFormSuccess, "ab"},
        {"v=a%0Ab", 16, "a\nb", cgiFormSuccess, "ab"},
        {"v=a%0Db", 16, "a\nb", cgiFormSuccess, "ab"},
        {"v=a%0D%0A%0D%0Ab", 16, "a\n\nb", cgiFormSuccess, "ab"},
        {"v=a%0D%0D%0Ab", 16, "a\n\nb", cgiFormSuccess, "ab"},
        {"v=a%0D%0A%0D%0Ab", 3, "a\n", cgiFormTruncated, "ab"},
        {"v=%0D%0A", 16, "\n", cgiFormSuccess, ""},
    };
    for (const StringCase &c : cases) {
        Request r("GET", c.query);
        char buf[32];
        // Filled with a known letter so that the check of buf[c.max] below can notice a byte
        // written past the limit. The largest limit is 16, well inside the 32 bytes.
        memset(buf, 'X', sizeof buf);
        EXPECT_EQ(cgiFormString("v", buf, c.max), c.code) << c.query << " max " << c.max;
        EXPECT_STREQ(buf, c.want) << c.query << " max " << c.max;
        EXPECT_EQ(buf[c.max], 'X') << "wrote past max: " << c.query;
        // Small limits are raised to 16, because this call tests the removal of line ends and not
        // the truncation.
        cgiFormStringNoNewlines("v", buf, c.max < 16 ? 16 : c.max);
        EXPECT_STREQ(buf, c.wantNoNewlines) << c.query;
    }
}

struct IntCase {
    const char *query;
    int want;
    cgiFormResultType code;
};

TEST(KvcgiGetters, Integer)
{
    // Reading skips leading white space and stops at the first character that does not fit, so
    // "12ab" is 12. A lone "-" counts as 0 with success, but "abc" is a bad type. Numbers out of
    // range stop at INT_MAX or INT_MIN. Bad type, empty and not found give the default -5.
    const IntCase cases[] = {
        {"n=42", 42, cgiFormSuccess},
        {"n=+42", 42, cgiFormSuccess},
        {"n=%2042", 42, cgiFormSuccess},
        {"n=%09%0A7", 7, cgiFormSuccess},
        {"n=-12", -12, cgiFormSuccess},
        {"n=12ab", 12, cgiFormSuccess},
        {"n=-", 0, cgiFormSuccess},
        {"n=abc", -5, cgiFormBadType},
        {"n=", -5, cgiFormEmpty},
        {"m=1", -5, cgiFormNotFound},
        {"n=99999999999999", INT_MAX, cgiFormSuccess},
        {"n=-99999999999999", INT_MIN, cgiFormSuccess},
    };
    for (const IntCase &c : cases) {
        Request r("GET", c.query);
        // 777 is no expected result, so a getter that leaves the variable alone is caught.
        int v = 777;
        EXPECT_EQ(cgiFormInteger("n", &v, -5), c.code) << c.query;
        EXPECT_EQ(v, c.want) << c.query;
    }
    Request r("GET", "n=50&m=-3&d=.5&e=1e3x&f=x&g=2.5e");
    int v;
    // A value outside the range moves to the nearer end, 50 to 10 and -3 to 0, and the result code
    // tells that it was changed. The default of 1 is not used for this.
    EXPECT_EQ(cgiFormIntegerBounded("n", &v, 0, 10, 1), cgiFormConstrained);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(cgiFormIntegerBounded("m", &v, 0, 10, 1), cgiFormConstrained);
    EXPECT_EQ(v, 0);
    double d;
    EXPECT_EQ(cgiFormDouble("d", &d, 9), cgiFormSuccess);
    EXPECT_DOUBLE_EQ(d, 0.5);
    // "1e3x" reads as 1000 and ignores the x. In "2.5e" further down the exponent has no digits,
    // so it is left out and 2.5 remains.
    EXPECT_EQ(cgiFormDouble("e", &d, 9), cgiFormSuccess);
    EXPECT_DOUBLE_EQ(d, 1000);
    EXPECT_EQ(cgiFormDouble("f", &d, 9), cgiFormBadType);
    EXPECT_DOUBLE_EQ(d, 9);
    EXPECT_EQ(cgiFormDouble("g", &d, 9), cgiFormSuccess);
    EXPECT_DOUBLE_EQ(d, 2.5);
    // The bounded form for doubles works alike: 1000 is brought down to 10.
    EXPECT_EQ(cgiFormDoubleBounded("e", &d, 0, 10, 1), cgiFormConstrained);
    EXPECT_DOUBLE_EQ(d, 10);
}

TEST(KvcgiGetters, ChoicesCheckboxesAndSpace)
{
    Request r("GET", "c=blue&c=red&c=pink&s=red&box=");
    const char *const colours[] = {"red", "green", "blue"};
    int idx;
    EXPECT_EQ(cgiFormSelectSingle("s", colours, 3, &idx, -1), cgiFormSuccess);
    EXPECT_EQ(idx, 0);
    // Of the three values of "c" the first, "blue", decides, hence index 2.
    EXPECT_EQ(cgiFormSelectSingle("c", colours, 3, &idx, -1), cgiFormSuccess);
    EXPECT_EQ(idx, 2);
    // The field exists but its empty value is not among the choices. This has its own code, apart
    // from that of a missing field, and both yield the default.
    EXPECT_EQ(cgiFormRadio("box", colours, 3, &idx, -1), cgiFormNoSuchChoice);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(cgiFormSelectSingle("none", colours, 3, &idx, 7), cgiFormNotFound);
    EXPECT_EQ(idx, 7);
    int flags[3], invalid = -1;
    // red and blue set their flags, and "pink", which is no choice, shows up in invalid.
    EXPECT_EQ(cgiFormSelectMultiple("c", colours, 3, flags, &invalid), cgiFormSuccess);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(invalid, 1);
    // The field is present, yet the result is not found because no value matched a choice; invalid
    // still reports the empty value.
    EXPECT_EQ(cgiFormCheckboxMultiple("box", colours, 3, flags, &invalid), cgiFormNotFound);
    EXPECT_EQ(invalid, 1);
    // A checkbox counts as ticked when its name was sent at all, even with an empty value.
    EXPECT_EQ(cgiFormCheckboxSingle("box"), cgiFormSuccess);
    EXPECT_EQ(cgiFormCheckboxSingle("nobox"), cgiFormNotFound);
    int space;
    EXPECT_EQ(cgiFormStringSpaceNeeded("c", &space), cgiFormSuccess);
    // The longest need is that of the first value: "blue" has 4 characters and 1 goes to the
    // terminator. A missing field still needs 1, for the empty string.
    EXPECT_EQ(space, 5);
    EXPECT_EQ(cgiFormStringSpaceNeeded("zz", &space), cgiFormNotFound);
    EXPECT_EQ(space, 1);
}

// ---------------------------------------------------------------------------

struct PostCase {
    const char *what;
    const char *ctype;
    // Null leaves CONTENT_LENGTH unset.
    const char *clen;
    std::string body;
    cgiParseResultType result;
    std::vector<Entry> want;
    int contentLength;
};

TEST(KvcgiParse, PostBodies)
{
    // The announced length rules: with 3, just "a=1" of "a=1&b=2" is read. A missing, negative or
    // non-numeric length counts as 0 and gives an empty but successful parse. A body shorter than
    // announced is cgiParseIO, and its fields are dropped. A number too large for an int becomes
    // INT_MAX. Other content types succeed without entries.
    const PostCase cases[] = {
        {"plain form",
         "application/x-www-form-urlencoded",
         "7",
         "a=1&b=2",
         cgiParseSuccess,
         {{"a", "1", 1}, {"b", "2", 1}},
         7},
        {"charset parameter",
         "application/x-www-form-urlencoded; charset=UTF-8",
         "3",
         "a=1",
         cgiParseSuccess,
         {{"a", "1", 1}},
         3},
        {"type in capitals",
         "APPLICATION/X-WWW-FORM-URLENCODED",
         "3",
         "a=1",
         cgiParseSuccess,
         {{"a", "1", 1}},
         3},
        {"only the announced bytes",
         "application/x-www-form-urlencoded",
         "3",
         "a=1&b=2",
         cgiParseSuccess,
         {{"a", "1", 1}},
         3},
        {"other content type", "text/plain", "3", "a=1", cgiParseSuccess, {}, 3},
        {"json", "application/json", "9", "{\"a\":1}xx", cgiParseSuccess, {}, 9},
        {"no length", "application/x-www-form-urlencoded", nullptr, "a=1", cgiParseSuccess, {}, 0},
        {"zero length", "application/x-www-form-urlencoded", "0", "a=1", cgiParseSuccess, {}, 0},
        {"not a number", "application/x-www-form-urlencoded", "abc", "a=1", cgiParseSuccess, {}, 0},
        {"negative length",
         "application/x-www-form-urlencoded",
         "-5",
         "a=1",
         cgiParseSuccess,
         {},
         0},
        {"short body", "application/x-www-form-urlencoded", "10", "a=1", cgiParseIO, {}, 10},
        // A body above cgiFormBodyMax is refused before it is read.
        {"huge length",
         "application/x-www-form-urlencoded",
         "99999999999999999999",
         "a=1",
         cgiParseMemory,
         {},
         INT_MAX},
        {"length one above the bound",
         "application/x-www-form-urlencoded",
         "1048577",
         "a=1",
         cgiParseMemory,
         {},
         cgiFormBodyMax + 1},
        {"empty body", "application/x-www-form-urlencoded", "4", "", cgiParseIO, {}, 4},
    };
    for (const PostCase &c : cases) {
        // The query string is there to prove that a POST takes its fields from the body alone.
        Request r("POST", "q=ignored", c.ctype, c.clen, c.body);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(entries(), c.want) << c.what;
        EXPECT_EQ(cgiContentLength, c.contentLength) << c.what;
        // Even a refused request must not print anything; the reply belongs to the calling
        // program.
        EXPECT_EQ(r.output(), "") << c.what;
    }
}

struct TypeCase {
    const char *ctype;
    const char *type;
    const char *boundary;
};

TEST(KvcgiParse, ContentTypeParameters)
{
    // Parameter names ignore case, a space ends an unquoted value, so "q r" gives "q", and the
    // first of two boundaries wins. A missing parameter reads as an empty string.
    const TypeCase cases[] = {
        {"multipart/form-data; charset=x; boundary=abc", "multipart/form-data", "abc"},
        {"multipart/form-data;BOUNDARY=q r", "multipart/form-data", "q"},
        {"multipart/form-data; boundary=one; boundary=two", "multipart/form-data", "one"},
        {"multipart/form-data", "multipart/form-data", ""},
        {"text/plain;charset=utf-8", "text/plain", ""},
        {"", "", ""},
    };
    for (const TypeCase &c : cases) {
        Request r("GET", "", c.ctype);
        EXPECT_STREQ(cgiContentType, c.type) << c.ctype;
        EXPECT_STREQ(cgiMultipartBoundary, c.boundary) << c.ctype;
    }
    std::string longType(2000, 'x');
    Request r("GET", "", longType.c_str());
    // The type is cut to 1023 characters, and the program still gets a terminated string.
    EXPECT_EQ(strlen(cgiContentType), 1023u);
    EXPECT_EQ(strlen(cgiRemoteUser), 0u);  // unset variables read as ""
}

// ---------------------------------------------------------------------------

const char kBoundary[] = "XyZ--b";

// Each header line in the argument brings its own line end; the one added after them makes the
// blank line that starts the data. The line end after the data belongs to the next boundary and
// not to the part.
std::string part(const std::string &headers, const std::string &data)
{
    return std::string("--") + kBoundary + "\r\n" + headers + "\r\n" + data + "\r\n";
}

// Without close the body ends after the last part, with no boundary behind it.
std::string multipart(const std::string &parts, bool close = true)
{
    return parts + (close ? std::string("--") + kBoundary + "--\r\n" : "");
}

std::string binaryData()
{
    // The real delimiter is a line end, two dashes and "XyZ--b". The data holds beginnings of it
    // that break off at different characters, which a search must give back as data. One comes
    // after an extra CR, where a match has to start again at the second CR.
    std::string d = "line1\r\n--XyZ-";  // a near-boundary inside the data
    // Added by itself, because a zero byte inside the literal would end the string there.
    d.push_back('\0');
    d += "\r\n--XyZ--\r\n-\r\r\n--XyZ--c tail";
    // Steps of 7 run through all 256 byte values before they repeat, so 3000 bytes contain each
    // value several times.
    for (int i = 0; i < 3000; i++)
        d.push_back(static_cast<char>(i * 7));
    return d;
}

TEST(KvcgiMultipart, FieldsAndFiles)
{
    const std::string data = binaryData();
    // Text before the first boundary is skipped. Header and parameter names ignore case, and a
    // name may lack quotes. An empty filename makes an ordinary field, whose value ends at its
    // zero byte. The part marked as attachment yields no entry.
    const std::string body =
        "preamble text\r\n" +
        multipart(part("Content-Disposition: form-data; name=\"act\"\r\n", "upload") +
                  part("content-disposition: form-data; NAME=plain; filename=\"\"\r\n",
                       std::string("a\0b", 3)) +
                  part("Content-Disposition: attachment; name=\"skipped\"\r\n", "zzz") +
                  part("Content-Disposition: form-data; name=\"pic\"; filename=\"x y.png\"\r\n"
                       "Content-Type:   image/png\r\n",
                       data));
    const std::string len = std::to_string(body.size());
    forgetTempUploads();
    // Declared outside the block so that the spool's path can still be checked after the request
    // is destroyed.
    std::string tname;
    {
        Request r("POST", "", "multipart/form-data; boundary=XyZ--b", len.c_str(), body);
        ASSERT_EQ(r.result, cgiParseSuccess);
        std::vector<Entry> want = {
            {"act", "upload", 6}, {"plain", "a", 1}, {"pic", "", static_cast<int>(data.size())}};
        EXPECT_EQ(entries(), want);
        char buf[64];
        EXPECT_EQ(cgiFormFileName("pic", buf, sizeof buf), cgiFormSuccess);
        EXPECT_STREQ(buf, "x y.png");
        // Three characters and the terminator fit into 4 bytes, so "x y.png" becomes "x y".
        EXPECT_EQ(cgiFormFileName("pic", buf, 4), cgiFormTruncated);
        EXPECT_STREQ(buf, "x y");
        EXPECT_EQ(cgiFormFileName("act", buf, sizeof buf), cgiFormNoFileName);
        EXPECT_EQ(cgiFormFileName("nope", buf, sizeof buf), cgiFormNotFound);
        EXPECT_EQ(cgiFormFileContentType("pic", buf, sizeof buf), cgiFormSuccess);
        EXPECT_STREQ(buf, "image/png");
        EXPECT_EQ(cgiFormFileContentType("act", buf, sizeof buf), cgiFormNoContentType);
        int size = -1;
        EXPECT_EQ(cgiFormFileSize("pic", &size), cgiFormSuccess);
        EXPECT_EQ(size, static_cast<int>(data.size()));
        // The size is set to 0 when the field is no file, over the value from the call before.
        EXPECT_EQ(cgiFormFileSize("act", &size), cgiFormNotAFile);
        EXPECT_EQ(size, 0);

        cgiFilePtr f = nullptr;
        EXPECT_EQ(cgiFormFileOpen("act", &f), cgiFormNotAFile);
        ASSERT_EQ(cgiFormFileOpen("pic", &f), cgiFormSuccess);
        std::string got;
        int n;
        char chunk[100];
        // 100 bytes at a time, so the data comes in many pieces and the last one is shorter; n
        // tells how much of the chunk is valid.
        while (cgiFormFileRead(f, chunk, sizeof chunk, &n) == cgiFormSuccess)
            got.append(chunk, n);
        // Reading again after the end gives the end once more.
        EXPECT_EQ(cgiFormFileRead(f, chunk, sizeof chunk, &n), cgiFormEOF);
        EXPECT_EQ(cgiFormFileClose(f), cgiFormSuccess);
        EXPECT_EQ(got, data);
        EXPECT_EQ(cgiFormFileRead(nullptr, chunk, 1, &n), cgiFormOpenFailed);
        EXPECT_EQ(cgiFormFileClose(nullptr), cgiFormOpenFailed);

        // The spool was made in /tmp and unlinked at once: nothing is left
        // there whatever ends the process; it is read through its
        // descriptor.
        tname = cgiFormEntryFirst->next->next->tfileName;
        // rfind from position 0 matches at the start only, so this tests the prefix.
        EXPECT_EQ(tname.rfind("/proc/self/fd/", 0), 0u) << tname;
        ASSERT_EQ(madeTempFiles().size(), 1u);
        EXPECT_EQ(madeTempFiles()[0].rfind("/tmp/kvcgi", 0), 0u);
        EXPECT_EQ(countTempUploads(), 0);
        struct stat st;
        // stat goes through the /proc entry to the open file. A link count of 0 shows that no
        // folder names it any more, and the mode gives access to the owner alone.
        ASSERT_EQ(stat(tname.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, 0u);
    }
    // Freeing the request closes the descriptor, and the /proc path disappears with it.
    EXPECT_NE(access(tname.c_str(), F_OK), 0) << "upload spool still open";
    EXPECT_EQ(countTempUploads(), 0);
}

struct MultipartCase {
    const char *what;
    const char *ctype;
    std::string body;
    long extraLength;  // CONTENT_LENGTH = body size + this
    cgiParseResultType result;
    size_t entries;
};

TEST(KvcgiMultipart, BrokenBodies)
{
    const std::string one = part("Content-Disposition: form-data; name=\"a\"\r\n", "1");
    const std::string file =
        part("Content-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\n", "data");
    // A boundary that is absent or never found means no parts, which is a success with 0 entries.
    // Once a part has begun, its end must come: if the body stops before the next boundary the
    // result is cgiParseIO, and fields already read are dropped as well. A final boundary without
    // the closing dashes is accepted.
    const MultipartCase cases[] = {
        {"boundary at the start, LF-only headers", "multipart/form-data; boundary=XyZ--b",
         "--XyZ--b\nContent-Disposition: form-data; name=\"a\"\n\nv\r\n--XyZ--b--", 0,
         cgiParseSuccess, 1},
        {"no boundary parameter", "multipart/form-data", multipart(one), 0, cgiParseSuccess, 0},
        {"boundary never found", "multipart/form-data; boundary=other", multipart(one), 0,
         cgiParseSuccess, 0},
        {"empty body", "multipart/form-data; boundary=XyZ--b", "", 0, cgiParseSuccess, 0},
        {"missing later boundary", "multipart/form-data; boundary=XyZ--b",
         std::string("--XyZ--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue"), 0,
         cgiParseIO, 0},
        {"missing boundary after a file", "multipart/form-data; boundary=XyZ--b",
         one + "--XyZ--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\nd", 0,
         cgiParseIO, 0},
        {"headers cut off", "multipart/form-data; boundary=XyZ--b",
         "--XyZ--b\r\nContent-Disposition: form-data", 0, cgiParseIO, 0},
        {"length beyond the closing boundary", "multipart/form-data; boundary=XyZ--b",
         multipart(one + file), 50, cgiParseSuccess, 2},
        {"body cut by the length", "multipart/form-data; boundary=XyZ--b", multipart(one + file),
         -20, cgiParseIO, 0},
        {"no later boundary", "multipart/form-data; boundary=XyZ--b", multipart(one, false), 0,
         cgiParseIO, 0},
        {"last boundary without dashes", "multipart/form-data; boundary=XyZ--b", one + "--XyZ--b",
         0, cgiParseSuccess, 1},
        {"last boundary line without dashes", "multipart/form-data; boundary=XyZ--b",
         one + "--XyZ--b\r\n", 0, cgiParseSuccess, 1},
    };
    for (const MultipartCase &c : cases) {
        forgetTempUploads();
        {
            // Signed arithmetic, as the extra may be negative. With 50 the announced bytes never
            // come, but parsing ends at the closing boundary. With -20 the 12 bytes of the closing
            // line are lost and the data of the last file too.
            std::string len = std::to_string(static_cast<long>(c.body.size()) + c.extraLength);
            Request r("POST", "", c.ctype, len.c_str(), c.body);
            EXPECT_EQ(r.result, c.result) << c.what;
            EXPECT_EQ(entries().size(), c.entries) << c.what;
            EXPECT_EQ(r.output(), "") << c.what;
        }
        // Checked after the request is gone, for failed parses too: a refused body must not leave
        // a file behind.
        EXPECT_EQ(countTempUploads(), 0) << c.what;
    }
}

// The upload budget holds for all file parts of a request together: a
// later file part that passes what is left refuses the request, and a
// program without uploads (budget 0) keeps no file part at all.
TEST(KvcgiMultipart, BudgetIsPerRequest)
{
    // The limit is a global, so it is put back at the end for the tests that follow.
    const long long saved = cgiUploadMax;
    auto file = [](const char *name, const std::string &data) {
        return part(std::string("Content-Disposition: form-data; name=\"") + name +
                        "\"; filename=\"f.png\"\r\n",
                    data);
    };
    const std::string act = part("Content-Disposition: form-data; name=\"act\"\r\n", "set");
    // With a budget of 10, files of 5 and 5 bytes just fit, while 5 and 6 make 11 and refuse the
    // whole request, the field after them included. Likewise 7 and 7 fail, though each is below
    // 10. After a first file that was cut nothing is left, so even an empty second file is
    // refused. With budget 0 the file parts are skipped and the field stays.
    struct Case {
        const char *what;
        long long budget;
        std::string body;
        cgiParseResultType result;
        std::vector<Entry> want;
    } cases[] = {
        {"two files within the budget",
         10,
         multipart(file("a", "01234") + file("b", "56789") + act),
         cgiParseSuccess,
         {{"a", "", 5}, {"b", "", 5}, {"act", "set", 3}}},
        {"second file passes the rest",
         10,
         multipart(file("a", "01234") + file("b", "567890") + act),
         cgiParseMemory,
         {}},
        {"many files each within the bound",
         10,
         multipart(file("a", "0123456") + file("b", "0123456") + file("c", "0123456")),
         cgiParseMemory,
         {}},
        {"a file after a first one cut",
         10,
         multipart(file("a", std::string(50, 'x')) + file("b", "")),
         cgiParseMemory,
         {}},
        {"no uploads taken",
         0,
         multipart(file("a", "01234") + act + file("b", "x")),
         cgiParseSuccess,
         {{"act", "set", 3}}},
    };
    for (const Case &c : cases) {
        cgiUploadMax = c.budget;
        forgetTempUploads();
        {
            const std::string len = std::to_string(c.body.size());
            Request r("POST", "", "multipart/form-data; boundary=XyZ--b", len.c_str(), c.body);
            EXPECT_EQ(r.result, c.result) << c.what;
            EXPECT_EQ(entries(), c.want) << c.what;
        }
        EXPECT_EQ(countTempUploads(), 0) << c.what;
        // With no budget it is not enough that the files are gone: none may have been created in
        // the first place.
        if (c.budget <= 0) {
            EXPECT_TRUE(madeTempFiles().empty()) << c.what;
        }
    }
    cgiUploadMax = saved;
}

// An upload stops being written once it passes cgiUploadMax: the file keeps
// one byte more than the limit, the rest of the part is dropped and the
// fields after it are still read.  In-memory parts are held to
// cgiFormBodyMax together.
TEST(KvcgiMultipart, Bounds)
{
    const long long saved = cgiUploadMax;
    cgiUploadMax = 10;
    // The extra byte lets a program tell a full upload from one too large: with the limit 10, a
    // size of 10 is complete and 11 means that data was dropped.
    struct Case {
        const char *what;
        std::string data;
        std::string kept;
    } cases[] = {
        {"at the limit", "0123456789", "0123456789"},
        {"one byte over", "0123456789A", "0123456789A"},
        {"far over", std::string(100000, 'z'), std::string(11, 'z')},
    };
    for (const Case &c : cases) {
        const std::string body = multipart(
            part("Content-Disposition: form-data; name=\"f\"; filename=\"f.png\"\r\n", c.data) +
            part("Content-Disposition: form-data; name=\"act\"\r\n", "upload"));
        const std::string len = std::to_string(body.size());
        Request r("POST", "", "multipart/form-data; boundary=XyZ--b", len.c_str(), body);
        ASSERT_EQ(r.result, cgiParseSuccess) << c.what;
        // The field after the file proves that the parser skipped the dropped rest up to the right
        // boundary.
        std::vector<Entry> want = {{"f", "", static_cast<int>(c.kept.size())},
                                   {"act", "upload", 6}};
        EXPECT_EQ(entries(), want) << c.what;
        cgiFilePtr f = nullptr;
        ASSERT_EQ(cgiFormFileOpen("f", &f), cgiFormSuccess);
        std::string got;
        char chunk[4096];
        int n;
        while (cgiFormFileRead(f, chunk, sizeof chunk, &n) == cgiFormSuccess)
            got.append(chunk, n);
        cgiFormFileClose(f);
        EXPECT_EQ(got, c.kept) << c.what;
    }
    cgiUploadMax = saved;

    // Each half is one byte more than half the bound, so either would be accepted alone, but
    // together they pass it by 2 bytes.
    const std::string big = std::string(cgiFormBodyMax / 2 + 1, 'v');
    const std::string body = multipart(part("Content-Disposition: form-data; name=\"a\"\r\n", big) +
                                       part("Content-Disposition: form-data; name=\"b\"\r\n", big));
    const std::string len = std::to_string(body.size());
    forgetTempUploads();
    {
        Request r("POST", "", "multipart/form-data; boundary=XyZ--b", len.c_str(), body);
        EXPECT_EQ(r.result, cgiParseMemory);
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ(r.output(), "");
    }
    EXPECT_EQ(countTempUploads(), 0);
}

// ---------------------------------------------------------------------------

TEST(KvcgiCookies, Lookup)
{
    // The header has extra spaces, a value without a name, a number with a letter behind it and a
    // name without a value, to show which of them the lookups accept.
    Request r("GET", "", nullptr, nullptr, "", "a=1;  session=xyz123; =anon; num=42x; flag");
    char buf[8];
    EXPECT_EQ(cgiCookieString("session", buf, sizeof buf), cgiFormSuccess);
    EXPECT_STREQ(buf, "xyz123");
    // The size counts the terminator as it does for form fields, so 4 leaves "xyz".
    EXPECT_EQ(cgiCookieString("session", buf, 4), cgiFormTruncated);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(cgiCookieString("Session", buf, sizeof buf), cgiFormNotFound);
    EXPECT_STREQ(buf, "");
    int v;
    // Numbers are read as in the form getters: "42x" gives 42, while "xyz123" is a bad type and
    // yields the default.
    EXPECT_EQ(cgiCookieInteger("num", &v, -1), cgiFormSuccess);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(cgiCookieInteger("session", &v, -1), cgiFormBadType);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(cgiCookieInteger("gone", &v, -2), cgiFormNotFound);
    EXPECT_EQ(v, -2);
    char **names = nullptr;
    EXPECT_EQ(cgiCookies(&names), cgiFormSuccess);
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    for (char **p = names; *p; p++)
        got.push_back(*p);
    cgiStringArrayFree(names);
    // The cookie without a name and the one without "=" are not listed.
    EXPECT_EQ(got, (std::vector<std::string>{"a", "session", "num"}));
}

TEST(KvcgiOutput, HeadersAndEscapes)
{
    Request r("GET", "");
    // Each of these calls ends with a blank line and so closes the header block. A program would
    // send one of them; here they run in turn just to compare their text.
    cgiHeaderContentType("text/html");
    cgiHeaderStatus(404, "Not Found");
    cgiHeaderLocation("/x");
    // Markup is escaped but double quotes are not, and the "&" of an existing "&amp;" is escaped
    // again. cgiValueEscape does the reverse: it changes the quotes and leaves "<" and ">".
    EXPECT_EQ(cgiHtmlEscape("<a href=\"x\">&amp;</a>"), cgiFormSuccess);
    cgiValueEscape("say \"hi\" <b>");
    // The length limits the input, not the output: 2 characters of "a<b" become "a&lt;".
    cgiHtmlEscapeData("a<b", 2);
    EXPECT_EQ(r.output(), "Content-type: text/html\r\n\r\n"
                          "Status: 404 Not Found\r\n\r\n"
                          "Location: /x\r\n\r\n"
                          "&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt;"
                          "say &#34;hi&#34; <b>"
                          "a&lt;");
}

TEST(KvcgiOutput, CookieHeader)
{
    Request r("GET", "");
    cgiHeaderCookieSetInteger("n", 5, 3600, "/", "example.org");
    std::string out = r.output();
    // "Set-Cookie: n=5; domain=example.org; expires=Www, DD-Mmm-YYYY hh:mm:ss GMT; path=/\r\n"
    char day[4], mon[4];
    int dd, yyyy, hh, mm, ss;
    // The date depends on the clock, so its shape is checked: all 7 fields must convert, which
    // holds only if the fixed text between them matches too. The name fields take 3 characters, as
    // the arrays have 4.
    ASSERT_EQ(
        sscanf(out.c_str(),
               "Set-Cookie: n=5; domain=example.org; expires=%3s, %2d-%3s-%4d %2d:%2d:%2d GMT;",
               day, &dd, mon, &yyyy, &hh, &mm, &ss),
        7)
        << out;
    EXPECT_NE(std::string("SunMonTueWedThuFriSat").find(day), std::string::npos);
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(mon), std::string::npos);
    EXPECT_GE(yyyy, 2024);
    // The last 10 characters are the path and one line end, so this header does not close the
    // header block.
    EXPECT_EQ(out.substr(out.size() - 10), "; path=/\r\n");
}

// ---------------------------------------------------------------------------

std::string tempPath(const char *tag)
{
    // The process id keeps test programs that run at the same time from sharing a file.
    return std::string("/tmp/webman_test_") + tag + "_" + std::to_string(getpid());
}

TEST(KvcgiCapture, RoundTrip)
{
    const std::string data = binaryData();
    const std::string body =
        multipart(part("Content-Disposition: form-data; name=\"act\"\r\n", "upload") +
                  part("Content-Disposition: form-data; name=\"pic\"; filename=\"p.png\"\r\n"
                       "Content-Type: image/png\r\n",
                       data));
    const std::string len = std::to_string(body.size());
    const std::string capture = tempPath("capture");
    {
        Request r("POST", "q=1", "multipart/form-data; boundary=XyZ--b", len.c_str(), body, "c=1");
        ASSERT_EQ(r.result, cgiParseSuccess);
        // Written while the request is alive, since the capture is taken from the parsed state and
        // the spool is closed with the request.
        ASSERT_EQ(cgiWriteEnvironment(capture.c_str()), cgiEnvironmentSuccess);
    }
    forgetTempUploads();
    {
        // A different request comes first, so the checks below also prove that the restored one
        // replaces its entries and strings.
        Request r("GET", "other=2");
        ASSERT_EQ(cgiReadEnvironment(capture.c_str()), cgiEnvironmentSuccess);
        EXPECT_EQ(cgiRestored, 1);
        EXPECT_STREQ(cgiRequestMethod, "POST");
        EXPECT_STREQ(cgiQueryString, "q=1");
        // The type is restored without its parameters, in the form the parser keeps it.
        EXPECT_STREQ(cgiContentType, "multipart/form-data");
        EXPECT_STREQ(cgiCookie, "c=1");
        EXPECT_EQ(cgiContentLength, static_cast<int>(body.size()));
        std::vector<Entry> want = {{"act", "upload", 6},
                                   {"pic", "", static_cast<int>(data.size())}};
        EXPECT_EQ(entries(), want);
        char buf[32];
        EXPECT_EQ(cgiFormFileContentType("pic", buf, sizeof buf), cgiFormSuccess);
        EXPECT_STREQ(buf, "image/png");
        cgiFilePtr f;
        ASSERT_EQ(cgiFormFileOpen("pic", &f), cgiFormSuccess);
        std::string got;
        int n;
        char chunk[256];
        while (cgiFormFileRead(f, chunk, sizeof chunk, &n) == cgiFormSuccess)
            got.append(chunk, n);
        cgiFormFileClose(f);
        EXPECT_EQ(got, data);
        EXPECT_EQ(countTempUploads(), 0);  // the restored spool is unlinked too
        // The names were forgotten before this block, so the one file was made by the restore
        // itself.
        EXPECT_EQ(madeTempFiles().size(), 1u);
    }
    EXPECT_EQ(countTempUploads(), 0);
    // After the request is freed the strings read as empty.
    EXPECT_STREQ(cgiRequestMethod, "");

    // Damaged captures: a wrong version, a file cut short, no file at all.
    std::string bytes;
    {
        FILE *f = fopen(capture.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char c[4096];
        size_t n;
        while ((n = fread(c, 1, sizeof c, f)) > 0)
            bytes.append(c, n);
        fclose(f);
    }
    const std::string damaged = tempPath("damaged");
    // Opening with "wb" empties the file, so a shorter capture leaves no tail of the one before.
    auto writeBytes = [&](const std::string &b) {
        FILE *f = fopen(damaged.c_str(), "wb");
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    };
    std::string wrong = bytes;
    // Four bytes come before the version text and five letters before its digit, hence index 9.
    wrong[4 + 5] = '3';  // "KVCGI3.0"
    writeBytes(wrong);
    {
        Request r("GET", "keep=1");
        EXPECT_EQ(cgiReadEnvironment(damaged.c_str()), cgiEnvironmentWrongVersion);
        // Cut by the last byte, by half the upload's size, and near the beginning, to stop the
        // reader at different stages. All of them must report cgiEnvironmentIO, even with a single
        // byte missing.
        for (size_t cut : {bytes.size() - 1, bytes.size() - data.size() / 2, size_t(30)}) {
            writeBytes(bytes.substr(0, cut));
            EXPECT_EQ(cgiReadEnvironment(damaged.c_str()), cgiEnvironmentIO) << cut;
        }
        EXPECT_EQ(cgiReadEnvironment("/nonexistent/capture"), cgiEnvironmentIO);
        // A failed read must leave the current request as it was, with its own entries and not
        // marked as restored.
        EXPECT_EQ(entries(), (std::vector<Entry>{{"keep", "1", 1}})) << "failed read kept state";
        EXPECT_EQ(cgiRestored, 0);
    }
    // Spools made before a read failed must be gone as well.
    EXPECT_EQ(countTempUploads(), 0);
    EXPECT_EQ(cgiWriteEnvironment("/nonexistent/dir/capture"), cgiEnvironmentIO);
    unlink(capture.c_str());
    unlink(damaged.c_str());
}

}  // namespace
