// Command lines of the outside settings programs and the reading of their
// replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtask/service/outside_settings.h"

namespace {

// The expected vectors are compared element by element, so a value with spaces, quotes, $(x) or
// backslashes has to arrive as one element, with no shell quoting added. Numbers are sent as
// decimal text, and -1 goes out as "-1".
TEST(OutsideSettings, CommandLinesCarryValuesAsSingleArguments)
{
    const std::string w = "/usr/local/Stallhouse/kvlumbra/webman/";
    using V = OutsideArgv;
    struct Case {
        V got;
        V want;
    } cases[] = {
        {outside_general_get_info(), {w + "general.cgi", "--act", "get_general_info"}},
        {outside_general_set_hidding("nqm,chrome,power"),
         {w + "general.cgi", "--act", "set", "--hidding", "nqm,chrome,power"}},
        {outside_general_set_startup("My \"App\" $(x) `y` \\z"),
         {w + "general.cgi", "--act", "set", "--startup", "My \"App\" $(x) `y` \\z"}},
        {outside_audio_get_list(), {w + "audio.cgi", "--act", "get_list"}},
        {outside_audio_set_dev("USB Audio"),
         {w + "audio.cgi", "--act", "set", "--dev", "USB Audio"}},
        {outside_language_get_lang(), {w + "language.cgi", "--act", "get_lang"}},
        {outside_language_set("de-DE", "nec_vndr/jp"),
         {w + "language.cgi", "--act", "set", "--display", "de-DE", "--input", "nec_vndr/jp"}},
        {outside_volume_set(45), {w + "volume.cgi", "--act", "set", "--volume", "45"}},
        {outside_volume_set(-1), {w + "volume.cgi", "--act", "set", "--volume", "-1"}},
        {outside_volume_step(true), {w + "volume.cgi", "--act", "set_volume_up"}},
        {outside_volume_step(false), {w + "volume.cgi", "--act", "set_volume_down"}},
    };
    // The message shows the program and the action word. Index 2 exists because the shortest
    // expected command already has three elements.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.want[0] << " " << c.want[2];
}

TEST(OutsideSettings, ReplyJsonAfterHeaderLines)
{
    EXPECT_EQ(outside_reply_json("Content-type: text/html\r\n\r\n{\"display\": \"de-DE\"}\n"),
              "{\"display\": \"de-DE\"}");
    // When two lines hold an object, the last one is returned, without the text before it or the
    // line end after it.
    EXPECT_EQ(outside_reply_json("x {\"a\":1}\n{\"a\":2}"), "{\"a\":2}");
    // A bare number is not taken for JSON, so the caller sees an empty string.
    EXPECT_EQ(outside_reply_json("Content-type: text/html\r\n\r\n-1"), "");
    EXPECT_EQ(outside_reply_json(""), "");
}

TEST(OutsideSettings, MissingProgramPrintsNothing)
{
    // Filled beforehand so that the check below proves the run empties the string even when the
    // program cannot be started.
    std::string out = "stale";
    int rc = outside_run({"/nonexistent/general.cgi", "--act", "get_general_info"}, &out);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(out, "");
}

}  // namespace
