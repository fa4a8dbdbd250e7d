// Display-mode service client and mode-list reading.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kvtask/webman/screenmode_service.h"

namespace {

TEST(ModeLine, Table)
{
    // A line is cut in two steps: from the character before the last '*', unless the '*' comes
    // first, and then at the last blank. "1920x1080 60.00 *" becomes "1920x1080 60.00" and then
    // "1920x1080"; "720p*" loses "p*" and has no blank left to cut at.
    struct Case {
        const char *line;
        bool enabled;
        const char *res;
    } cases[] = {
        {"1920x1080 60.00 *", true, "1920x1080"},  // word, blank, word, blank, '*'
        {"1280x720 60.00", false, "1280x720"},     // two words
        {"720p", false, "720p"},                   // one word
        {"720p*", true, "720"},                    // '*' right after: the letter before goes too
        {"*", true, "*"},                          // '*' first: nothing cut
        {"*1080i 50", true, "*1080i"},
        {"1920x1080 *", true, "1920x1080"},
        {"a b c", false, "a b"},    // only the last blank cuts
        {"x * 60 *", true, "x *"},  // cut at the last '*' only, then the last blank
    };
    for (const Case &c : cases) {
        DisplayModeItem item = displaymode_parse_line(c.line);
        EXPECT_EQ(c.enabled, item.enabled) << c.line;
        EXPECT_EQ(c.res, item.res) << c.line;
    }
}

TEST(ModeList, SkipsEmptyLinesKeepsOrder)
{
    std::vector<DisplayModeItem> items =
        displaymode_parse_list("\n1920x1080 60 *\n\n1280x720 60\n720x480 60");
    // The blank lines at the start and in the middle give no items, and the last line counts
    // although it has no line end.
    ASSERT_EQ(3u, items.size());
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ("1920x1080", items[0].res);
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ("720x480", items[2].res);
    EXPECT_TRUE(displaymode_parse_list("\n\n").empty());
}

TEST(ModeName, RefusesWhatCannotTravel)
{
    EXPECT_TRUE(displaymode_mode_ok("1920x1080"));
    EXPECT_FALSE(displaymode_mode_ok(""));
    // A request is words separated by blanks, so a mode containing a blank could pass for a mode
    // plus the force word.
    EXPECT_FALSE(displaymode_mode_ok("1920x1080 force"));
    EXPECT_FALSE(displaymode_mode_ok("1920x1080\n9 0"));
    EXPECT_FALSE(displaymode_mode_ok(std::string("a\tb")));
    EXPECT_TRUE(displaymode_mode_ok(std::string(1015, 'm')));  // "8 " + mode + " force" = 1023
    // One byte more makes 2 + 1016 + 6 = 1024. The limit leaves room for " force" even though the
    // check does not know whether it will be added.
    EXPECT_FALSE(displaymode_mode_ok(std::string(1016, 'm')));
    EXPECT_EQ("720p force", displaymode_set_params("720p", true));
    EXPECT_EQ("720p", displaymode_set_params("720p", false));
    EXPECT_FALSE(displaymode_usable(false, "x"));
    EXPECT_FALSE(displaymode_usable(true, ""));
    // Only a reply that is exactly "-1" counts as an error; "-1x" below is usable.
    EXPECT_FALSE(displaymode_usable(true, "-1"));
    EXPECT_TRUE(displaymode_usable(true, "-1x"));
}

// A loopback server bound to a free port; it listens only once asked to,
// so that until then connections are refused.
class Server {
public:
    Server()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a));
        socklen_t len = sizeof a;
        // The port was left at 0, so the system picked a free one at bind; this reads back which.
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Waits for the serving thread, so a test must make as many connections as it announced to
    // serve(), or accept never returns and the test hangs.
    ~Server() { stop(); }
    int port() const { return port_; }

    // Answers `count` connections with `reply`, recording each request.
    void serve(int count, const std::string &reply)
    {
        // Listening starts before the thread does, so a client may connect as soon as serve()
        // returns; the connection queues until it is accepted.
        ASSERT_EQ(0, listen(fd_, 8));
        thread_ = std::thread([this, count, reply] {
            for (int i = 0; i < count; i++) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[2048];
                ssize_t n = read(c, buf, sizeof buf);
                // A failed read is recorded as an empty request, so the count still matches the
                // number of connections.
                requests.push_back(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
                if (!reply.empty())
                    (void)!write(c, reply.data(), reply.size());
                // Closing marks the end of the reply. With an empty reply it is the only thing the
                // client sees.
                close(c);
            }
        });
    }
    void stop()
    {
        // The thread uses fd_ in accept, so it is joined before the socket is closed. Setting fd_
        // to -1 lets the destructor call this again after a test has.
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // Filled by the serving thread without a lock; read it only after stop() has joined that
    // thread.
    std::vector<std::string> requests;

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(Client, OneRequestPerConnectionSentWhole)
{
    Server srv;
    srv.serve(2, "1920x1080 60.00 *\n");
    DisplayModeClient client("localhost", srv.port());
    std::string reply;
    ASSERT_TRUE(client.request("7", "0", &reply));
    EXPECT_EQ("1920x1080 60.00 *\n", reply);
    ASSERT_TRUE(client.request("8", displaymode_set_params("1280x720", true), &reply));
    srv.stop();
    ASSERT_EQ(2u, srv.requests.size());
    EXPECT_EQ("7 0", srv.requests[0]);  // three bytes, no line end
    EXPECT_EQ("8 1280x720 force", srv.requests[1]);
    EXPECT_EQ(0, client.failed_connects());
}

TEST(Client, EmptyReplyIsAWorkedExchange)
{
    Server srv;
    srv.serve(1, "");
    DisplayModeClient client("localhost", srv.port());
    // The old text shows that a successful exchange with no data clears the caller's string.
    std::string reply = "stale";
    EXPECT_TRUE(client.request("10", "720p", &reply));
    EXPECT_EQ("", reply);
}

TEST(Client, LongReplyIsCutAt1023Bytes)
{
    std::string list;
    // At least 1100 bytes are built, so the reply is sure to exceed the 1023 that are kept.
    for (int i = 0; list.size() < 1100; i++)
        list += "mode" + std::to_string(i) + " 60.00\n";
    Server srv;
    srv.serve(1, list);
    DisplayModeClient client("localhost", srv.port());
    std::string reply;
    ASSERT_TRUE(client.request("7", "0", &reply));
    ASSERT_EQ(KV_DISPLAYMODE_MSG_MAX, reply.size());
    EXPECT_EQ(list.substr(0, KV_DISPLAYMODE_MSG_MAX), reply);
    std::vector<DisplayModeItem> items = displaymode_parse_list(reply);
    // The last, cut line is an item as it stands.
    std::string last_line = reply.substr(reply.rfind('\n') + 1);
    EXPECT_EQ(displaymode_parse_line(last_line).res, items.back().res);
}

TEST(Client, RequestTooLongIsNotSent)
{
    Server srv;
    DisplayModeClient client("localhost", srv.port());
    int pauses = 0;
    client.pause = [&](unsigned) { pauses++; };
    std::string reply;
    // "8 " and 1022 bytes make 1024, one over the limit. Nothing listens here, so zero failed
    // connects shows that the length is checked before any attempt.
    EXPECT_FALSE(client.request("8", std::string(1022, 'm'), &reply));
    EXPECT_EQ(0, pauses);
    EXPECT_EQ(0, client.failed_connects());
}

// The run's budget of failed attempts is shared by all its requests: a first
// request that connected after three failures leaves two for the next.
TEST(Client, AttemptBudgetSharedByTheRun)
{
    Server srv;
    DisplayModeClient client("localhost", srv.port());
    std::vector<unsigned> pauses;
    // The hook stands in for the wait and starts the server during the third pause, so the fourth
    // attempt connects.
    client.pause = [&](unsigned s) {
        pauses.push_back(s);
        if (pauses.size() == 3)
            srv.serve(1, "0");
    };
    std::string reply;
    ASSERT_TRUE(client.request("9", "0", &reply));
    EXPECT_EQ("0", reply);
    EXPECT_EQ(3, client.failed_connects());
    srv.stop();  // the service goes away

    pauses.clear();
    // Three of the five failures are used up, so this request gets attempts four and five, each
    // followed by a pause.
    EXPECT_FALSE(client.request("9", "0", &reply));
    EXPECT_EQ(5, client.failed_connects());
    EXPECT_EQ((std::vector<unsigned>{KV_DISPLAYMODE_RETRY_S, KV_DISPLAYMODE_RETRY_S}), pauses);

    // Budget spent: each further request fails after one attempt.
    pauses.clear();
    EXPECT_FALSE(client.request("7", "0", &reply));
    EXPECT_EQ(6, client.failed_connects());
    EXPECT_EQ(1u, pauses.size());
}

TEST(Client, ServiceDownFailsAfterFiveAttempts)
{
    Server srv;  // bound, never listening
    DisplayModeClient client("localhost", srv.port());
    int pauses = 0;
    client.pause = [&](unsigned s) {
        EXPECT_EQ(KV_DISPLAYMODE_RETRY_S, s);
        pauses++;
    };
    std::vector<std::string> log;
    client.log = [&](const std::string &l) { log.push_back(l); };
    std::string reply;
    EXPECT_FALSE(client.request("7", "0", &reply));
    // A pause follows every failed attempt, the last one included, hence five and not four.
    EXPECT_EQ(5, pauses);
    EXPECT_EQ(5, client.failed_connects());
    int errors = 0;
    // The log holds other lines too, so only exact matches are counted; each comparison adds 0 or
    // 1.
    for (const auto &l : log)
        errors += l == "ERROR connecting\n";
    EXPECT_EQ(5, errors);
    EXPECT_EQ("get_data_from_srv()\n", log.front());
    EXPECT_EQ("pszCmd: 7, pszParams: 0\n", log[1]);
}

TEST(Client, UnknownHostFailsAtOnce)
{
    // The .invalid ending is reserved and does not resolve. A failed lookup is not retried, so no
    // pause is taken.
    DisplayModeClient client("no-such-host.invalid", 8807);
    int pauses = 0;
    client.pause = [&](unsigned) { pauses++; };
    std::string reply;
    EXPECT_FALSE(client.request("7", "0", &reply));
    EXPECT_EQ(0, pauses);
}

}  // namespace
