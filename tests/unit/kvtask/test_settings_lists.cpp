// Choice lists of the settings panel: the code tables, case-insensitive
// lookups with their fall-backs, the fixed lists and the machine names of
// VBoxManage's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtask/screens/settings_lists.h"

namespace {

// Collects the code pointers of a table in table order, so an index found in the array is also the
// row in the table. Only the pointers are copied, not the strings; the caller frees the array.
GArray *codes_of(const std::vector<ListsCode> &table)
{
    GArray *a = g_array_new(FALSE, FALSE, sizeof(const char *));
    // g_array_append_val is a macro that takes the address of its argument, so it needs a variable
    // or member such as c.code, not a computed value.
    for (const ListsCode &c : table)
        g_array_append_val(a, c.code);
    return a;
}

TEST(SettingsLists, CodeTablesHaveTheirSizeAndFixedPositions)
{
    const auto &lang = lists_languages();
    const auto &input = lists_input_layouts();
    // The sizes are asserted first because the fixed positions below, up to 90, would otherwise
    // index past the end of a shorter table.
    ASSERT_EQ(lang.size(), (size_t)LISTS_LANG_COUNT);
    ASSERT_EQ(input.size(), (size_t)LISTS_INPUT_COUNT);
    EXPECT_STREQ(lang[LISTS_LANG_DEFAULT].code, "en-US");
    EXPECT_STREQ(lang[0].text, "Lang_1");
    EXPECT_STREQ(lang[16].code, "zh-TW");
    EXPECT_STREQ(input[LISTS_INPUT_DEFAULT].code, "us");
    EXPECT_STREQ(input[LISTS_INPUT_DEFAULT].text, "English (US)");
    EXPECT_STREQ(input[49].code, "nec_vndr/jp");
    EXPECT_STREQ(input[54].text, "Latvian");  // "Lao" follows "Latvian"
    EXPECT_STREQ(input[55].text, "Lao");
    EXPECT_STREQ(input[90].code, "sn");
}

TEST(SettingsLists, LookupsIgnoreCaseAndFallBack)
{
    GArray *lang = codes_of(lists_languages());
    GArray *input = codes_of(lists_input_layouts());
    // Unknown codes land on the default rows, 4 for languages and 26 for layouts. "ZH-tw" giving
    // 16 and "ES" giving 76 are therefore real matches that ignored case.
    struct Case {
        GArray *codes;
        const char *value;
        int fallback, want;
    } cases[] = {
        {lang, "ZH-tw", LISTS_LANG_DEFAULT, 16},
        {lang, "EN-us", LISTS_LANG_DEFAULT, 4},
        {lang, "cs", LISTS_LANG_DEFAULT, 0},
        {lang, "pt-BR", LISTS_LANG_DEFAULT, 4},  // not in the list
        {lang, "", LISTS_LANG_DEFAULT, 4},
        {input, "nec_vndr/jp", LISTS_INPUT_DEFAULT, 49},
        {input, "ES", LISTS_INPUT_DEFAULT, 76},
        {input, "xx", LISTS_INPUT_DEFAULT, 26},
        {nullptr, "cs", LISTS_LANG_DEFAULT, 4},  // lists not filled yet
    };
    for (const Case &c : cases)
        EXPECT_EQ(lists_code_index(c.codes, c.value, c.fallback), c.want) << c.value;
    // A null value also yields the fallback, and 7 is no default row, which shows that the
    // caller's argument comes back.
    EXPECT_EQ(lists_code_index(lang, nullptr, 7), 7);
    // The lookup also takes a table directly. With -1 as fallback, 85 can only come from a match.
    EXPECT_EQ(lists_code_index(lists_input_layouts(), "TR", -1), 85);
    g_array_free(lang, TRUE);
    g_array_free(input, TRUE);
}

TEST(SettingsLists, FixedListsInValueOrder)
{
    EXPECT_EQ(lists_crop_items(), (std::vector<std::string>{"None", "1%", "2%", "3%"}));
    EXPECT_EQ(lists_screensaver_items(),
              (std::vector<std::string>{"None", "Wallpaper", "System Time", "Photo", "Blank"}));
    // Entry i reads i + 1, the order on which the screensaver reader's wait index relies.
    std::vector<std::string> wait = lists_wait_items();
    ASSERT_EQ(wait.size(), 10u);
    EXPECT_EQ(wait[0], "1");
    EXPECT_EQ(wait[9], "10");
    EXPECT_EQ(lists_vm_state_items().size(), 5u);
    EXPECT_EQ(lists_vm_state_items()[4], "unknown");
    EXPECT_EQ(lists_vm_action_items(), (std::vector<std::string>{"Power on", "Power off", "Pause",
                                                                 "Save", "Restart", "Resume"}));
}

TEST(SettingsLists, MachineNamesFromTheListOutput)
{
    // With two or more quotes in a line, the first is removed and the text is cut at the last, so
    // inner quotes survive: "b "quoted" c" {2} gives b "quoted" c. A line with fewer than two
    // quotes is kept whole.
    struct Case {
        const char *output;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"\"Win 10\" {1234-abcd}\n", {"Win 10"}},
        {"\"a\" {1}\n\"b \"quoted\" c\" {2}\n", {"a", "b \"quoted\" c"}},
        {"no quotes here\n", {"no quotes here"}},
        {"one \" quote\n", {"one \" quote"}},
        {"\"last\" {3}", {"last"}},      // no newline at the end
        {"x\"name\"tail\n", {"xname"}},  // text before the quote stays
    };
    for (const Case &c : cases)
        EXPECT_EQ(lists_vm_names(c.output), c.names) << c.output;
}

}  // namespace
