// Rules of the text pictures: character counts, the title line, shortening
// a name that does not fit, clock forms and the hiding switches.
#include <gtest/gtest.h>

#include <string>

#include "kv_test_env.h"
#include "kvtask/layout_text.h"

namespace {

// Every character is 10 units wide.
double ten_per_char(void *, const char *s) { return 10.0 * utf8len(s); }

TEST(TextPictures, Utf8Length)
{
    EXPECT_EQ(utf8len(""), 0);
    EXPECT_EQ(utf8len("YouTube"), 7);
    EXPECT_EQ(utf8len("日本語"), 3);
    EXPECT_EQ(utf8len("Français"), 8);
}

TEST(TextPictures, TitleLine)
{
    EXPECT_EQ(text_title_line("nas", "192.168.1.5"), "nas  |  192.168.1.5");
    EXPECT_EQ(text_title_line("nas", ""), "nas");
    EXPECT_EQ(text_title_line("", "10.0.0.2"), "10.0.0.2");
    EXPECT_EQ(text_title_line(std::string(20, 'h'), ""), std::string(20, 'h'));
    EXPECT_EQ(text_title_line(std::string(21, 'h'), ""), std::string(20, 'h') + "...");
    EXPECT_EQ(text_title_line("ääääääääääääääääääääää", ""), "ääääääääääääääääääää...");
}

TEST(TextPictures, NamesThatFitAreDrawnWhole)
{
    double w = 0;
    EXPECT_EQ(text_fit(std::string(27, 'a'), 270, ten_per_char, nullptr, &w), std::string(27, 'a'));
    EXPECT_EQ(w, 270);
}

TEST(TextPictures, LongNamesAreShortenedOnCharacterBoundaries)
{
    double w = 0;
    std::string got = text_fit(std::string(40, 'a'), 270, ten_per_char, nullptr, &w);
    EXPECT_EQ(got, std::string(24, 'a') + "...") << "the whole shortened text fits";
    EXPECT_EQ(w, 270);

    // Mixed one-byte and three-byte characters: never cut inside one.
    std::string mixed;
    for (int i = 0; i < 20; ++i)
        mixed += "a日";
    got = text_fit(mixed, 270, ten_per_char, nullptr, &w);
    EXPECT_EQ(w, 270);
    EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, NULL)) << got;
    EXPECT_EQ(utf8len(got.c_str()), 27);
    EXPECT_EQ(got.substr(got.size() - 3), "...");
    // Nothing fits but the dots.
    EXPECT_EQ(text_fit("abcdef", 25, ten_per_char, nullptr, &w), "...");
}

TEST(TextPictures, ClockForms)
{
    EXPECT_EQ(text_time_format(1, false), "%H:%M");
    EXPECT_EQ(text_time_format(1, true), "%H:%M:%S");
    EXPECT_EQ(text_time_format(0, false), "%I:%M");
    EXPECT_EQ(text_time_format(-1, true), "%I:%M:%S");
    EXPECT_EQ(text_mark_format(1), "");
    EXPECT_EQ(text_mark_format(-1), "%p");
    EXPECT_EQ(text_date_format(0, false), "%Y/%b/%d");
    EXPECT_EQ(text_date_format(5, true), "%b.%d.%Y,  %A");
    EXPECT_EQ(text_date_format(8, false), "%d.%b.%Y");
    EXPECT_EQ(text_date_format(9, false), "%b  %d,  %Y");
    EXPECT_EQ(text_date_format(-1, true), "%a,  %b  %d,  %Y");
}

TEST(TextPictures, HidingSwitchesAndFormats)
{
    kvtest::TempDir dir;
    kvtest::write_file(dir / "hidding", "hidding_timer 0\nhidding_host 1\nhidding_ip 0\nhidding_power 2\n");
    TextHiding h = text_read_hiding((dir / "hidding").c_str());
    EXPECT_EQ(h.timer, 0);
    EXPECT_EQ(h.host, 1);
    EXPECT_EQ(h.ip, 0);
    EXPECT_EQ(h.power, 2);
    TextHiding none = text_read_hiding((dir / "missing").c_str());
    EXPECT_EQ(none.timer + none.host + none.ip + none.power, 0);

    kvtest::write_file(dir / "nas.conf", "Host = x\nTimeFormat = 1\nDateFormat = 3\n");
    int date = 0, time = 0;
    text_read_formats((dir / "nas.conf").c_str(), &date, &time);
    EXPECT_EQ(date, 3);
    EXPECT_EQ(time, 1);
    text_read_formats((dir / "missing").c_str(), &date, &time);
    EXPECT_EQ(date, -1);
    EXPECT_EQ(time, -1);
}

}  // namespace
