// Subscriber registry: entry checks, the file's format and its rewrite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/subscribers.h"

namespace {

// Follows a subscription, written as bus:path:method:type, from the check of its fields to the
// file on disk. Reading is lenient about form, accepting repeated colons or a type such as 01,
// whereas adding takes only the exact written form. The editing of the register text is tested in
// memory first, then through files in temporary folders. Readers ask for one type of entry and get
// the valid lines of that type.
TEST(RegistryCheck, AcceptsWellFormedSubscriptionsOnly)
{
    struct Case {
        const char *bus, *path, *method;
        int type;
        bool ok;
    };
    // With this method the entry has 15 + 4 + 110 + 1 characters and three colons, 133 in all,
    // which is over the limit of 127.
    const std::string long_method(110, 'm');
    const Case cases[] = {
        {"com.example.app", "/App", "top_changed", 0, true},
        {"com.example.app", "/a/b_c", "list1", 1, true},
        {"com.example.app", "/", "m", 0, true},
        {"com.example.app", "/App", "top_changed", 2, false},   // type
        {"com.example.app", "/App", "top_changed", -1, false},  // type
        {":1.42", "/App", "top_changed", 0, false},             // unique name
        {"com.example-app.x", "/App", "m", 0, false},           // not usable as interface
        {"noperiod", "/App", "m", 0, false},
        {"com.example.app", "App", "m", 0, false},  // relative path
        {"com.example.app", "/App/", "m", 0, false},
        {"com.example.app", "/App", "top changed", 0, false},   // blank
        {"com.example.app", "/App", "top\nchanged", 0, false},  // newline
        {"com.example.app", "/App", "a:b", 0, false},           // colon
        {"com.example.app", "/App", "", 0, false},
        {"", "/App", "m", 0, false},
        {"com.example.app", "/App", "a.b", 0, false},                // member with a period
        {"com.example.app", "/App", long_method.c_str(), 0, false},  // entry over 127
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(c.ok, kv_register_check(c.bus, c.path, c.method, c.type, &why))
            << c.bus << ":" << c.path << ":" << c.method << ":" << c.type << " " << why;
        // A refusal has to come with a reason; the text is not compared.
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
        }
    }
    // Exactly 127 characters is still allowed.
    std::string m(127 - std::string("com.example.app:/A::0").size(), 'x');
    EXPECT_TRUE(kv_register_check("com.example.app", "/A", m, 0, nullptr));
    EXPECT_FALSE(kv_register_check("com.example.app", "/A", m + "x", 0, nullptr));
}

TEST(RegistryParse, LinesOfTheFile)
{
    // Runs of colons are one separator and leading colons are skipped; the
    // type is the fourth field's leading integer, 0 when it has none;
    // names that D-Bus refuses are never called.
    struct Case {
        const char *word;
        bool ok;
        int type;
    };
    // The number is checked at full width: 4294967296 is 2 to the power of 32 and would turn into
    // type 0 if cut to 32 bits. Because leading colons are skipped, a unique name such as :1.5 is
    // read as 1.5 and then refused.
    const Case cases[] = {
        {"com.example.app:/App:top_changed:0", true, 0},
        {"com.example.app:/App:list_changed:1", true, 1},
        {"com.example.app::/App:m:0", true, 0},
        {":com.example.app:/App:m:0", true, 0},
        {"::com.example.app:::/App::m::1", true, 1},
        {"com.example.app:/App:m:01", true, 1},
        {"com.example.app:/App:m:+1", true, 1},
        {"com.example.app:/App:m:x", true, 0},
        {"com.example.app:/App:m:1x", true, 1},
        {"com.example.app:/App:m", true, 0},  // missing type reads as 0
        {"com.example.app:/App:m:", true, 0},
        {"com.example.app:/App:m:1:extra", true, 1},  // a fifth field is not read
        {"com.example.app:/App:m:2", false, -1},
        {"com.example.app:/App:m:-1", false, -1},
        {"com.example.app:/App:m:99999999999999999999", false, -1},
        {"com.example.app:/App:m:4294967296", false, -1},
        {"com.example.app:/App", false, -1},        // no method
        {"com.example.app:App:m:0", false, -1},     // relative path
        {"com.example.app:/App:a.b:0", false, -1},  // member with a period
        {"com.example.app:/App/:m:0", false, -1},
        {":1.5:/App:m:0", false, -1},  // "1.5" is no bus name
        {"noperiod:/App:m:0", false, -1},
        {"com.example-app.x:/App:m:0", false, -1},  // not usable as interface
        {":::", false, -1},
        {"", false, -1},
    };
    for (const Case &c : cases) {
        KvRegisterEntry e;
        EXPECT_EQ(c.ok, kv_register_parse(c.word, &e)) << c.word;
        // For a refused line only the return value counts. The -1 in those rows is never compared,
        // and the contents of e are not looked at.
        if (c.ok) {
            EXPECT_EQ("com.example.app", e.bus) << c.word;
            EXPECT_EQ("/App", e.path) << c.word;
            EXPECT_EQ(c.type, e.type) << c.word;
        }
    }
    // Four fields come back even when the line has fewer; the absent ones are empty.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "", ""}), kv_register_fields("::a::b"));
    EXPECT_EQ("a:b:c:0", kv_register_word("a:b:c:0 trailing words"));
    // The carriage return is dropped with the blanks, so a line with a Windows line end gives the
    // same word.
    EXPECT_EQ("a:b:c:0", kv_register_word("  a:b:c:0\r"));
    EXPECT_EQ("", kv_register_word("   "));
}

