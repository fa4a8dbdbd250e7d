// Tile descriptor reader and the hide settings.
#include "kvtask/register/descriptor.h"
#include "kvtask/register/hide_settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Values here and in kIndented must stay in step, since one loop checks both readings against the
// same texts. The exec value holds a blank and an argument, which shows that it is kept whole.
const char kOneLine[] =
    "{\"app\": {\"name\": \"My App\", \"icon\": \"/p/icon.png\", \"envi\": \"/p/env.sh\", "
    "\"exec\": \"/p/run.sh --x\", \"desc\": \"An app\", \"show\": \"true\", \"ctrl\": \"myapp\", "
    "\"exit\": \"/p/exit.sh\", \"sort\": \"1\"}}";

// Leading blank lines, a tab indent and an empty line inside the object give the join something to
// drop. The file tests also write this text to disk, and one pads it up to KV_DESC_FILE_MAX, so it
// must stay shorter than that limit.
const char kIndented[] = "\n\n{\n"
                         "    \"app\": {\n"
                         "\t\t\"name\": \"My App\",\n"
                         "        \"icon\": \"/p/icon.png\",\n"
                         "\n"
                         "        \"envi\": \"/p/env.sh\",\n"
                         "        \"exec\": \"/p/run.sh --x\",\n"
                         "        \"desc\": \"An app\",\n"
                         "        \"show\": \"true\",\n"
                         "        \"ctrl\": \"myapp\",\n"
                         "        \"exit\": \"/p/exit.sh\",\n"
                         "        \"sort\": \"1\"\n"
                         "    }\n"
                         "}\n";

// Runs the two in-memory steps, join then parse. A failed join is reported as KV_DESC_NOT_JSON and
// leaves d as the caller passed it, so a test cannot tell that refusal from one by the parser.
KvDescriptorStatus parse(const std::string &content, KvTileDescriptor *d)
{
    std::string joined;
    if (!kv_descriptor_join(content, &joined))
        return KV_DESC_NOT_JSON;
    return kv_descriptor_parse(joined, d);
}

// The members text is pasted in raw after the "desc" value, so it must be empty or begin with a
// comma. The base object has no "show": app("") is therefore incomplete on its own, and callers
// add ", \"show\": \"true\"" to get a readable descriptor.
std::string app(const std::string &members)
{
    return "{\"app\": {\"name\": \"N\", \"icon\": \"/i.png\", \"exec\": \"run\", \"desc\": \"D\"" +
           members + "}}";
}

TEST(Descriptor, OneLineAndIndentedReadTheSame)
{
    KvTileDescriptor a, b;
    ASSERT_EQ(parse(kOneLine, &a), KV_DESC_OK);
    ASSERT_EQ(parse(kIndented, &b), KV_DESC_OK);
    for (const KvTileDescriptor *d : {&a, &b}) {
        EXPECT_EQ(d->name, "My App");
        EXPECT_EQ(d->icon, "/p/icon.png");
        EXPECT_EQ(d->envi, "/p/env.sh");
        EXPECT_EQ(d->exec, "/p/run.sh --x");
        EXPECT_EQ(d->desc, "An app");
        EXPECT_TRUE(d->visible());
        EXPECT_EQ(d->ctrl, "myapp");
        EXPECT_EQ(d->exit, "/p/exit.sh");
        EXPECT_EQ(d->sort, "1");
    }
}

// The extra text comes after the brace that closes the root, and its own open brace is unbalanced.
// Reading has to stop at the end of the root object for this to succeed.
TEST(Descriptor, TrailingTextIsIgnored)
{
    KvTileDescriptor d;
    EXPECT_EQ(parse(app(", \"show\": \"true\"") + " trailing {garbage", &d), KV_DESC_OK);
    EXPECT_EQ(d.name, "N");
}

