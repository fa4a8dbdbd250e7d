// Reading the JSON replies of the settings programs: header lines skipped,
// later lines winning, a broken line stopping the reading, values in their
// text form, and missing or odd members leaving rows unchanged.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>
#include <vector>

#include "kvtask/screens/settings_lists.h"
#include "kvtask/screens/settings_readers.h"

namespace {

// Runs f on each object of an output; returns the reading's result.
template <typename F>
int each(const std::string &output, F f)
{
    // The wrapper lambda lets f be any callable and drops whatever it returns. It holds f by
    // reference, so it is valid only until this function returns.
    return readers_each_object(output, [&](json_object *o) { f(o); });
}

TEST(SettingsReaders, LinesWithoutBraceAreSkippedAndLaterLinesWin)
{
    std::vector<int> seen;
    // Records one index per object delivered, so seen shows which lines were read and in what
    // order.
    auto crop = [&](json_object *o) { seen.push_back(readers_cropping_index(o)); };
    EXPECT_EQ(each("Content-type: application/json\n\n{\"cropping\":\"2\"}\n", crop), 1);
    EXPECT_EQ(seen, std::vector<int>{2});
    seen.clear();
    // Text ahead of the brace is dropped, and the last line needs no newline. Both objects are
    // delivered in order; a later line wins only because a caller overwrites what the earlier one
    // set.
    EXPECT_EQ(each("x {\"cropping\":1}\n{\"cropping\":3}", crop), 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    seen.clear();
    // The result is 0 although the first object was already handed over, so a failed reading can
    // still have changed something.
    EXPECT_EQ(each("{\"cropping\":1}\n{broken\n{\"cropping\":3}\n", crop), 0);
    EXPECT_EQ(seen, std::vector<int>{1});  // stops at the broken line
    seen.clear();
    // Output without any brace counts as success: the result is 1 and the callback never runs.
    EXPECT_EQ(each("", crop), 1);
    EXPECT_EQ(each("no json at all\n", crop), 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(each("{\"a\": }\n", crop), 0);
}

TEST(SettingsReaders, NumbersOfCroppingAndScreensaver)
{
    // Cropping must lie in 0 to 3 and type in 0 to 4, matching the fixed lists; other numbers give
    // -1. The wait index is whole minutes minus one: 180 gives 2, 659 is cut to 10 minutes and
    // gives 9, 660 would give 10, past the ten entries, so it becomes -1, and 30 is under a
    // minute. Leading digits are enough, as in "2%", but text without digits reads as 0 while null
    // or a missing member gives -1.
    struct Case {
        const char *json;
        int crop, type, wait;
    } cases[] = {
        {"{\"cropping\":\"0\",\"type\":4,\"time\":180}", 0, 4, 2},
        {"{\"cropping\":3,\"type\":\"1\",\"time\":\"600\"}", 3, 1, 9},
        {"{\"cropping\":\"2%\",\"time\":659}", 2, -1, 9},
        {"{\"cropping\":\"abc\",\"time\":660}", 0, -1, -1},  // no digits: 0
        {"{\"cropping\":5,\"type\":7,\"time\":30}", -1, -1, -1},
        {"{\"cropping\":-1,\"type\":-1,\"time\":60}", -1, -1, 0},
        {"{\"cropping\":null,\"type\":null}", -1, -1, -1},
        {"{}", -1, -1, -1},
    };
    for (const Case &c : cases) {
        json_object *o = json_tokener_parse(c.json);
        ASSERT_NE(o, nullptr) << c.json;
        // Left without a value on purpose of the check: the reader has to write both results even
        // for an empty object, where -1 is expected.
        int type, wait;
        readers_screensaver_indexes(o, &type, &wait);
        EXPECT_EQ(readers_cropping_index(o), c.crop) << c.json;
        EXPECT_EQ(type, c.type) << c.json;
        EXPECT_EQ(wait, c.wait) << c.json;
        // json_tokener_parse hands over a reference that the test owns, so each case has to
        // release its object.
        json_object_put(o);
    }
}

TEST(SettingsReaders, GeneralSwitches)
{
    // The reply says what is hidden while the switch says what is shown, so the value is inverted:
    // "1" turns chk_nqm off and 0 turns chk_hostname on. A boolean true has the text "true", not
    // "1", and so leaves chk_power on. Unknown names, entries lacking either member and the bare
    // 42 add nothing, and the rest keep the order of the reply.
    json_object *o = json_tokener_parse(
        "{\"hidding_items\":[{\"name\":\"nqm\",\"hidding\":\"1\"},{\"name\":\"host\",\"hidding\":0}"
        ","
        "{\"name\":\"app\",\"hidding\":1},{\"name\":\"other\",\"hidding\":\"1\"},"
        "{\"name\":\"ip\"},{\"hidding\":\"1\"},42,{\"name\":\"power\",\"hidding\":true}]}");
    ASSERT_NE(o, nullptr);
    std::vector<std::pair<std::string, bool>> set;
    readers_general_switches(o, &set);
    EXPECT_EQ(set, (std::vector<std::pair<std::string, bool>>{{"chk_nqm", false},
                                                              {"chk_hostname", true},
                                                              {"chk_hide_app", false},
                                                              {"chk_power", true}}));
    json_object_put(o);

    // Emptied first, since the check below expects that a member of the wrong type adds no pair.
    set.clear();
    o = json_tokener_parse("{\"hidding_items\":\"not an array\"}");
    readers_general_switches(o, &set);
    EXPECT_TRUE(set.empty());
    json_object_put(o);
}

TEST(SettingsReaders, ListsFromReplies)
{
    // The selected index counts the items kept, not the elements of the reply: with {} left out,
    // the second "HDMI" is item 2 although it is element 3. When filled is false, selected is -1
    // rather than 0.
    struct Case {
        const char *json;
        const char *array, *current;
        bool filled;
        std::vector<std::string> items;
        int selected;
    } cases[] = {
        {"{\"startup_items\":[{\"name\":\"Korvane "
         "Lumbra\"},{\"name\":\"Kodi\"}],\"setting_app\":\"Kodi\"}",
         "startup_items",
         "setting_app",
         true,
         {"Korvane Lumbra", "Kodi"},
         1},
        // The last equal element wins; elements without a name are left out.
        {"{\"audio device\":[{\"name\":\"HDMI\"},{},{\"name\":\"USB\"},{\"name\":\"HDMI\"}],"
         "\"output device\":\"HDMI\"}",
         "audio device",
         "output device",
         true,
         {"HDMI", "USB", "HDMI"},
         2},
        // No match, or no current value: the first item.
        {"{\"audio device\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"output device\":\"Z\"}",
         "audio device",
         "output device",
         true,
         {"A", "B"},
         0},
        {"{\"audio device\":[{\"name\":\"A\"}]}", "audio device", "output device", true, {"A"}, 0},
        // Nothing to show: the box keeps its list.
        {"{\"audio device\":[]}", "audio device", "output device", false, {}, -1},
        {"{\"success\":true}", "startup_items", "setting_app", false, {}, -1},
    };
    for (const Case &c : cases) {
        json_object *o = json_tokener_parse(c.json);
        ASSERT_NE(o, nullptr) << c.json;
        // A new list for each case, so that items and selection of the previous reply cannot carry
        // over.
        ReaderList l;
        readers_named_list(o, c.array, c.current, &l);
        EXPECT_EQ(l.filled, c.filled) << c.json;
        EXPECT_EQ(l.items, c.items) << c.json;
        EXPECT_EQ(l.selected, c.selected) << c.json;
        json_object_put(o);
    }
}

TEST(SettingsReaders, DisplayModes)
{
    // Success may be the text "true" or a boolean. A failed reply, or an empty array without a
    // success member, still fills the box, with the placeholder as its single item; a successful
    // reply without an items member leaves it unfilled. An entry without res is dropped together
    // with its enabled mark, so "3840x2160" stays selected at 0.
    struct Case {
        const char *json;
        bool filled;
        std::vector<std::string> items;
        int selected;
    } cases[] = {
        {"{\"success\":\"true\",\"items\":[{\"res\":\"auto\",\"enabled\":\"false\"},"
         "{\"res\":\"1920x1080\",\"enabled\":\"true\"},{\"res\":\"1280x720\",\"enabled\":true}]}",
         true,
         {"Auto", "1920x1080", "1280x720"},
         2},  // the later enabled one
        {"{\"success\":true,\"items\":[{\"res\":\"3840x2160\"},{\"enabled\":\"true\"}]}",
         true,
         {"3840x2160"},
         0},
        {"{\"success\":false,\"items\":[{\"res\":\"1920x1080\"}]}", true, {"Nothing"}, 0},
        {"{\"items\":[]}", true, {"Nothing"}, 0},  // no success member
        {"{\"success\":true}", false, {}, -1},
    };
    for (const Case &c : cases) {
        json_object *o = json_tokener_parse(c.json);
        ASSERT_NE(o, nullptr) << c.json;
        ReaderList l;
        // The two texts come from the caller: the first replaces the mode "auto", the second is
        // the placeholder when there are no modes to offer.
        readers_resolution(o, "Auto", "Nothing", &l);
        EXPECT_EQ(l.filled, c.filled) << c.json;
        EXPECT_EQ(l.items, c.items) << c.json;
        EXPECT_EQ(l.selected, c.selected) << c.json;
        json_object_put(o);
    }
}

TEST(SettingsReaders, LocationAndVmhost)
{
    // These arrays hold the codes in table order, so the expected numbers below are table rows.
    GArray *lang = g_array_new(FALSE, FALSE, sizeof(const char *));
    GArray *input = g_array_new(FALSE, FALSE, sizeof(const char *));
    for (const ListsCode &c : lists_languages())
        g_array_append_val(lang, c.code);
    for (const ListsCode &c : lists_input_layouts())
        g_array_append_val(input, c.code);
    // A member that is present but unknown selects the default row, 4 or 26, whereas a missing
    // member gives -1. The two must stay distinct, because -1 leaves the row as it is.
    struct Case {
        const char *json;
        int lang, input;
    } cases[] = {
        {"{\"display\":\"EN-us\",\"input\":\"nec_vndr/jp\"}", 4, 49},
        {"{\"display\":\"ZH-tw\",\"input\":\"zz\"}", 16, 26},
        {"{\"display\":\"pt-BR\"}", 4, -1},
        {"{\"input\":\"de\"}", -1, 37},
    };
    for (const Case &c : cases) {
        json_object *o = json_tokener_parse(c.json);
        // Both indexes have to be written by the reader on each call, also when only one member is
        // in the reply.
        int l, i;
        readers_location_indexes(o, lang, input, &l, &i);
        EXPECT_EQ(l, c.lang) << c.json;
        EXPECT_EQ(i, c.input) << c.json;
        json_object_put(o);
    }
    g_array_free(lang, TRUE);
    g_array_free(input, TRUE);

    // Only the entry named "task" counts, and its value is inverted as for the general switches:
    // hidden "1" gives state 0, and 0 gives state 1. Without that entry or its value the state is
    // -1, which is not the same as off.
    struct VmCase {
        const char *json;
        int state;
    } vm[] = {
        {"{\"hidding_items\":[{\"name\":\"task\",\"hidding\":\"1\"}]}", 0},
        {"{\"hidding_items\":[{\"name\":\"task\",\"hidding\":0}]}", 1},
        {"{\"hidding_items\":[{\"name\":\"other\",\"hidding\":\"1\"}]}", -1},
        {"{\"hidding_items\":[{\"name\":\"task\"}]}", -1},
        {"{}", -1},
    };
    for (const VmCase &c : vm) {
        json_object *o = json_tokener_parse(c.json);
        EXPECT_EQ(readers_vmhost_state(o), c.state) << c.json;
        json_object_put(o);
    }
}

TEST(SettingsReaders, TextFormOfValues)
{
    // The string "true" and the boolean true yield the same text, so callers can compare one form
    // whichever type a program sends.
    json_object *o = json_tokener_parse("{\"s\":\"true\",\"b\":true,\"n\":1,\"z\":null}");
    std::string v;
    ASSERT_TRUE(readers_text(o, "s", &v));
    EXPECT_EQ(v, "true");
    ASSERT_TRUE(readers_text(o, "b", &v));
    EXPECT_EQ(v, "true");
    ASSERT_TRUE(readers_text(o, "n", &v));
    EXPECT_EQ(v, "1");
    // json-c represents a JSON null as a null pointer, and the reader treats it like a missing
    // member: it returns false, as it does for a null object.
    EXPECT_FALSE(readers_text(o, "z", &v));
    EXPECT_FALSE(readers_text(o, "missing", &v));
    EXPECT_FALSE(readers_text(nullptr, "s", &v));
    json_object_put(o);
}

}  // namespace
