// Option file and command-line parsing, modifier lists and app rules of the
// window-manager core.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "kvwm/wmcore/wmcore.h"

namespace {

// The parsers write straight into these globals, so a test that skips this sees what the previous
// one left. The default term list is static because opt_term keeps pointing at it after the
// return. Rules are deleted here before their nodes, as list_delete drops the node alone.
void reset_options()
{
    static char xterm[] = "xterm";
    static char *term[] = {xterm, nullptr};
    opt_font = "variable";
    opt_display = "";
    opt_fg = "goldenrod";
    opt_bg = "grey50";
    opt_bw = 0;
    opt_term = term;
    opt_snap = 0;
    opt_grabmask1 = opt_grabmask2 = opt_altmask = nullptr;
    no_solid_drag = 0;
    while (applications) {
        delete static_cast<Application *>(applications->data);
        applications = list_delete(applications, applications->data);
    }
}

// Gives a test an empty temporary file and default options. parse() rewrites the file and reads it
// through the real file parser, but does not reset the options, so tests that loop over several
// texts call reset_options() themselves.
class OptionFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_options();
        char tmpl[] = "/tmp/wmcore_rc_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
    }
    void TearDown() override
    {
        remove(path.c_str());
        reset_options();
    }
    int parse(const std::string &text)
    {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the parser sees this text in full and nothing of an earlier one.
        std::ofstream(path) << text;
        return xconfig_parse_file(wmcore_options, path.c_str());
    }
    std::string path;
};

// Copies a null-terminated word list for comparison. A null list gives an empty vector, which
// matters because opt_term can be null after a blank value.
std::vector<std::string> words(char **list)
{
    std::vector<std::string> out;
    for (char **p = list; p && *p; ++p)
        out.push_back(*p);
    return out;
}

TEST_F(OptionFile, IntegerValuesAndSeparators)
{
    // Blanks, tabs and "=" all separate the name from its value. Numbers follow C prefixes, so 0x3
    // is 3 and 010 is octal 8. Reading stops at the first character that does not belong: "12px"
    // gives 12 and "three" gives 0 without an error. A "#" starts a comment even after leading
    // blanks.
    struct {
        const char *line;
        int bw;
    } cases[] = {
        {"bw 2\n", 2},   {"bw=2\n", 2},     {"bw = 2\n", 2},   {"\t  bw\t7", 7},
        {"bw 0x3\n", 3}, {"bw 010\n", 8},   {"bw three\n", 0}, {"bw 12px\n", 12},
        {"# bw 5\n", 0}, {"   #bw 5\n", 0}, {"\n\n", 0},
    };
    for (const auto &c : cases) {
        reset_options();
        EXPECT_EQ(parse(c.line), 0) << c.line;
        EXPECT_EQ(opt_bw, c.bw) << c.line;
    }
}

TEST_F(OptionFile, UnknownOptionStopsReading)
{
    // The result 1 reports the unknown option. bw was set before it and stays, while the snap line
    // after it is not reached.
    EXPECT_EQ(parse("bw 4\nfoo 1\nsnap 9\n"), 1);
    EXPECT_EQ(opt_bw, 4);
    EXPECT_EQ(opt_snap, 0);
}

