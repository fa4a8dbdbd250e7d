// The launcher's calls to kvwm over a private session bus, answered by a
// stand-in kvwm process (kv_test_peer) that logs every call it gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"

namespace {

class ClientCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus_ = new kvtest::PrivateBus;
        // A failed start leaves this function at once, so dir_ stays null, which the delete at the
        // end accepts.
        ASSERT_TRUE(bus_->start());
        // Three visible tiles stand before the #hidden line and one after it. This gives the
        // counts 3 and 1 and the first order 5 that the tests expect.
        dir_ = new kvtest::TempDir;
        // Order, name, icon, envi, exec, desc, ctrl, exit, sort.  The second
        // tile has no envi and no desc.
        kvtest::write_file(
            *dir_ / "tiles",
            "5\tKODI\t/i/kodi.png\t/e/kodi\tkodi-start\tMedia centre\tkodi.bin\t/x/kodi\t1\n"
            "6\tweb_News\t/i/news.png\t\tnews-start\t\tchrome\t\t2\n"
            "7\tYouTube\t/i/yt.png\t/e/yt\tyt-start\tVideos\tchrome\t\t1\n"
            "#hidden\n"
            "80\tVM\t/i/vm.png\t/e/vm\tvm-start\tMachines\tVirtualBox\t/x/vm\t0\n");
        g_task = KVTASK(g_object_new(KVTASK_TYPE, nullptr));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        // The bus stays up until the process ends: dbus-glib keeps its
        // shared connection and would end the process when it goes away.
    }
    void SetUp() override
    {
        // The running test's name keeps the logs apart, as in calls-CountsAndFirstOrder, so calls
        // of an earlier test cannot disturb the counts.
        log_ =
            *dir_ / ("calls-" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(kvwm_.start("com.korvane.kvwm", log_, *dir_ / "tiles"));
    }
    // The test without kvwm stops the peer in its body, so stop() has to accept a peer that is
    // already stopped.
    void TearDown() override { kvwm_.stop(); }

    // Reads the log anew at each use. A line holds path, interface, method and arguments joined by
    // '|', in the order the calls arrived.
    std::vector<std::string> calls() const { return kvtest::read_lines(log_); }

    static kvtest::PrivateBus *bus_;
    static kvtest::TempDir *dir_;
    kvtest::Peer kvwm_;
    std::string log_;
};

kvtest::PrivateBus *ClientCalls::bus_ = nullptr;
kvtest::TempDir *ClientCalls::dir_ = nullptr;

TEST_F(ClientCalls, CountsAndFirstOrder)
{
    EXPECT_EQ(3, get_kvtask_num());
    EXPECT_EQ(1, get_kvtask_invisible_num());
    EXPECT_EQ(5, get_kvtask_first_order());
    std::vector<std::string> c = calls();
    // Each getter costs one call; an extra round trip would change the size and shift the entries.
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_num", c[0]);
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_invisible_num", c[1]);
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_first_order", c[2]);
}

TEST_F(ClientCalls, NamesFillBuffersAndRefreshCounts)
{
    // The tile file cannot give 99, so finding 3 and 5 later proves that the names call replaced
    // both fields.
    g_task->kvtask_num = 99;
    g_task->kvtask_first_order = 99;
    char bufs[KV_TILES_PER_PAGE][KV_NAME_BUF] = {};
    // The function takes an array of row pointers, which a two-dimensional array does not convert
    // to.
    char *names[KV_TILES_PER_PAGE];
    for (int i = 0; i < KV_TILES_PER_PAGE; i++)
        names[i] = bufs[i];
    get_kvtask_names(names);
    EXPECT_STREQ("KODI", names[0]);
    EXPECT_STREQ("web_News", names[1]);
    EXPECT_STREQ("YouTube", names[2]);
    EXPECT_STREQ("", names[3]);
    EXPECT_EQ(3, g_task->kvtask_num);
    EXPECT_EQ(5, g_task->kvtask_first_order);
    // One page fetch costs three calls.
    std::vector<std::string> c = calls();
    ASSERT_EQ(3u, c.size());
    // Only the names call is pinned to a place; the order of the two count calls stays open.
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_names", c[0]);
}

TEST_F(ClientCalls, VisibleAndHiddenListsStayAligned)
{
    // The list functions get no count argument, so these values must agree with the sizes given to
    // v and h, or entries would be written past the columns.
    g_task->kvtask_num = 3;
    g_task->kvtask_invisible_num = 1;
    KvTileColumns v(3);
    get_kvtask_list(v.order(), v.name(), v.icon(), v.envi(), v.exec(), v.desc(), v.ctrl(), v.exit(),
                    v.sort());
    EXPECT_STREQ("6", v.order()[1]);
    EXPECT_STREQ("web_News", v.name()[1]);
    EXPECT_STREQ("", v.envi()[1]);
    EXPECT_STREQ("news-start", v.exec()[1]);
    EXPECT_STREQ("", v.desc()[1]);
    EXPECT_STREQ("", v.exit()[1]);
    EXPECT_STREQ("2", v.sort()[1]);
    // Tile 1 has no envi. If its gap were dropped on the way, /e/yt would slide up to index 1 and
    // this entry would stay empty.
    EXPECT_STREQ("/e/yt", v.envi()[2]);
    EXPECT_STREQ("Videos", v.desc()[2]);
    EXPECT_STREQ("kodi.bin", v.ctrl()[0]);

    // Hidden tiles are counted from 0 in their own list, so the tile with order 80 lands at index
    // 0, not after the visible ones.
    KvTileColumns h(1);
    get_kvtask_invisible_list(h.order(), h.name(), h.icon(), h.envi(), h.exec(), h.desc(), h.ctrl(),
                              h.exit(), h.sort());
    EXPECT_STREQ("80", h.order()[0]);
    EXPECT_STREQ("VM", h.name()[0]);
    EXPECT_STREQ("/x/vm", h.exit()[0]);
}