// Optional members may be missing, null or of another JSON type. The rows fix that only lower-case
// true, as a string or a boolean, makes a tile visible, that the number 2 is read as the text "2",
// and that "team" fills ctrl unless a non-null "ctrl" is present.
TEST(Descriptor, MembersAsText)
{
    struct Case {
        std::string members;
        bool visible;
        std::string ctrl, sort, envi;
    };
    const Case cases[] = {
        {", \"show\": \"true\"", true, "", "", ""},
        {", \"show\": true", true, "", "", ""},
        {", \"show\": false", false, "", "", ""},
        {", \"show\": \"TRUE\"", false, "", "", ""},
        {", \"show\": \"false\"", false, "", "", ""},
        {", \"show\": \"true\", \"team\": \"t\"", true, "t", "", ""},
        {", \"show\": \"true\", \"team\": \"t\", \"ctrl\": \"c\"", true, "c", "", ""},
        {", \"show\": \"true\", \"ctrl\": null, \"team\": \"t\"", true, "t", "", ""},
        {", \"show\": \"true\", \"sort\": 2, \"envi\": null", true, "", "2", ""},
    };
    for (const Case &c : cases) {
        // A new descriptor per row keeps a value read for one row from satisfying the checks of
        // the next.
        KvTileDescriptor d;
        ASSERT_EQ(parse(app(c.members), &d), KV_DESC_OK) << c.members;
        EXPECT_EQ(d.visible(), c.visible) << c.members;
        EXPECT_EQ(d.ctrl, c.ctrl) << c.members;
        EXPECT_EQ(d.sort, c.sort) << c.members;
        EXPECT_EQ(d.envi, c.envi) << c.members;
    }
}

// Text with no complete root value gives KV_DESC_NOT_JSON. A root that parses but has no "app"
// object, lacks a required member or holds an overlong value gives KV_DESC_INCOMPLETE. The 9000
// character "desc2" row is about the length of the whole text, and gets the status parse() also
// gives for a failed join.
TEST(Descriptor, Refusals)
{
    const std::pair<std::string, KvDescriptorStatus> cases[] = {
        {"not json", KV_DESC_NOT_JSON},
        {"", KV_DESC_NOT_JSON},
        {"{\"app\": {\"name\": \"N\"", KV_DESC_NOT_JSON},
        {"{\"other\": {}}", KV_DESC_INCOMPLETE},
        {"{\"app\": \"x\"}", KV_DESC_INCOMPLETE},
        {"[1, 2]", KV_DESC_INCOMPLETE},
        {app(""), KV_DESC_INCOMPLETE},                  // no "show"
        {app(", \"show\": null"), KV_DESC_INCOMPLETE},  // null counts as absent
        {"{\"app\": {\"icon\": \"i\", \"exec\": \"e\", \"desc\": \"d\", \"show\": \"true\"}}",
         KV_DESC_INCOMPLETE},  // no "name"
        {app(", \"show\": \"true\", \"envi\": \"" + std::string(128, 'e') + "\""),
         KV_DESC_INCOMPLETE},
        {app(", \"show\": \"true\", \"team\": \"" + std::string(128, 't') + "\""),
         KV_DESC_INCOMPLETE},
        {app(", \"show\": \"true\", \"desc2\": \"" + std::string(9000, 'x') + "\""),
         KV_DESC_NOT_JSON},
    };
    for (const auto &c : cases) {
        KvTileDescriptor d;
        // The cut to 80 characters keeps a failure of the long rows readable.
        EXPECT_EQ(parse(c.first, &d), c.second) << c.first.substr(0, 80);
    }
    // At the limits it is still read.
    KvTileDescriptor d;
    // One character fewer than the 128 refused above, so 127 is the longest "envi" accepted.
    EXPECT_EQ(parse(app(", \"show\": \"true\", \"envi\": \"" + std::string(127, 'e') + "\""), &d),
              KV_DESC_OK);
}