// Numbers out of range are refused like an unknown option: the reading
// stops at that line, the options before it stay and the value is not set.
TEST_F(OptionFile, OutOfRangeValueIsRefused)
{
    // The accepted range ends at 32767. Values have to be checked before they are narrowed:
    // 4294967296 is 2^32 and would turn into 0 as a 32-bit int, and 0xffffffff into -1. "-0" is an
    // ordinary zero. In the refused geometry rows the "app a" line has already created the rule,
    // so it exists with an empty mask.
    struct {
        const char *text;
        int result, bw, snap;
        bool rule_geometry;  // the newest rule got its geometry
    } cases[] = {
        {"bw 2\nbw -1\nsnap 4\n", 1, 2, 0, false},
        {"bw 0xffffffff\nsnap 4\n", 1, 0, 0, false},
        {"bw 99999999999999999999\n", 1, 0, 0, false},
        {"bw 32768\n", 1, 0, 0, false},
        {"bw 32767\nsnap 32767\n", 0, 32767, 32767, false},
        {"snap -5\nbw 1\n", 1, 0, 0, false},
        {"snap -2147483648\n", 1, 0, 0, false},
        {"bw -0\nsnap 0\n", 0, 0, 0, false},
        {"app a\ng 99999999999x1\nbw 4\n", 1, 0, 0, false},
        {"app a\ng 10x10+4294967296+0\n", 1, 0, 0, false},
        {"app a\ng 10x10-32768+0\n", 1, 0, 0, false},
        {"app a\ng 0x10\nbw 4\n", 1, 0, 0, false},
        {"app a\ng 10x0\n", 1, 0, 0, false},
        {"app a\ng 6408x-4010+20\n", 1, 0, 0, false},
        {"app a\ng 32767x32767-32767-32767\nbw 4\n", 0, 4, 0, true},
        {"app a\ng +5+5\n", 0, 0, 0, true},
    };
    for (const auto &c : cases) {
        reset_options();
        EXPECT_EQ(parse(c.text), c.result) << c.text;
        EXPECT_EQ(opt_bw, c.bw) << c.text;
        EXPECT_EQ(opt_snap, c.snap) << c.text;
        // Rows without an app line create no rule, so there is nothing to look at.
        if (applications) {
            const Application *a = static_cast<Application *>(applications->data);
            EXPECT_EQ(a->geometry_mask != 0, c.rule_geometry) << c.text;
        }
    }
    // The largest accepted rule, in full.
    reset_options();
    ASSERT_EQ(parse("app a\ng 32767x32767-32767-32767\n"), 0);
    const Application *a = static_cast<Application *>(applications->data);
    EXPECT_EQ(a->width, 32767u);
    EXPECT_EQ(a->height, 32767u);
    EXPECT_EQ(a->x, -32767);
    EXPECT_EQ(a->y, -32767);
    // A refused geometry leaves the rule's earlier one in force.
    reset_options();
    // The second geometry is refused before any of its parts are stored; otherwise the rule would
    // mix the old position with a size of 0.
    EXPECT_EQ(parse("app a\ng 20x30+1+2\ng 0x0\n"), 1);
    a = static_cast<Application *>(applications->data);
    EXPECT_EQ(a->geometry_mask, WidthValue | HeightValue | XValue | YValue);
    EXPECT_EQ(a->width, 20u);
    EXPECT_EQ(a->x, 1);
}

TEST_F(OptionFile, MissingFile)
{
    // A file that cannot be opened has its own result, 3, distinct from the 1 for a bad line, and
    // the options keep their defaults.
    EXPECT_EQ(xconfig_parse_file(wmcore_options, "/nonexistent/dir/.wmcorerc"), 3);
    EXPECT_EQ(opt_bw, 0);
}

TEST_F(OptionFile, LineWithoutValueIsSkipped)
{
    // In a file, an option without a value is passed over and reading continues to snap; on the
    // command line the same omission stops with 2. The blank "term" line is dropped by the reader
    // before it reaches set_option, which would set the list to null.
    EXPECT_EQ(parse("bw 3\nbw\nterm\nterm   \nfg\nsnap 5\n"), 0);
    EXPECT_EQ(opt_bw, 3);
    EXPECT_EQ(words(opt_term), std::vector<std::string>{"xterm"});
    EXPECT_STREQ(opt_fg, "goldenrod");
    EXPECT_EQ(opt_snap, 5);
}

TEST_F(OptionFile, StringsListsFlagsAndRules)
{
    // g and dock apply to the rule most recently added, so they must follow their app line. The
    // "#" in the bg value is kept, as a comment is recognised only at the start of a line.
    EXPECT_EQ(parse("fg red\nbg = #102030\nterm xterm -e top\nnosoliddrag\n"
                    "app xterm/XTerm\ng 80x24+0-0\ndock\n"),
              0);
    EXPECT_STREQ(opt_fg, "red");
    EXPECT_STREQ(opt_bg, "#102030");
    EXPECT_EQ(words(opt_term), (std::vector<std::string>{"xterm", "-e", "top"}));
    EXPECT_EQ(no_solid_drag, 1);
    ASSERT_NE(applications, nullptr);
    EXPECT_EQ(applications->next, nullptr);
    Application *a = static_cast<Application *>(applications->data);
    EXPECT_STREQ(a->res_name, "xterm");
    EXPECT_STREQ(a->res_class, "XTerm");
    EXPECT_EQ(a->geometry_mask, WidthValue | HeightValue | XValue | YValue | YNegative);
    EXPECT_EQ(a->width, 80u);
    EXPECT_EQ(a->height, 24u);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->y, 0);
    EXPECT_EQ(a->is_dock, 1);
}

TEST_F(OptionFile, LongLineIsReadInPieces)
{
    // A 3000-byte comment: its second piece starts with "x", an unknown
    // option, which stops the reading.
    std::string line = "#" + std::string(2046, ' ') + "xx\nbw 2\n";
    // "#" and 2046 blanks make 2047 characters, which fill the first piece. The comment mark does
    // not carry over, so "xx" is taken as an option name and the bw line is not reached.
    EXPECT_EQ(parse(line), 1);
    EXPECT_EQ(opt_bw, 0);
}

