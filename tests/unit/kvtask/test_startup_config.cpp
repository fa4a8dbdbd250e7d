// Start-up inputs of the launcher: the command line, the display language
// and keyboard layout, the audio device and the picture folder listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/controllers/startup.h"

namespace {

// Builds a C-style argv over its own by-value copy of args, so the pointers are writable and stay
// valid for the whole call. The closing nullptr is not counted: {"kvtask", "-t"} gives argc 2 but
// three array slots.
StartupCmdline parse(std::vector<std::string> args)
{
    std::vector<char *> argv;
    // Must be a reference: pointers into a per-iteration copy would dangle once that iteration
    // ends.
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return startup_parse_cmdline((int)args.size(), argv.data());
}

// The query word may follow -t or be attached to it, and its case matters. A valid query with one
// more argument falls back to usage, with an empty command.
TEST(StartupCmdline, QueryWordsAndEverythingElse)
{
    struct Case {
        std::vector<std::string> args;
        StartupMode mode;
        std::string command;
    } cases[] = {
        {{"kvtask"}, STARTUP_RUN, ""},
        {{"kvtask", "-t", "number"}, STARTUP_QUERY, "task_number"},
        {{"kvtask", "-t", "list"}, STARTUP_QUERY, "task_list"},
        {{"kvtask", "-t", "in_number"}, STARTUP_QUERY, "task_invisible_number"},
        {{"kvtask", "-t", "in_list"}, STARTUP_QUERY, "task_invisible_list"},
        {{"kvtask", "-tnumber"}, STARTUP_QUERY, "task_number"},
        {{"kvtask", "-t", "foo"}, STARTUP_USAGE, ""},
        {{"kvtask", "-t"}, STARTUP_USAGE, ""},
        {{"kvtask", "-x"}, STARTUP_USAGE, ""},
        {{"kvtask", "number"}, STARTUP_USAGE, ""},
        {{"kvtask", "-t", "number", "extra"}, STARTUP_USAGE, ""},
        {{"kvtask", "-t", "NUMBER"}, STARTUP_USAGE, ""},
    };
    for (const Case &c : cases) {
        StartupCmdline got = parse(c.args);
        // Only a label for failure messages; the row with the bare program name has no args[1].
        // Several rows share the label "-t".
        std::string desc = c.args.size() > 1 ? c.args[1] : "(none)";
        EXPECT_EQ(got.mode, c.mode) << desc;
        EXPECT_EQ(got.command, c.command) << desc;
    }
    EXPECT_EQ(startup_usage("/x/kvtask"),
              "Usage: /x/kvtask [-t \"number\"|\"list\"|\"in_number\"|\"in_list\" ]\n");
}

TEST(StartupLanguage, CodesArePlainWords)
{
    for (const char *ok : {"en-US", "de-DE", "zh_TW", "cs", "no"})
        EXPECT_TRUE(startup_language_code_valid(ok)) << ok;
    for (const char *bad : {"", "../../etc/passwd", "de DE", "en/US", "x;rm", "é", "a.mo"})
        EXPECT_FALSE(startup_language_code_valid(bad)) << bad;
}

// A language file that exists wins even when empty: nas.conf is then ignored and the layout
// defaults to "us". Without the file, the last Language line supplies the display language and the
// layout stays empty.
TEST(StartupLanguage, LanguageFileThenNasConf)
{
    struct Case {
        const char *language;  // NULL: no file
        const char *nas;       // NULL: no file
        const char *display;
        const char *layout;
    } cases[] = {
        {"display_lang = de-DE\n", nullptr, "de-DE", "us"},
        {"display_lang = fr-FR\ninput_lang = fr\n", nullptr, "fr-FR", "fr"},
        // The last line of each kind counts; its last word is the value.
        {"display_lang = it-IT\ninput_lang = it\ndisplay_lang = ja-JP  \ninput_lang x  jp\n",
         nullptr, "ja-JP", "jp"},
        {"input_lang = nec_vndr/jp", nullptr, "en-US", "nec_vndr/jp"},
        {"", "Language = de-DE\n", "en-US", "us"},
        {nullptr, "Host = nas\nLanguage = ko-KR\nLanguage = sv\n", "sv", ""},
        {nullptr, "Host = nas\n", "en-US", ""},
        {nullptr, nullptr, "en-US", ""},
    };
    // A fresh folder per row keeps one row's files from standing in for those the next row leaves
    // out.
    for (const Case &c : cases) {
        kvtest::TempDir dir;
        std::string lang = dir / "language", nas = dir / "nas.conf";
        // NULL leaves the file absent, while "" creates an empty one; the expected layouts differ
        // ("" against "us").
        if (c.language)
            kvtest::write_file(lang, c.language);
        if (c.nas)
            kvtest::write_file(nas, c.nas);
        StartupLanguage got = startup_read_language(lang.c_str(), nas.c_str());
        EXPECT_EQ(got.display, c.display) << (c.language ? c.language : "(none)");
        EXPECT_EQ(got.layout, c.layout) << (c.language ? c.language : "(none)");
    }
}

TEST(StartupLanguage, LinesAreReadUpTo127Characters)
{
    kvtest::TempDir dir;
    // The rest of an over-long line is dropped, not read as a line of its own.
    std::string longline = "display_lang = " + std::string(140, 'x') + " display_lang = zz\n";
    kvtest::write_file(dir / "language", "display_lang = de-DE\n" + longline);
    StartupLanguage got = startup_read_language((dir / "language").c_str(), "/nonexistent");
    // The prefix "display_lang = " takes 15 of the 127 characters, which leaves 112 x's. The cut
    // line still overrides de-DE from the line before.
    EXPECT_EQ(got.display, std::string(112, 'x'));
}

TEST(StartupAudio, LastNonEmptyLineOrCreatedHdmi)
{
    kvtest::TempDir dir;
    std::string path = dir / "audio";
    // A missing file yields the default and is also created with it, which the next check reads
    // back.
    EXPECT_EQ(startup_read_audio_device(path.c_str()), "HDMI");
    EXPECT_EQ(kvtest::read_lines(path), std::vector<std::string>{"HDMI"});

    kvtest::write_file(path, "HDMI\nUSB Audio\n\n");
    EXPECT_EQ(startup_read_audio_device(path.c_str()), "USB Audio");
    // The default is for a missing file only; an existing empty one gives an empty name.
    kvtest::write_file(path, "");
    EXPECT_EQ(startup_read_audio_device(path.c_str()), "");
}

TEST(StartupPictures, FolderEntriesLikeTheShellStar)
{
    kvtest::TempDir dir;
    // Written out of order, so the sorted result below can't come from creation order.
    for (const char *f : {"b.png", "a.png", ".hidden", "c.gif"})
        kvtest::write_file(dir / f, "x");
    EXPECT_EQ(startup_folder_entries(dir.path()),
              (std::vector<std::string>{dir / "a.png", dir / "b.png", dir / "c.gif"}));
    // Unlike an unmatched star in the shell, which stays as literal text, a missing folder gives
    // no entries.
    EXPECT_TRUE(startup_folder_entries(dir / "missing").empty());
}

}  // namespace