// A character that breaks a line (a control character other than the tab)
// in a member that ends up in an order line, a command or a path refuses the
// descriptor; in the description or the filter, which kvwm lists one line
// per tile, it becomes a blank.  Tabs are kept everywhere.
TEST(Descriptor, ControlCharacters)
{
    // The tested member is added after the standard ones, so "name", "icon", "exec" and "desc"
    // appear twice in the text and the later one has to win. The values carry JSON escapes, a
    // backslash and an n and not a real line break, so the control character only comes into being
    // when the parser decodes the string, after the join.
    auto with = [](const char *key, const char *value) {
        return "{\"app\": {\"name\": \"N\", \"icon\": \"/i.png\", \"exec\": \"run\", "
               "\"desc\": \"D\", \"show\": \"true\", \"" +
               std::string(key) + "\": \"" + value + "\"}}";
    };
    // The member as the run sees it; "team" is read into ctrl.
    auto field = [](const KvTileDescriptor &d, const std::string &key) {
        // The pointers refer into the caller's descriptor, and the value is returned as a copy.
        // "ctrl" and "team" share one field.
        const std::pair<const char *, const std::string *> fields[] = {
            {"name", &d.name}, {"icon", &d.icon}, {"envi", &d.envi},
            {"exec", &d.exec}, {"desc", &d.desc}, {"ctrl", &d.ctrl},
            {"team", &d.ctrl}, {"exit", &d.exit}, {"sort", &d.sort}};
        for (const auto &f : fields)
            if (key == f.first)
                return *f.second;
        // A key missing from the table gives a text that no row expects, so a mistyped key fails
        // the test.
        return std::string("?");
    };
    const struct {
        const char *key;
        const char *value;
        KvDescriptorStatus want;
        const char *read;  // the value read, when accepted
    } cases[] = {
        {"name", "A\\nB", KV_DESC_CONTROL, ""},
        {"name", "A\\rB", KV_DESC_CONTROL, ""},
        {"name", "del\\u007f", KV_DESC_CONTROL, ""},
        {"name", "nul\\u0000cut", KV_DESC_CONTROL, ""},
        {"icon", "/p/a\\n.png", KV_DESC_CONTROL, ""},
        {"envi", "/p/env\\n.sh", KV_DESC_CONTROL, ""},
        {"exec", "run\\nreboot", KV_DESC_CONTROL, ""},
        {"ctrl", "my\\napp", KV_DESC_CONTROL, ""},
        {"team", "my\\u001bapp", KV_DESC_CONTROL, ""},
        {"exit", "/p/exit\\n.sh", KV_DESC_CONTROL, ""},
        {"name", "tab\\there", KV_DESC_OK, "tab\there"},
        {"icon", "/p/a\\tb.png", KV_DESC_OK, "/p/a\tb.png"},
        {"envi", "/p/e\\tnv.sh", KV_DESC_OK, "/p/e\tnv.sh"},
        {"exec", "run\\t--x", KV_DESC_OK, "run\t--x"},
        {"ctrl", "my\\tapp", KV_DESC_OK, "my\tapp"},
        {"team", "\\tteam", KV_DESC_OK, "\tteam"},
        {"exit", "/p/exit.sh\\t", KV_DESC_OK, "/p/exit.sh\t"},
        {"desc", "two\\nlines", KV_DESC_OK, "two lines"},
        {"desc", "dos\\r\\nlines\\r\\n", KV_DESC_OK, "dos lines "},
        {"desc", "nul\\u0000\\u001bbyte\\tand tab", KV_DESC_OK, "nul  byte\tand tab"},
        {"sort", "1\\n", KV_DESC_OK, "1 "},
        {"name", "My App \\u00e9", KV_DESC_OK, "My App \xc3\xa9"},
    };
    for (const auto &c : cases) {
        KvTileDescriptor d;
        const std::string text = with(c.key, c.value);
        EXPECT_EQ(parse(text, &d), c.want) << text;
        EXPECT_EQ(field(d, c.key), c.read) << text;
    }
    // The message is a format string, so it has to keep its %s for the argument of whoever prints
    // it.
    EXPECT_NE(std::string(kv_descriptor_message(KV_DESC_CONTROL)).find("%s"), std::string::npos);
}

// kvwm finds tiles by name prefix: an empty name would match every tile.
TEST(Descriptor, EmptyNameIsRefused)
{
    KvTileDescriptor d;
    EXPECT_EQ(parse("{\"app\": {\"name\": \"\", \"icon\": \"i\", \"exec\": \"e\", \"desc\": "
                    "\"d\", \"show\": \"true\"}}",
                    &d),
              KV_DESC_EMPTY_NAME);
    // A hidden tile is held to the same rule: "show": false does not excuse an empty name.
    EXPECT_EQ(parse("{\"app\": {\"name\": \"\", \"icon\": \"i\", \"exec\": \"e\", \"desc\": "
                    "\"d\", \"show\": false}}",
                    &d),
              KV_DESC_EMPTY_NAME);
    // One blank is enough to count as a name, so the value is not trimmed before the check.
    EXPECT_EQ(parse("{\"app\": {\"name\": \" \", \"icon\": \"i\", \"exec\": \"e\", \"desc\": "
                    "\"d\", \"show\": \"true\"}}",
                    &d),
              KV_DESC_OK);
    EXPECT_NE(std::string(kv_descriptor_message(KV_DESC_EMPTY_NAME)).find("%s"), std::string::npos);
}

TEST(Descriptor, JoinSkipsLeadingWhiteSpaceOnly)
{
    std::string joined;
    // The first line loses its two leading blanks but keeps the one after the colon, the second
    // loses its tab and blank, the empty line adds nothing and the last gives "}". The blanks
    // inside the quotes stay, since they are not at the start of a line.
    ASSERT_TRUE(kv_descriptor_join("  {\"a\": \n\t \"x  y \"\n\n }", &joined));
    EXPECT_EQ(joined, "{\"a\": \"x  y \"}");
    // Long indentation does not count against the limit; a long line does.
    ASSERT_TRUE(kv_descriptor_join(std::string(10000, ' ') + "{}", &joined));
    EXPECT_EQ(joined, "{}");
    EXPECT_FALSE(kv_descriptor_join(std::string(KV_DESC_TEXT_MAX + 1, 'x'), &joined));
}

