// The page framework: argv and form reading, act selection, the reply
// stream of a whole page run, and the ready-flag wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <json-c/json.h>

#include "kvtask/webman/common.h"
#include "kvtask/webman/kvcgi.h"

namespace {

int g_runs = 0;

// Puts the url back into the reply as the page holds it, so the run table can see cutting and
// decoding in the JSON. The new object goes to page.reply and isn't released here.
void actGet(KvPage &page)
{
    g_runs++;
    json_object *o = json_object_new_object();
    json_object_object_add(o, "success", json_object_new_boolean(1));
    json_object_object_add(o, "url", json_object_new_string(page.get("url").c_str()));
    // Comes before the reply, so with debug on the stamped line precedes the JSON in the captured
    // stream.
    page.debug("call get()\n");
    page.reply(o);
}

// Takes the error path after one formatted debug line. The error code and text the run table
// expects come from the two constants passed here.
void actSet(KvPage &page)
{
    g_runs++;
    page.debug("set url=%s\n", page.get("url").c_str());
    page.reply_error(KV_ERR_BUSY, KV_MSG_BUSY);
}

// The sizes count the terminator: url with 16 keeps 15 characters and act with 8 keeps 7, so
// "waytoolongact" becomes "waytool". "set" lists url as required and "get" lists nothing, which
// lets the tables show that a bad url stops only "set". Changing a size, a flag or the field order
// here changes expected strings in the tables below.
const KvPageDef kDef = {
    "testpage",
    {
        {"act", 8, 0},
        {"url", 16, KV_FIELD_ONE_LINE},
        {"force", 1024, KV_FIELD_CLI_FLAG | KV_FIELD_NO_ECHO},
    },
    {
        {"get", {}, 0, actGet},
        {"set", {"url"}, KV_ACT_WRITES, actSet},
    },
    "usage: test\n",
    "Jan 01 2025",
    "10:00:00",
};

struct ArgvCase {
    std::vector<const char *> args;  // after the program name
    const char *act;
    const char *url;
    const char *force;
    int debug;
};

TEST(PageArgv, Table)
{
    // A word taken as a value is still looked at as an option: "--act --debug" gives act "--debug"
    // and also turns debug on, and "--act --url x" sets both fields. A repeated option keeps its
    // last value, a trailing "--act" without a value leaves the field empty, and "--force" takes
    // no value but stores "true". Names match exactly, with two dashes and in lower case.
    const ArgvCase cases[] = {
        {{}, "", "", "", 0},
        {{"--act", "get"}, "get", "", "", 0},
        {{"--act", "a", "--act", "b"}, "b", "", "", 0},
        {{"--act"}, "", "", "", 0},
        {{"--act", "--debug"}, "--debug", "", "", 1},
        {{"--debug", "--act", "get"}, "get", "", "", 1},
        {{"--act", "--url", "x"}, "--url", "x", "", 0},
        {{"--url", "0123456789abcdefXYZ"}, "", "0123456789abcde", "", 0},
        {{"--act", "waytoolongact"}, "waytool", "", "", 0},
        {{"--force", "--act", "get"}, "get", "", "true", 0},
        {{"--bogus", "x", "act", "get", "-act", "y"}, "", "", "", 0},
        {{"--ACT", "get", "--url", ""}, "", "", "", 0},
    };
    for (const ArgvCase &c : cases) {
        // The first entry stands for the program name. The const_cast only fits the argv type; the
        // strings are literals, so the reader must not write to them.
        std::vector<char *> argv{const_cast<char *>("page.cgi")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        KvFieldValues v;
        int debug = 0;
        kv_page_read_argv(kDef, static_cast<int>(argv.size()), argv.data(), &v, &debug);
        std::string desc;
        for (const char *a : c.args)
            desc += std::string(a) + " ";
        EXPECT_EQ(v.get("act"), c.act) << desc;
        EXPECT_EQ(v.get("url"), c.url) << desc;
        EXPECT_EQ(v.get("force"), c.force) << desc;
        EXPECT_EQ(debug, c.debug) << desc;
    }
}

struct SelectCase {
    const char *act;
    const char *url;
    // The name of the act that must be chosen.
    const char *want;  // nullptr: usage
};

TEST(PageSelect, Table)
{
    // The act name is matched exactly, without folding case or trimming blanks. For "set" the url
    // must be non-empty, free of control characters and valid UTF-8; "cut\xc3" ends on a lead byte
    // with no continuation byte. The last two rows repeat bad urls with "get", which doesn't
    // require the field and so is still selected.
    const SelectCase cases[] = {
        {"get", "", "get"},
        {"GET", "", nullptr},
        {"get ", "", nullptr},
        {"", "", nullptr},
        {"set", "", nullptr},
        {"set", "x", "set"},
        {"set", "a\nb", nullptr},
        {"set", "tab\there", nullptr},
        {"set", "del\x7f", nullptr},
        {"set", "ünï", "set"},
        {"set", "bad\xff", nullptr},
        {"set", "cut\xc3", nullptr},
        {"set", "\xed\xa0\x80", nullptr},  // a UTF-16 surrogate
        {"get", "bad\xff", "get"},
        {"get", "a\nb", "get"},
    };
    for (const SelectCase &c : cases) {
        KvFieldValues v;
        v.set("act", c.act);
        v.set("url", c.url);
        const KvAct *a = kv_page_select(kDef, v);
        if (c.want) {
            // ASSERT rather than EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(a, nullptr) << c.act << "/" << c.url;
            EXPECT_STREQ(a->name, c.want);
        } else {
            EXPECT_EQ(a, nullptr) << c.act << "/" << c.url;
        }
    }
}

// A whole page run with its reply stream captured.
std::string runPage(const char *query, std::vector<const char *> args)
{
    // The environment belongs to the whole process, so values left by an earlier case would
    // otherwise make a command-line run look like a web request.
    unsetenv("REQUEST_METHOD");
    unsetenv("CONTENT_TYPE");
    unsetenv("CONTENT_LENGTH");
    // An empty query isn't null: "" still sets up a GET request, just one without fields.
    if (query) {
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", query, 1);
    }
    FILE *in = fopen("/dev/null", "r");
    FILE *out = tmpfile();
    // Must come before kv_page_run, which reads the form and writes its reply through these
    // streams. EXPECT is used since ASSERT can't appear in a function that returns a value.
    EXPECT_EQ(cgiInit(in, out), cgiParseSuccess);
    std::vector<char *> argv{const_cast<char *>("page.cgi")};
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    EXPECT_EQ(kv_page_run(kDef, static_cast<int>(argv.size()), argv.data()), 0);
    cgiFreeResources();
    fflush(out);
    // The stream was just written, so it has to be repositioned before it may be read.
    rewind(out);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0)
        s.append(buf, n);
    fclose(out);
    fclose(in);
    return s;
}

const char kHeader[] = "Content-type: text/html\r\n\r\n";

struct RunCase {
    const char *what;
    const char *query;  // form mode when set
    // May be given together with a query, to imitate a web request that also carries arguments.
    std::vector<const char *> args;
    std::string want;
};

TEST(PageRun, Table)
{
    // When no act is selected the body is "-1", preceded by the usage text only if debug is on.
    // The debug echo follows the field order of kDef and leaves out force, which has
    // KV_FIELD_NO_ECHO. For a web request the echo is HTML-escaped but the JSON isn't:
    // %3Cscript%3E decodes to <script>, shows as &lt;script&gt; in the echo and stays <script> in
    // the reply. A debug value that isn't a number counts as off.
    const RunCase cases[] = {
        {"program name only", nullptr, {}, std::string(kHeader) + "-1"},
        {"form without fields", "", {}, std::string(kHeader) + "-1"},
        {"unknown act with debug",
         nullptr,
         {"--act", "x", "--debug"},
         std::string(kHeader) + "debug: 1\nact: x\nurl: \nusage: test\n-1"},
        {"reply",
         nullptr,
         {"--act", "get", "--url", "a<b"},
         std::string(kHeader) + "{ \"success\": true, \"url\": \"a<b\" }\n"},
        {"stamped debug line, argv echo unescaped",
         nullptr,
         {"--debug", "--act", "get", "--url", "a<b", "--force"},
         std::string(kHeader) + "debug: 1\nact: get\nurl: a<b\n[Jan 01 2025|10:00:00]:call get()\n"
                                "{ \"success\": true, \"url\": \"a<b\" }\n"},
        {"form echo escaped",
         "debug=1&act=get&url=%3Cscript%3E&force=true",
         {},
         std::string(kHeader) +
             "debug: 1\nact: get\nurl: &lt;script&gt;\n[Jan 01 2025|10:00:00]:call get()\n"
             "{ \"success\": true, \"url\": \"<script>\" }\n"},
        {"form debug 0",
         "debug=0&act=get",
         {},
         std::string(kHeader) + "{ \"success\": true, \"url\": \"\" }\n"},
        {"form debug not a number", "debug=yes&act=nothing", {}, std::string(kHeader) + "-1"},
        {"form debug 2",
         "debug=2&act=nothing",
         {},
         std::string(kHeader) + "debug: 2\nact: nothing\nurl: \nusage: test\n-1"},
        {"form value cut to its buffer",
         "act=get&url=0123456789abcdefXYZ",
         {},
         std::string(kHeader) + "{ \"success\": true, \"url\": \"0123456789abcde\" }\n"},
        {"error reply",
         nullptr,
         {"--act", "set", "--url", "u"},
         std::string(kHeader) +
             "{ \"success\": false, \"error_code\": 5405, \"error_msg\": \"App is busy. Please "
             "try again later.\" }\n"},
        {"required field with a line end refused",
         "act=set&url=a%0D%0Ab",
         {},
         std::string(kHeader) + "-1"},
        {"required field not UTF-8 refused", "act=set&url=a%FF", {}, std::string(kHeader) + "-1"},
        // A query without '=' reaches the program as arguments: still a web
        // request, so they are not read as options and nothing is echoed.
        {"web request with arguments",
         "--debug+--act+get+--url+%3Cb%3E",
         {"--debug", "--act", "get", "--url", "<b>"},
         std::string(kHeader) + "-1"},
        {"web request: arguments beside form fields ignored",
         "act=get&url=x",
         {"--url", "<b>"},
         std::string(kHeader) + "{ \"success\": true, \"url\": \"x\" }\n"},
        {"debug lines of a web request escaped",
         "debug=1&act=set&url=%3Cb%3E%26",
         {},
         std::string(kHeader) +
             "debug: 1\nact: set\nurl: &lt;b&gt;&amp;\n[Jan 01 2025|10:00:00]:set "
             "url=&lt;b&gt;&amp;\n"
             "{ \"success\": false, \"error_code\": 5405, \"error_msg\": \"App is busy. Please "
             "try again later.\" }\n"},
        {"debug lines of a command line unescaped",
         nullptr,
         {"--debug", "--act", "set", "--url", "<b>"},
         std::string(kHeader) +
             "debug: 1\nact: set\nurl: <b>\n[Jan 01 2025|10:00:00]:set url=<b>\n"
             "{ \"success\": false, \"error_code\": 5405, \"error_msg\": \"App is busy. Please "
             "try again later.\" }\n"},
    };
    for (const RunCase &c : cases) {
        g_runs = 0;
        EXPECT_EQ(runPage(c.query, c.args), c.want) << c.what;
    }
}

TEST(ReadyWait, StopsAtTheFirstTryThatFindsTheFlag)
{
    // The process id keeps test runs going on at the same time from sharing a flag, and the unlink
    // clears one left by an earlier process with the same id.
    std::string flag = "/tmp/webman_test_ready_" + std::to_string(getpid());
    unlink(flag.c_str());
    std::vector<int> pauses;
    bool found = kv_wait_for_file(flag.c_str(), 50, [&](int tries) {
        pauses.push_back(tries);
        // Creates the empty flag during the second pause. The next look finds it, so the callback
        // sees 1 and 2 but never 3, far below the limit of 50.
        if (tries == 2)
            fclose(fopen(flag.c_str(), "w"));
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(pauses, (std::vector<int>{1, 2}));
    // The second wait uses the same path and needs the flag gone.
    unlink(flag.c_str());

    pauses.clear();
    // With no flag the wait gives up after 5 tries, and the callback runs after the last one too.
    EXPECT_FALSE(kv_wait_for_file(flag.c_str(), 5, [&](int tries) { pauses.push_back(tries); }));
    EXPECT_EQ(pauses, (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