TEST(WordList, Splitting)
{
    // A backslash keeps the next character in the word, so an escaped blank does not split it and
    // two backslashes give one. A single backslash at the very end has nothing to escape and is
    // kept.
    struct {
        const char *value;
        std::vector<std::string> expect;
    } cases[] = {
        {"xterm -e top", {"xterm", "-e", "top"}},
        {"  a   b  ", {"a", "b"}},
        {"a\\ b c", {"a b", "c"}},
        {"a\\\\b", {"a\\b"}},
        {"end\\", {"end\\"}},
    };
    struct xconfig_option *term = find_option(wmcore_options, "term");
    ASSERT_NE(term, nullptr);
    for (const auto &c : cases) {
        set_option(term, c.value);
        EXPECT_EQ(words(opt_term), c.expect) << c.value;
    }
    // A value of blanks alone produces a null list, not an empty one. The reset below puts the
    // default back, so later tests do not find a null opt_term.
    set_option(term, "   ");
    EXPECT_EQ(opt_term, nullptr);
    reset_options();
}

TEST(Cli, Results)
{
    // On success the index points at the first argument not consumed: "file" at 3, or the one
    // after "--", which is itself consumed. On failure it points at the option and not at its
    // value. Both "-bw" and "--bw" are accepted. "-3" after "-bw" is taken as the value, then
    // refused for its range. Result 2 means the value is missing.
    struct {
        std::vector<const char *> argv;
        int result;
        int index;
    } cases[] = {
        {{"wmcore"}, 0, 1},
        {{"wmcore", "-bw", "3", "-nosoliddrag"}, 0, 4},
        {{"wmcore", "--bw", "3", "file"}, 0, 3},
        {{"wmcore", "-bw", "3", "--", "-fg", "x"}, 0, 4},
        {{"wmcore", "-bw"}, 2, 1},
        {{"wmcore", "-h"}, 1, 1},
        {{"wmcore", "-snap", "4", "-V"}, 1, 3},
        {{"wmcore", "-"}, 1, 1},
        {{"wmcore", "-dock", "-app", "a/b", "-dock"}, 0, 5},
        // A refused value stops like an unknown option, on that option.
        {{"wmcore", "-bw", "2", "-bw", "-3", "-nosoliddrag"}, 1, 3},
        {{"wmcore", "-snap", "70000"}, 1, 1},
        {{"wmcore", "-app", "a", "-g", "1x99999"}, 1, 3},
    };
    for (auto &c : cases) {
        reset_options();
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        // Parsing begins at the index passed in; 1 skips the program name.
        int idx = 1;
        EXPECT_EQ(xconfig_parse_cli(wmcore_options, (int)argv.size(), argv.data(), &idx), c.result)
            << c.argv.size();
        EXPECT_EQ(idx, c.index);
    }
    reset_options();
    const char *argv[] = {"wmcore", "-bw", "5", "-fg", "blue"};
    // The index pointer may be null if the caller does not need to know where parsing ended.
    EXPECT_EQ(xconfig_parse_cli(wmcore_options, 5, const_cast<char **>(argv), nullptr), 0);
    EXPECT_EQ(opt_bw, 5);
    EXPECT_STREQ(opt_fg, "blue");
    reset_options();
}

TEST(Modifiers, Table)
{
    // Names are matched with case and must be spelled in full, so "ctrl" and "Shift" add nothing.
    // "+" and "," both separate, and the empty pieces between repeated separators are skipped. A
    // result of 0 does not tell an unknown name from an empty text.
    struct {
        const char *text;
        unsigned int mask;
    } cases[] = {
        {"control+alt", ControlMask | Mod1Mask},
        {"shift", ShiftMask},
        {"lock,mod2", LockMask | Mod2Mask},
        {"mod1+mod3+mod4+mod5", Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask},
        {"ctrl", 0},
        {"Shift", 0},
        {"", 0},
        {"control++,alt", ControlMask | Mod1Mask},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_modifiers(c.text), c.mask) << c.text;
}

TEST(AppRules, NamesAndOrder)
{
    reset_options();
    set_app_geometry("100x100");  // before any rule: ignored
    set_app_dock();
    EXPECT_EQ(applications, nullptr);

    // New rules go to the front, so the expected list below runs in reverse order of these calls.
    // The text is split at the first slash, which leaves "b/c" as the class, and an empty side is
    // stored as null, meaning any.
    set_app("/XTerm");
    set_app("xterm");
    set_app("a/b/c");
    set_app("/");
    ASSERT_NE(applications, nullptr);
    std::vector<std::pair<std::string, std::string>> got;
    for (struct list *l = applications; l; l = l->next) {
        Application *a = static_cast<Application *>(l->data);
        // A std::string cannot be built from a null pointer, so a missing name or class is shown
        // as "(any)".
        got.emplace_back(a->res_name ? a->res_name : "(any)",
                         a->res_class ? a->res_class : "(any)");
    }
    std::vector<std::pair<std::string, std::string>> expect = {
        {"(any)", "(any)"}, {"a", "b/c"}, {"xterm", "(any)"}, {"(any)", "XTerm"}};
    EXPECT_EQ(got, expect);
    reset_options();
}

}  // namespace