// The bytes e9 and ff do not form valid UTF-8 where they stand. Each is replaced by one question
// mark, and the descriptor is still accepted.
TEST(Descriptor, InvalidUtf8IsCleaned)
{
    KvTileDescriptor d;
    ASSERT_EQ(parse("{\"app\": {\"name\": \"Caf\xe9\", \"icon\": \"i\", \"exec\": \"e\", \"desc\": "
                    "\"\xff\", \"show\": \"true\"}}",
                    &d),
              KV_DESC_OK);
    EXPECT_EQ(d.name, "Caf?");
    EXPECT_EQ(d.desc, "?");
}

class DescriptorFile : public TempDirTest {};

TEST_F(DescriptorFile, ReadFromDisk)
{
    KvTileDescriptor d;
    EXPECT_EQ(kv_descriptor_read(path("missing.json"), &d), KV_DESC_UNREADABLE);
    write_text(path("a.json"), kIndented);
    EXPECT_EQ(kv_descriptor_read(path("a.json"), &d), KV_DESC_OK);
    EXPECT_EQ(d.name, "My App");
    // These texts are compared whole, with the line break at the end. Only the first takes a file
    // name.
    EXPECT_STREQ(kv_descriptor_message(KV_DESC_UNREADABLE), "file(%s) not exist\n");
    EXPECT_STREQ(kv_descriptor_message(KV_DESC_NOT_JSON), "root parse failed.\n");
    EXPECT_STREQ(kv_descriptor_message(KV_DESC_INCOMPLETE), "item parse failed.\n");
}

// Only regular files are read, without waiting on a FIFO or reading a
// device, and up to KV_DESC_FILE_MAX bytes.
TEST_F(DescriptorFile, OnlyRegularFilesOfBoundedSize)
{
    // Opening a FIFO that has no writer would block a plain read, and /dev/zero has no end, so the
    // type has to be known before any content is read. The link shows that the check applies to
    // the target: link.json points to a regular file and is read. Its target is written only
    // further down, which works because a link is resolved when it is opened.
    ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero.json").c_str()), 0);
    ASSERT_EQ(symlink("a.json", path("link.json").c_str()), 0);
    // kIndented padded with blank lines to exactly the limit, and one byte over.
    std::string at_limit = kIndented;
    // resize() only pads while kIndented is shorter than the limit; a longer text would be cut and
    // stop being valid JSON.
    at_limit.resize(KV_DESC_FILE_MAX, '\n');
    write_text(path("a.json"), at_limit);
    write_text(path("big.json"), at_limit + "\n");
    make_dirs(path("dir.json"));

    const std::pair<const char *, KvDescriptorStatus> cases[] = {
        {"fifo.json", KV_DESC_NOT_REGULAR},
        {"zero.json", KV_DESC_NOT_REGULAR},
        {"dir.json", KV_DESC_NOT_REGULAR},
        {"big.json", KV_DESC_TOO_LARGE},
        {"a.json", KV_DESC_OK},
        {"link.json", KV_DESC_OK},
    };
    for (const auto &c : cases) {
        KvTileDescriptor d;
        EXPECT_EQ(kv_descriptor_read(path(c.first), &d), c.second) << c.first;
        EXPECT_EQ(d.name, c.second == KV_DESC_OK ? "My App" : "") << c.first;
        // The old content shows that a failed load empties the string and does not leave it as it
        // was.
        std::string content = "left over";
        EXPECT_EQ(kv_descriptor_load(path(c.first), &content), c.second) << c.first;
        // On success the load hands back the raw bytes, padding included, so the size is the
        // file's size and not that of the joined text.
        EXPECT_EQ(content.size(), c.second == KV_DESC_OK ? (size_t)KV_DESC_FILE_MAX : 0u)
            << c.first;
    }
    for (KvDescriptorStatus st : {KV_DESC_NOT_REGULAR, KV_DESC_TOO_LARGE})
        EXPECT_NE(std::string(kv_descriptor_message(st)).find("file(%s)"), std::string::npos);
}

