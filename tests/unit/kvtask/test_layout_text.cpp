// Rules of the text pictures: character counts, the title line, shortening
// a name that does not fit, clock forms and the hiding switches; fonts that
// draw Chinese, Japanese and Korean text.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/screens/layout_text.h"

namespace {

// Every character is 10 units wide.
double ten_per_char(void *, const char *s)
{
    // Counts characters, not bytes, so a three-byte character is as wide as a letter. The context
    // pointer is unused; the tests pass null.
    return 10.0 * utf8len(s);
}

// Characters are counted, not bytes: the three Japanese characters take nine bytes, and the ç in
// the French word takes two.
TEST(TextPictures, Utf8Length)
{
    EXPECT_EQ(utf8len(""), 0);
    EXPECT_EQ(utf8len("YouTube"), 7);
    EXPECT_EQ(utf8len("日本語"), 3);
    EXPECT_EQ(utf8len("Français"), 8);
}

// The separator appears only when both parts are present. A host of 20 characters stays whole;
// with 21 it is cut to 20 and gets dots. The last case shows that the limit counts characters, as
// each ä takes two bytes.
TEST(TextPictures, TitleLine)
{
    EXPECT_EQ(text_title_line("nas", "192.168.1.5"), "nas  |  192.168.1.5");
    EXPECT_EQ(text_title_line("nas", ""), "nas");
    EXPECT_EQ(text_title_line("", "10.0.0.2"), "10.0.0.2");
    EXPECT_EQ(text_title_line(std::string(20, 'h'), ""), std::string(20, 'h'));
    EXPECT_EQ(text_title_line(std::string(21, 'h'), ""), std::string(20, 'h') + "...");
    EXPECT_EQ(text_title_line("ääääääääääääääääääääää", ""), "ääääääääääääääääääää...");
}

// 27 characters at 10 units are exactly 270: a name as wide as the limit still fits and is not
// shortened.
TEST(TextPictures, NamesThatFitAreDrawnWhole)
{
    double w = 0;
    EXPECT_EQ(text_fit(std::string(27, 'a'), 270, ten_per_char, nullptr, &w), std::string(27, 'a'));
    EXPECT_EQ(w, 270);
}

// The dots count towards the limit: 24 characters and three dots make 27 * 10 = 270. The reported
// width is that of the shortened text.
TEST(TextPictures, LongNamesAreShortenedOnCharacterBoundaries)
{
    double w = 0;
    std::string got = text_fit(std::string(40, 'a'), 270, ten_per_char, nullptr, &w);
    EXPECT_EQ(got, std::string(24, 'a') + "...") << "the whole shortened text fits";
    EXPECT_EQ(w, 270);

    // Mixed one-byte and three-byte characters: never cut inside one.
    std::string mixed;
    // 40 characters in 80 bytes, so a cut made by byte position could land inside a character and
    // fail the UTF-8 check below.
    for (int i = 0; i < 20; ++i)
        mixed += "a日";
    got = text_fit(mixed, 270, ten_per_char, nullptr, &w);
    EXPECT_EQ(w, 270);
    EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr)) << got;
    EXPECT_EQ(utf8len(got.c_str()), 27);
    // In the next case even the dots, 30 wide, exceed the limit of 25, but they are returned
    // anyway, so the result is never empty.
    EXPECT_EQ(got.substr(got.size() - 3), "...");
    // Nothing fits but the dots.
    EXPECT_EQ(text_fit("abcdef", 25, ten_per_char, nullptr, &w), "...");
}

// Only format 1 gives the 24-hour clock; 0 and -1 give 12 hours, and only then is there an AM/PM
// mark. The second argument adds seconds to the time and the weekday to the date. The value -1 is
// what text_read_formats reports for a missing file, so it needs a usable form too.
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
    kvtest::write_file(dir / "hidding",
                       "hidding_timer 0\nhidding_host 1\nhidding_ip 0\nhidding_power 2\n");
    TextHiding h = text_read_hiding((dir / "hidding").c_str());
    EXPECT_EQ(h.timer, 0);
    EXPECT_EQ(h.host, 1);
    EXPECT_EQ(h.ip, 0);
    // The number is kept as written, not reduced to on or off.
    EXPECT_EQ(h.power, 2);
    TextHiding none = text_read_hiding((dir / "missing").c_str());
    EXPECT_EQ(none.timer + none.host + none.ip + none.power, 0);

    kvtest::write_file(dir / "nas.conf", "Host = x\nTimeFormat = 1\nDateFormat = 3\n");
    int date = 0, time = 0;
    text_read_formats((dir / "nas.conf").c_str(), &date, &time);
    EXPECT_EQ(date, 3);
    EXPECT_EQ(time, 1);
    // The variables still hold 3 and 1 from the call above, so this also shows that a missing file
    // overwrites them with -1.
    text_read_formats((dir / "missing").c_str(), &date, &time);
    EXPECT_EQ(date, -1);
    EXPECT_EQ(time, -1);
}

}  // namespace