// This function only edits text and does not judge entries: "B" has no period and would be refused
// as a bus name by kv_register_add.
TEST(RegistryText, AddsNewEntriesOnceAndKeepsFirstWords)
{
    bool added = false;
    std::string t = kv_register_add_text("", "B:/P:M:0", &added);
    EXPECT_TRUE(added);
    EXPECT_EQ("B:/P:M:0\n", t);
    // The same word is already there, so the text comes back unchanged and added is set to false.
    t = kv_register_add_text(t, "B:/P:M:0", &added);
    EXPECT_FALSE(added);
    EXPECT_EQ("B:/P:M:0\n", t);
    // The whole text is rewritten, not just extended. The comment after the first word, the blank
    // line and the indentation disappear, and the last line gets its line end before the new entry
    // follows.
    t = kv_register_add_text("x:/y:z:1 comment\n\n  B:/P:M:0\nlast-no-newline", "C:/Q:N:1", &added);
    EXPECT_TRUE(added);
    EXPECT_EQ("x:/y:z:1\nB:/P:M:0\nlast-no-newline\nC:/Q:N:1\n", t);
}

TEST(RegistryFile, CreatedRewrittenAndNeverGrowsForDuplicates)
{
    kvtest::TempDir dir;
    std::string reg = dir / "register";
    EXPECT_TRUE(kv_register_add(reg, "com.example.app:/App:top_changed:0"));
    // Adding a duplicate succeeds, since the entry is in the register afterwards, but the file
    // keeps a single line for it.
    EXPECT_TRUE(kv_register_add(reg, "com.example.app:/App:top_changed:0"));
    EXPECT_TRUE(kv_register_add(reg, "com.example.two:/Two:list_changed:1"));
    EXPECT_EQ((std::vector<std::string>{"com.example.app:/App:top_changed:0",
                                        "com.example.two:/Two:list_changed:1"}),
              kvtest::read_lines(reg));

    // A refused entry leaves the file as it was.
    EXPECT_FALSE(kv_register_add(reg, "com.example.bad:/B:m:5"));
    // Read back from the file, this entry would end at the blank, as com.example.bad:/B:m, and so
    // name another method.
    EXPECT_FALSE(kv_register_add(reg, "com.example.bad:/B:m m:0"));
    // Lines that read as valid but are not in the written form are not added.
    EXPECT_FALSE(kv_register_add(reg, ":com.example.bad:/B:m:0"));
    // The type 01 would be read as 1, but it is a second spelling of the same subscription, and
    // duplicates are found by comparing words.
    EXPECT_FALSE(kv_register_add(reg, "com.example.bad:/B:m:01"));
    EXPECT_EQ(2u, kvtest::read_lines(reg).size());

    // The rewrite leaves no temporary file behind.
    EXPECT_EQ(0, std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()));
}

// The folder does not exist and is not created; the caller learns of it from the return value.
TEST(RegistryFile, UnwritableFolderReportsFailure)
{
    EXPECT_FALSE(
        kv_register_add("/nonexistent-folder-for-kvtask/register", "com.example.app:/A:m:0"));
}

TEST(RegistryFile, ReadingSkipsInvalidLinesAndOtherTypes)
{
    kvtest::TempDir dir;
    std::string reg = dir / "register";
    // Nine lines give two top entries and one list entry. Only the first word of a line is read,
    // so the tail after top2 does no harm, while "com.exa mple.x" shrinks to "com.exa" and is left
    // without path or method. The entry of type 2 belongs to neither list.
    kvtest::write_file(reg, "com.example.top:/T:top:0\n"
                            "com.example.list:/L:list:1\n"
                            "com.example.two:/X:other:2\n"
                            ":1.7:/U:m:0\n"
                            "com.exa mple.x:/Y:m:0\n"
                            "bad line without colons\n"
                            "com.example.top2:/T2:top:0 tail\n"
                            "com.example-dash.x:/D:m:0\n"
                            "\n");
    std::vector<KvRegisterEntry> top = kv_register_read(reg, TASK_TOP);
    ASSERT_EQ(2u, top.size());
    // Entries are returned in the order of the file.
    EXPECT_EQ("com.example.top", top[0].bus);
    EXPECT_EQ("/T", top[0].path);
    EXPECT_EQ("top", top[0].method);
    EXPECT_EQ("com.example.top2", top[1].bus);
    std::vector<KvRegisterEntry> list = kv_register_read(reg, TASK_LIST);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("list", list[0].method);
    // A file that does not exist reads as an empty register.
    EXPECT_TRUE(kv_register_read(dir / "missing", TASK_TOP).empty());
}

TEST(RegistryFixedPath, RegisterFileOnlyKnowsAdd)
{
    // The entry itself is well formed, so it is the command word that is refused. Only refusals
    // are tried here because register_file takes no path, and an accepted call would write to its
    // fixed one.
    EXPECT_FALSE(register_file((char *)"remove", (char *)"com.example.app:/A:m:0"));
    EXPECT_FALSE(register_file((char *)"add", nullptr));
}

TEST(TaskListText, TwelveLinesValidUtf8)
{
    // An empty name and a null slot both give a bare line end. Byte 0xFF occurs nowhere in UTF-8
    // and becomes a question mark. Three names and nine null slots make the twelve lines.
    char n0[] = "KODI", n1[] = "", n2[] = "bad\xff";
    char *names[KV_TILES_PER_PAGE] = {n0, n1, n2};
    EXPECT_EQ("KODI\n\nbad?\n\n\n\n\n\n\n\n\n\n", kv_task_list_text(names));
}

}  // namespace
