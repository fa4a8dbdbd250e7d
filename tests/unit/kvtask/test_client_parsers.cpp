// Reply parsers of the launcher's calls to kvwm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"

namespace {

// `count` buffers of `width` bytes, all holding `fill` at the start.
struct Buffers {
    // storage gets its full size before any address is taken, so the pointers in ptrs stay valid.
    // Copying stops at width - 1 in a zeroed buffer, which keeps the last byte zero. A copied
    // Buffers would still point into the first one's storage, so use the object where it was made.
    Buffers(int count, size_t width, const char *fill = "")
        : storage(count, std::vector<char>(width, 0))
    {
        for (auto &b : storage) {
            strncpy(b.data(), fill, width - 1);
            ptrs.push_back(b.data());
        }
    }
    std::vector<std::vector<char>> storage;
    std::vector<char *> ptrs;
    std::string at(int i) const { return storage[i].data(); }
};

// Ends every name with a line feed, the last one too: names_text(2) gives "app0\napp1\n".
std::string names_text(int n, const char *prefix = "app")
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(prefix) + std::to_string(i) + "\n";
    return s;
}

TEST(ClientNamesReply, FillsAtMostTwelveAndKeepsTheRest)
{
    struct Case {
        std::string reply;
        int filled;
        std::vector<std::string> expect;  // first entries; the rest keep "old"
    };
    const Case cases[] = {
        {names_text(14),
         12,
         {"app0", "app1", "app2", "app3", "app4", "app5", "app6", "app7", "app8", "app9", "app10",
          "app11"}},
        {names_text(5), 5, {"app0", "app1", "app2", "app3", "app4"}},
        // Empty pieces (two line ends in a row, a trailing line end) are skipped.
        {"\n\nYouTube\n\nKODI\n\n", 2, {"YouTube", "KODI"}},
        {"lastline-without-newline", 1, {"lastline-without-newline"}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        // New buffers for each case, so "old" can only come from the fill and not from an earlier
        // reply.
        Buffers b(KV_TILES_PER_PAGE, KV_NAME_BUF, "old");
        EXPECT_EQ(c.filled, kv_parse_names_reply(c.reply.c_str(), b.ptrs.data(), KV_TILES_PER_PAGE,
                                                 KV_NAME_BUF))
            << c.reply;
        // Checks all twelve buffers, not just the filled ones. With five names, buffers 5 to 11
        // must still hold "old"; with fourteen, app12 and app13 are dropped.
        for (int i = 0; i < KV_TILES_PER_PAGE; i++) {
            std::string want = i < (int)c.expect.size() ? c.expect[i] : "old";
            EXPECT_EQ(want, b.at(i)) << "buffer " << i << " of reply [" << c.reply << "]";
        }
    }
}

TEST(ClientNamesReply, LongNamesAreCutOnCharacterBoundaries)
{
    Buffers b(KV_TILES_PER_PAGE, KV_NAME_BUF);
    // 300 bytes do not fit, so 255 remain and the last byte of the buffer is left for the
    // terminator.
    std::string ascii(300, 'x');
    kv_parse_names_reply((ascii + "\n").c_str(), b.ptrs.data(), KV_TILES_PER_PAGE, KV_NAME_BUF);
    EXPECT_EQ(std::string(255, 'x'), b.at(0));

    // 254 ASCII bytes then a two-byte character: it does not fit in 255 bytes.
    std::string mixed = std::string(254, 'y') + "\xc3\xa9" + "tail";
    // Buffer 0 still holds 255 x's. The shorter result has to end with its own zero byte at index
    // 254, or an old x would show after the y's.
    kv_parse_names_reply(mixed.c_str(), b.ptrs.data(), KV_TILES_PER_PAGE, KV_NAME_BUF);
    EXPECT_EQ(std::string(254, 'y'), b.at(0));
    // A plain cut at 255 bytes would keep the lone lead byte 0xc3 and make the text invalid UTF-8.
    EXPECT_TRUE(kv_utf8_valid(b.at(0).c_str()));
}

TEST(ClientColumnReply, NoneMeansEmptyInTextColumnsAndColumnsStayAligned)
{
    // Second task without an envi: kvwm writes NONE so the lines stay aligned.
    const char *envi = "/a/envi\nNONE\n/c/envi\n";
    // The "keep" fill separates an entry that NONE emptied from one the parser never reached.
    Buffers col(3, KV_COL_LONG, "keep");
    EXPECT_EQ(3, kv_parse_column_reply(envi, col.ptrs.data(), 3, KV_COL_LONG, true));
    EXPECT_EQ("/a/envi", col.at(0));
    EXPECT_EQ("", col.at(1));
    EXPECT_EQ("/c/envi", col.at(2));

    // The order column is stored as it comes.
    Buffers order(2, KV_COL_SHORT);
    // The last argument turns the NONE rule off, so the word is stored like any other text.
    kv_parse_column_reply("NONE\n7\n", order.ptrs.data(), 2, KV_COL_SHORT, false);
    EXPECT_EQ("NONE", order.at(0));
    EXPECT_EQ("7", order.at(1));
}

TEST(ClientColumnReply, ExtraPiecesDroppedMissingOnesKeepContents)
{
    Buffers two(2, KV_COL_SHORT, "old");
    // The result counts stored entries, not pieces in the reply: four pieces into two buffers give
    // 2, and c and d are never written.
    EXPECT_EQ(2, kv_parse_column_reply("a\nb\nc\nd\n", two.ptrs.data(), 2, KV_COL_SHORT, true));
    EXPECT_EQ("a", two.at(0));
    EXPECT_EQ("b", two.at(1));

    Buffers four(4, KV_COL_SHORT, "old");
    EXPECT_EQ(1, kv_parse_column_reply("only\n", four.ptrs.data(), 4, KV_COL_SHORT, true));
    EXPECT_EQ("only", four.at(0));
    EXPECT_EQ("old", four.at(3));

    Buffers none(1, KV_COL_SHORT, "old");
    // A null reply counts as one without pieces: nothing is stored and the result is 0.
    EXPECT_EQ(0, kv_parse_column_reply(nullptr, none.ptrs.data(), 1, KV_COL_SHORT, true));
    EXPECT_EQ("old", none.at(0));
}

TEST(ClientColumnReply, EntriesAreCutToTheirColumnWidth)
{
    KvTileColumns cols(1);
    std::string long_text(3000, 'e');
    for (int c = 0; c < KV_TILE_COLUMNS; c++) {
        // Column 0 is the order column, so c != 0 switches the NONE rule on for the others only.
        kv_parse_column_reply(long_text.c_str(), cols.col(c), 1, kv_tile_column_width[c], c != 0);
        // The 3000-byte entry overfills each column, so the stored length is its width less the
        // terminator, such as 127 for a width of 128.
        EXPECT_EQ(kv_tile_column_width[c] - 1, strlen(cols.col(c)[0])) << "column " << c;
    }
    EXPECT_EQ(127u, strlen(cols.name()[0]));
    EXPECT_EQ(2047u, strlen(cols.exec()[0]));
}

TEST(ClientColumns, ZeroedEntriesPerColumnAndNoEntriesForNone)
{
    KvTileColumns cols(3);
    EXPECT_EQ(3, cols.count());
    for (int c = 0; c < KV_TILE_COLUMNS; c++)
        for (int i = 0; i < 3; i++)
            EXPECT_STREQ("", cols.col(c)[i]);
    KvTileColumns empty(0);
    EXPECT_EQ(0, empty.count());
    // Even without entries the column pointer is not null, so it can be handed to the list
    // functions.
    EXPECT_NE(nullptr, empty.name());
}

}  // namespace