// The name after "hidding_" picks the file and the last word is the value, so "hidding_netflix x
// 1" still hides netflix.json. Only the word "1" hides: 2 does not, nor does a longer spelling of
// one. A line has to begin with the key, so a leading blank makes it no setting at all.
TEST(HideSettings, LineKeysAndValues)
{
    const std::pair<const char *, const char *> cases[] = {
        {"hidding_chromium 1", "chromium.json"},
        {"hidding_chrome 1", "chrome.json"},
        {"hidding_chrome 0", nullptr},
        {"hidding_youtube   1  ", "youtube.json"},
        {"hidding_netflix x 1", "netflix.json"},
        {"hidding_nqm 1", "nqm.json"},
        {"hidding_nqm 2", nullptr},
        {"hidding_nqm 0000000000000001", nullptr},  // value word over 15 characters
        {"hidding_nqm", nullptr},
        {" hidding_nqm 1", nullptr},
        {"other 1", nullptr},
    };
    for (const auto &c : cases) {
        const char *f = kv_hide_line_file(c.first);
        if (c.second)
            EXPECT_STREQ(f, c.second) << c.first;
        else
            EXPECT_EQ(f, nullptr) << c.first;
    }
}

// Each "show":"..." pair in the text is rewritten, including one with an empty value, and line
// breaks and escaped quotes around it stay as they are.
TEST(HideSettings, OnlyTheValueIsReplaced)
{
    const std::pair<std::string, std::string> cases[] = {
        {"{\"app\":{\"show\":\"true\",\"name\":\"x\",\"desc\":\"a \\\"b\\\"\"}}",
         "{\"app\":{\"show\":\"false\",\"name\":\"x\",\"desc\":\"a \\\"b\\\"\"}}"},
        {"\"show\":\"\"\n  \"show\":\"yes\", \"x\":\"y\"",
         "\"show\":\"false\"\n  \"show\":\"false\", \"x\":\"y\""},
        {"\"show\":\"true", "\"show\":\"true"},  // no closing quote: untouched
    };
    for (const auto &c : cases) {
        std::string s = c.first;
        kv_hide_show_value(&s);
        EXPECT_EQ(s, c.second);
    }
    // The pattern has no blank after the colon, so this text does not match. The result is false
    // here and for a value that is already "false": in both cases nothing was changed.
    std::string spaced = "{\"show\": \"true\"}";
    EXPECT_FALSE(kv_hide_show_value(&spaced));
    std::string hidden = "{\"show\":\"false\"}";
    EXPECT_FALSE(kv_hide_show_value(&hidden));
}

class HideFiles : public TempDirTest {};

TEST_F(HideFiles, EditsOnlyTheNamedDescriptors)
{
    make_dirs(path("browser"));
    const std::string chromium =
        "{\"app\":{\"name\":\"Chromium\",\"show\":\"true\",\"exec\":\"c\"}}\n";
    const std::string chrome = "{\"app\":{\"name\":\"Chrome\",\"show\":\"true\",\"exec\":\"c\"}}\n";
    write_text(path("browser/chromium.json"), chromium);
    write_text(path("browser/chrome.json"), chrome);
    // The line of 300 letters is longer than any real setting and also ends in 1. It must not
    // match a file or upset the lines before it.
    write_text(path("hidding"),
               "hidding_chromium 1\nhidding_chrome 0\n" + std::string(300, 'z') + " 1\n");
    hidding_chrome_app(path("hidding"), path("browser"));
    // Apart from the value the file is the same byte for byte, including the line break at its
    // end.
    EXPECT_EQ(read_text(path("browser/chromium.json")),
              "{\"app\":{\"name\":\"Chromium\",\"show\":\"false\",\"exec\":\"c\"}}\n");
    EXPECT_EQ(read_text(path("browser/chrome.json")), chrome);

    // Without a settings file nothing happens.
    hidding_chrome_app(path("none"), path("browser"));
    EXPECT_EQ(read_text(path("browser/chrome.json")), chrome);
}

// A descriptor to hide that is not a regular file is neither waited on nor
// replaced.
TEST_F(HideFiles, SpecialFilesAreLeftAlone)
{
    make_dirs(path("browser"));
    ASSERT_EQ(mkfifo(path("browser/nqm.json").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", path("browser/youtube.json").c_str()), 0);
    write_text(path("hidding"), "hidding_nqm 1\nhidding_youtube 1\n");
    // Asked directly, the function reports that it hid nothing. The run through the settings file
    // then has to come back as well, for the FIFO and for the device.
    EXPECT_FALSE(kv_hide_descriptor(path("browser/nqm.json")));
    hidding_chrome_app(path("hidding"), path("browser"));
    struct stat st;
    // lstat looks at the entry itself. With stat the link would be followed to the device, and a
    // link replaced by a new file would be harder to tell apart.
    ASSERT_EQ(lstat(path("browser/nqm.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(path("browser/youtube.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