// ------------------------------------------------------------ fonts for CJK text

namespace {

// The last text mixes Chinese with Latin letters, so a font chosen for it has to cover both.
const char *const kCjkTexts[] = {"简体中文", "繁體中文", "日本語", "한국어", "視頻 Video"};

// Glyph numbers of a text in a font selected by family name (0 is the
// "missing glyph" box).
std::vector<unsigned long> glyphs_of(const std::string &family, const char *text)
{
    // The surface is only there to get a context; nothing is drawn on it.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t *cr = cairo_create(s);
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 32);
    cairo_glyph_t *glyphs = nullptr;
    int n = 0;
    std::vector<unsigned long> out;
    // The null glyph pointer makes cairo allocate the array, which is freed below. On failure the
    // result stays empty, and the caller has to check for that, as a loop over no glyphs would
    // pass.
    if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, text, -1, &glyphs, &n,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < n; ++i)
            out.push_back(glyphs[i].index);
        cairo_glyph_free(glyphs);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// A tile name picture as draw_zpak_name makes it (the canvas bytes).
std::string name_picture(const char *name)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, TEXT_NAME_W, TEXT_NAME_H);
    cairo_t *cr = cairo_create(s);
    draw_zpak_name(cr, name);
    // Pending drawing has to reach the memory before the bytes are read directly.
    cairo_surface_flush(s);
    std::string bytes((const char *)cairo_image_surface_get_data(s),
                      (size_t)cairo_image_surface_get_stride(s) * TEXT_NAME_H);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return bytes;
}

// A new ARGB32 surface is all zero, so any other byte means that something was drawn.
bool has_ink(const std::string &argb)
{
    for (char c : argb)
        if (c)
            return true;
    return false;
}

}  // namespace

// Text without Chinese, Japanese or Korean characters must not change the font. The same goes for
// empty and null text and for bytes that are not valid UTF-8.
TEST(TextFonts, PlainTextKeepsTheNamedFamily)
{
    EXPECT_EQ("Arial Unicode MS", text_font_family("Arial Unicode MS", "KODI 2"));
    EXPECT_EQ("Questrial", text_font_family("Questrial", "10:42"));
    EXPECT_EQ("Sans", text_font_family("Sans", ""));
    EXPECT_EQ("Sans", text_font_family("Sans", nullptr));
    EXPECT_EQ("Sans", text_font_family("Sans", "bad \xff utf-8"));
}

// Needs fonts for these scripts on the machine that runs the tests; without them glyph 0 turns up.
TEST(TextFonts, ChineseJapaneseAndKoreanTextGetsAFontWithTheirGlyphs)
{
    for (const char *text : kCjkTexts) {
        const std::string family = text_font_family("Arial Unicode MS", text);
        const std::vector<unsigned long> glyphs = glyphs_of(family, text);
        ASSERT_FALSE(glyphs.empty()) << text;
        for (unsigned long g : glyphs)
            EXPECT_NE(0ul, g) << text << " drawn with " << family << " has a missing-glyph box";
    }
}

TEST(TextFonts, CjkTileNamesAreDrawnAsGlyphsNotBoxes)
{
    // Boxes would look alike for any text of the same length: characters no
    // font has give the boxes to compare with.
    const std::string boxes =
        name_picture("\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd");
    const std::string simplified = name_picture("简体中文");
    const std::string traditional = name_picture("繁體中文");
    // One syllable longer than the Korean text in the list above, to match the four characters of
    // the box picture.
    const std::string korean = name_picture("한국어다");
    EXPECT_TRUE(has_ink(simplified));
    EXPECT_TRUE(has_ink(traditional));
    EXPECT_TRUE(has_ink(korean));
    EXPECT_NE(boxes, simplified);
    EXPECT_NE(boxes, traditional);
    EXPECT_NE(boxes, korean);
    // The first two characters differ between the two spellings, so equal pictures would mean that
    // the real characters were not drawn.
    EXPECT_NE(simplified, traditional);
}

TEST(TextFonts, LabelMarkupOfTheLanguageNamesFindsEveryGlyph)
{
    // The settings panel's labels are drawn by Pango with the font of their
    // markup; every character must come from an installed font.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t *cr = cairo_create(s);
    for (const char *text : kCjkTexts) {
        PangoLayout *layout = pango_cairo_create_layout(cr);
        const std::string markup =
            std::string("<span font_desc=\"Arial 26.000000px\" foreground=\"#EEEEEE\">") + text +
            "</span>";
        pango_layout_set_markup(layout, markup.c_str(), -1);
        // Pango can take a glyph from another installed font when Arial lacks it; the count covers
        // characters that no font could supply.
        EXPECT_EQ(0, pango_layout_get_unknown_glyphs_count(layout)) << text;
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