TEST_F(ClientCalls, CommandsSendTheirArguments)
{
    switch_kvwm_task("forward", 3);
    switch_kvwm_page(2);
    filter_kvwm_kvtask(1);
    chang_kvwm_cropping("5");
    // execute_app also serves as a timeout callback, where FALSE tells GLib to drop the timer.
    EXPECT_FALSE(execute_app((gpointer) "KODI"));
    std::vector<std::string> c = calls();
    ASSERT_EQ(5u, c.size());
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_switch|forward|3", c[0]);
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_switch2page|2", c[1]);
    EXPECT_EQ("/KvWM|com.korvane.kvwm|kvtask_sort_by|1", c[2]);
    EXPECT_EQ("/KvWM|com.korvane.kvwm|change_cropping|5", c[3]);
    EXPECT_EQ("/KvWM|com.korvane.kvwm|execute|KODI", c[4]);
}

TEST_F(ClientCalls, ExecuteTimerRunsOnce)
{
    static char name[] = "Boxee";
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(10, execute_app, name);
    // The loop runs to 300 ms although the first timer is due at 10 ms. If execute_app returned
    // TRUE it would fire again about every 10 ms, and the log would hold more than one entry.
    g_timeout_add(
        300,
        [](gpointer l) -> gboolean {
            g_main_loop_quit((GMainLoop *)l);
            return FALSE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    std::vector<std::string> c = calls();
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ("/KvWM|com.korvane.kvwm|execute|Boxee", c[0]);
}

TEST_F(ClientCalls, WithoutKvwmCountsAreZeroAndBuffersKept)
{
    kvwm_.stop();
    EXPECT_EQ(0, get_kvtask_num());
    EXPECT_EQ(0, get_kvtask_invisible_num());
    EXPECT_EQ(0, get_kvtask_first_order());

    // Values other than 0 show that the failed calls really store 0 instead of leaving the fields
    // alone.
    g_task->kvtask_num = 4;
    g_task->kvtask_first_order = 9;
    char bufs[KV_TILES_PER_PAGE][KV_NAME_BUF] = {};
    char *names[KV_TILES_PER_PAGE];
    for (int i = 0; i < KV_TILES_PER_PAGE; i++) {
        names[i] = bufs[i];
        // The marker tells a buffer that was left alone from one that was cleared: after a failed
        // call the names stay, while the counts drop to 0.
        strcpy(bufs[i], "kept");
    }
    get_kvtask_names(names);
    EXPECT_STREQ("kept", names[0]);
    EXPECT_EQ(0, g_task->kvtask_num);
    EXPECT_EQ(0, g_task->kvtask_first_order);

    // The names call above has just set this to 0, so it goes back to 1 to match the single entry
    // of v.
    g_task->kvtask_num = 1;
    KvTileColumns v(1);
    strcpy(v.name()[0], "kept");
    get_kvtask_list(v.order(), v.name(), v.icon(), v.envi(), v.exec(), v.desc(), v.ctrl(), v.exit(),
                    v.sort());
    EXPECT_STREQ("kept", v.name()[0]);
    switch_kvwm_page(1);  // reports and returns
}

}  // namespace

namespace {

TEST_F(ClientCalls, QueryAnswersPrintEveryField)
{
    g_task->kvtask_num = 3;
    g_task->kvtask_invisible_num = 1;
    testing::internal::CaptureStdout();
    kvtask_command(g_task, "task_number");
    kvtask_command(g_task, "task_invisible_number");
    kvtask_command(g_task, "task_invisible_list");
    // An unknown query prints nothing; the expected text ends with the hidden tile's block.
    kvtask_command(g_task, "no_such_query");
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string rule(74, '=');
    EXPECT_EQ("kvtask number is 3\n"
              "kvtask invisible number is 1\n" +
                  rule +
                  "\n"
                  "kvtask_order[0] = 80\n"
                  "kvtask name[0] = VM\n"
                  "kvtask icon[0] = /i/vm.png\n"
                  "kvtask envi[0] = /e/vm\n"
                  "kvtask exec[0] = vm-start\n"
                  "kvtask desc[0] = Machines\n"
                  "kvtask ctrl[0] = VirtualBox\n"
                  "kvtask exit[0] = /x/vm\n"
                  "kvtask sort[0] = 0\n\n",
              out);

    testing::internal::CaptureStdout();
    kvtask_command(g_task, "task_list");
    fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("kvtask name[1] = web_News\nkvtask icon[1] = /i/news.png\n"
                       "kvtask envi[1] = \n"));
    EXPECT_NE(std::string::npos, out.find("kvtask sort[2] = 1\n\n"));
    // One rule line is printed per tile. The search moves on by one character, so a line of 75
    // signs would match twice and break the count of 3.
    EXPECT_EQ(3u, [&] {
        size_t n = 0;
        for (size_t p = out.find(rule); p != std::string::npos; p = out.find(rule, p + 1))
            n++;
        return n;
    }());
}

}  // namespace
