// Notifications to subscribers, each subscriber a separate process on a
// private session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/subscribers.h"

namespace {

// Checks which D-Bus calls really arrive when the top window or the tile list is announced. A test
// writes a register file, starts peers that own the subscribed bus names, sends a notification and
// reads back the peers' logs, which hold one line per call: path, interface, method and arguments.
// The register has to be filled and the peers running before the notification goes out. The
// private bus is shared by the suite, while the folder with register and logs is new for each
// test.
class Notify : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus_ = new kvtest::PrivateBus;
        ASSERT_TRUE(bus_->start());
    }
    kvtest::TempDir dir_;
    static kvtest::PrivateBus *bus_;
};

kvtest::PrivateBus *Notify::bus_ = nullptr;

TEST_F(Notify, TopGoesToTypeZeroEntriesOnlyWithInterfaceEqualToBusName)
{
    std::string reg = dir_ / "register";
    // Lines nobody could have registered (type 2, a unique name) are never called.
    kvtest::write_file(reg, "com.example.one:/One:odd_type:2\n:1.1:/U:m:0\n");
    ASSERT_TRUE(kv_register_add(reg, "com.example.one:/One:top_changed:0"));
    ASSERT_TRUE(kv_register_add(reg, "com.example.one:/One:list_changed:1"));
    ASSERT_TRUE(kv_register_add(reg, "com.example.two:/Two/sub:on_top:0"));

    kvtest::Peer one, two;
    ASSERT_TRUE(one.start("com.example.one", dir_ / "one.log"));
    ASSERT_TRUE(two.start("com.example.two", dir_ / "two.log"));

    // com.example.one has both kinds of subscription, yet its log gets a single line: only the
    // type 0 method is called for a top change.
    EXPECT_TRUE(kv_notify_task_top(reg, "kvlumbra", 4242));
    EXPECT_EQ((std::vector<std::string>{"/One|com.example.one|top_changed|kvlumbra|4242"}),
              kvtest::read_lines(dir_ / "one.log"));
    EXPECT_EQ((std::vector<std::string>{"/Two/sub|com.example.two|on_top|kvlumbra|4242"}),
              kvtest::read_lines(dir_ / "two.log"));

    char n0[] = "KODI", n1[] = "YouTube";
    // The remaining slots are null. A null name becomes an empty line, so the text has twelve
    // lines, and the log shows each line end as a backslash and an n to keep one call on one line.
    char *names[KV_TILES_PER_PAGE] = {n0, nullptr, n1};
    EXPECT_TRUE(kv_notify_task_list(reg, kv_task_list_text(names)));
    std::vector<std::string> log = kvtest::read_lines(dir_ / "one.log");
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("/One|com.example.one|list_changed|KODI\\n\\nYouTube\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n",
              log[1]);
    // The second peer subscribed with type 0 only, so its log still holds just the earlier call.
    EXPECT_EQ(1u, kvtest::read_lines(dir_ / "two.log").size());
}

TEST_F(Notify, UnreachableSubscriberDoesNotStopTheOthers)
{
    std::string reg = dir_ / "register";
    // The subscriber without a process is registered first, so its failure comes before the call
    // that has to succeed.
    ASSERT_TRUE(kv_register_add(reg, "com.example.gone:/Gone:top:0"));
    ASSERT_TRUE(kv_register_add(reg, "com.example.here:/Here:top:0"));
    kvtest::Peer here;
    ASSERT_TRUE(here.start("com.example.here", dir_ / "here.log"));
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(kv_notify_task_top(reg, "xbmc.bin", 77));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("failed to call com.example.gone.top\n"));
    // Position 0 means that the error text opens the captured output.
    EXPECT_EQ(0u, err.find("Error: ")) << err;
    auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ((std::vector<std::string>{"/Here|com.example.here|top|xbmc.bin|77"}),
              kvtest::read_lines(dir_ / "here.log"));
    // A name without owner fails at once; nothing waits for the time-out.
    EXPECT_LT(spent, std::chrono::milliseconds(KV_NOTIFY_TIMEOUT_MS));
}

TEST_F(Notify, SubscriberReplyValuesAreIgnoredAndNamesMadeValidUtf8)
{
    std::string reg = dir_ / "register";
    ASSERT_TRUE(kv_register_add(reg, "com.example.ret:/Ret:top:0"));
    kvtest::Peer ret;
    ASSERT_TRUE(ret.start("com.example.ret", dir_ / "ret.log", "", true));
    // A window title that is not valid UTF-8 must not bring libdbus down.
    testing::internal::CaptureStdout();
    // Byte 0xE9 starts a three-byte UTF-8 sequence, but a space follows, so this single byte is
    // replaced by one question mark and the rest is kept.
    EXPECT_TRUE(kv_notify_task_top(reg, "Caf\xe9 window", 5));
    EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("failed to call"));
    EXPECT_EQ((std::vector<std::string>{"/Ret|com.example.ret|top|Caf? window|5"}),
              kvtest::read_lines(dir_ / "ret.log"));
}

TEST_F(Notify, MissingRegistrySendsNothing)
{
    // Having no register file counts as having no subscribers, which is a success.
    EXPECT_TRUE(kv_notify_task_top(dir_ / "none", "kvlumbra", 1));
}

}  // namespace
