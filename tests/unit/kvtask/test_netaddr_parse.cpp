// Reading the netlink route dump: the datagram reader, the route parser and
// the walk that finds an interface's default gateway, on crafted replies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvtask/base/netaddr.h"

namespace {

const uint32_t kPort = 4242;

struct Route {
    int family = AF_INET;
    int table = RT_TABLE_MAIN;
    int oif = 0;  // 0: no RTA_OIF
    const char *gw = nullptr;
    const char *dst = nullptr;
    const char *src = nullptr;
    uint16_t flags = NLM_F_MULTI;
    uint32_t seq = 0;
    uint32_t pid = kPort;
};

void put_attr(std::string &msg, int type, const void *data, size_t len)
{
    struct rtattr a;
    a.rta_len = (unsigned short)RTA_LENGTH(len);
    a.rta_type = (unsigned short)type;
    msg.append((const char *)&a, sizeof a);
    msg.append((const char *)data, len);
    msg.append(RTA_ALIGN(a.rta_len) - a.rta_len, '\0');
}

void put_addr(std::string &msg, int type, const char *text)
{
    in_addr_t addr = inet_addr(text);
    put_attr(msg, type, &addr, sizeof addr);
}

// One RTM_NEWROUTE message.
std::string route_msg(const Route &r)
{
    std::string body;
    struct rtmsg rt;
    memset(&rt, 0, sizeof rt);
    rt.rtm_family = (unsigned char)r.family;
    rt.rtm_table = (unsigned char)r.table;
    rt.rtm_dst_len = r.dst ? 8 : 0;
    body.append((const char *)&rt, sizeof rt);
    if (r.dst)
        put_addr(body, RTA_DST, r.dst);
    if (r.src)
        put_addr(body, RTA_PREFSRC, r.src);
    if (r.oif)
        put_attr(body, RTA_OIF, &r.oif, sizeof r.oif);
    if (r.gw)
        put_addr(body, RTA_GATEWAY, r.gw);
    struct nlmsghdr h;
    memset(&h, 0, sizeof h);
    h.nlmsg_len = (uint32_t)NLMSG_LENGTH(body.size());
    h.nlmsg_type = RTM_NEWROUTE;
    h.nlmsg_flags = r.flags;
    h.nlmsg_seq = r.seq;
    h.nlmsg_pid = r.pid;
    std::string msg((const char *)&h, sizeof h);
    msg += body;
    msg.append(NLMSG_ALIGN(h.nlmsg_len) - h.nlmsg_len, '\0');
    return msg;
}

std::string control_msg(int type, uint32_t payload_len = 4)
{
    struct nlmsghdr h;
    memset(&h, 0, sizeof h);
    h.nlmsg_len = (uint32_t)NLMSG_LENGTH(payload_len);
    h.nlmsg_type = (uint16_t)type;
    h.nlmsg_flags = NLM_F_MULTI;
    h.nlmsg_pid = kPort;
    std::string msg((const char *)&h, sizeof h);
    msg.append(NLMSG_ALIGN(h.nlmsg_len) - sizeof h, '\0');
    return msg;
}

int lo_index()
{
    return (int)if_nametoindex("lo");
}

// Datagrams waiting on a socket, as the kernel would deliver a reply.
class Datagrams {
public:
    Datagrams() { ok_ = socketpair(AF_UNIX, SOCK_DGRAM, 0, fds_) == 0; }
    ~Datagrams()
    {
        if (ok_) {
            close(fds_[0]);
            close(fds_[1]);
        }
    }
    bool ok() const { return ok_; }
    void send(const std::string &d)
    {
        ASSERT_EQ((ssize_t)d.size(), write(fds_[1], d.data(), d.size()));
    }
    int read_fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};

}  // namespace

TEST(NetaddrParse, RouteParser)
{
    ASSERT_GT(lo_index(), 0);
    Route r;
    r.oif = lo_index();
    r.gw = "192.168.1.254";
    r.src = "192.168.1.9";
    std::string msg = route_msg(r);
    route_info info;
    memset(&info, 0, sizeof info);
    char gw[KVIP_ADDR_BYTES] = "";
    ASSERT_EQ(0, ParseRoutes((struct nlmsghdr *)msg.data(), &info, gw));
    EXPECT_STREQ("lo", info.ifName);
    EXPECT_STREQ("192.168.1.254", gw);
    EXPECT_EQ(inet_addr("192.168.1.9"), info.srcAddr);
    EXPECT_EQ(0u, info.dstAddr);

    // A route to a network: parsed, but no default gateway text.
    r.dst = "10.0.0.0";
    msg = route_msg(r);
    memset(&info, 0, sizeof info);
    gw[0] = '\0';
    ASSERT_EQ(0, ParseRoutes((struct nlmsghdr *)msg.data(), &info, gw));
    EXPECT_STREQ("", gw);
    EXPECT_EQ(inet_addr("10.0.0.0"), info.dstAddr);

    // Other families and tables are not routes of the IPv4 main table.
    Route v6 = r;
    v6.family = AF_INET6;
    msg = route_msg(v6);
    EXPECT_EQ(-1, ParseRoutes((struct nlmsghdr *)msg.data(), &info, gw));
    Route local = r;
    local.table = RT_TABLE_LOCAL;
    msg = route_msg(local);
    EXPECT_EQ(-1, ParseRoutes((struct nlmsghdr *)msg.data(), &info, gw));
    // A message too short for a route.
    msg = control_msg(NLMSG_DONE);
    EXPECT_EQ(-1, ParseRoutes((struct nlmsghdr *)msg.data(), &info, gw));
}

TEST(NetaddrParse, DefaultGatewayOfAnInterface)
{
    const int lo = lo_index();
    Route first, later, network, no_gw, other_if, v6;
    first.oif = lo;
    first.gw = "10.0.0.1";
    later.oif = lo;
    later.gw = "10.0.0.2";
    network.oif = lo;
    network.gw = "10.9.9.9";
    network.dst = "10.0.0.0";
    no_gw.oif = lo;
    other_if.oif = 999999;  // no such interface: empty name
    other_if.gw = "10.7.7.7";
    v6.family = AF_INET6;
    v6.oif = lo;
    v6.gw = "10.8.8.8";

    struct Case {
        const char *desc;
        std::vector<Route> routes;
        const char *eth;
        int result;
        const char *gw;
    } cases[] = {
        {"one default route", {first}, "lo", 0, "10.0.0.1"},
        {"the later match wins", {first, later, network}, "lo", 0, "10.0.0.2"},
        {"a route to a network through a gateway", {network}, "lo", -1, ""},
        {"a default route without gateway", {no_gw}, "lo", -1, ""},
        {"another interface", {first}, "eth9", -1, ""},
        {"unknown output interface", {other_if}, "lo", -1, ""},
        {"not IPv4", {v6}, "lo", -1, ""},
        {"nothing", {}, "lo", -1, ""},
    };
    for (const Case &c : cases) {
        std::string buf;
        for (const Route &r : c.routes)
            buf += route_msg(r);
        buf.resize(buf.size() + 64, '\0');  // room behind the reply, as in the real buffer
        char gw[KVIP_ADDR_BYTES] = "";
        std::vector<char> copy(buf.begin(), buf.end());
        EXPECT_EQ(c.result, kvip_gateway_in_reply(copy.data(), (int)(buf.size() - 64), c.eth, gw))
            << c.desc;
        EXPECT_STREQ(c.gw, gw) << c.desc;
    }

    // A message whose length runs past the reply ends the walk.
    std::string buf = route_msg(later) + route_msg(first);
    std::vector<char> copy(buf.begin(), buf.end());
    char gw[KVIP_ADDR_BYTES] = "";
    EXPECT_EQ(0, kvip_gateway_in_reply(copy.data(), (int)buf.size() - 4, "lo", gw));
    EXPECT_STREQ("10.0.0.2", gw);
}

TEST(NetaddrParse, ReadingTheReplyDatagrams)
{
    Route r;
    r.oif = lo_index();
    r.gw = "10.0.0.1";
    const std::string a = route_msg(r) + route_msg(r);  // two routes in one datagram
    const std::string b = route_msg(r);
    std::vector<char> buf(KVIP_NL_BUFSIZE);

    {  // multi-part reply up to the end-of-dump message
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(a);
        d.send(b);
        d.send(control_msg(NLMSG_DONE));
        EXPECT_EQ((int)(a.size() + b.size()), ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
        EXPECT_EQ(0, memcmp(buf.data() + a.size(), b.data(), b.size()));
    }
    {  // a single-part reply: no further datagram is awaited
        Route single = r;
        single.flags = 0;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(route_msg(single));
        EXPECT_EQ((int)route_msg(single).size(), ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
    }
    {  // a reply to another request or another port ends the read
        Route other = r;
        other.seq = 7;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(route_msg(other));
        EXPECT_EQ((int)b.size(), ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
        Route port = r;
        port.pid = kPort + 1;
        d.send(route_msg(port));
        EXPECT_EQ((int)b.size(), ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
    }
    {  // an error message, or a datagram too short for a header
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(control_msg(NLMSG_ERROR, 20));
        EXPECT_EQ(-1, ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
        d.send(std::string(8, '\0'));
        EXPECT_EQ(-1, ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
    }
    {  // a header claiming more than was received
        std::string bad = b;
        ((struct nlmsghdr *)&bad[0])->nlmsg_len = (uint32_t)bad.size() + 100;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(bad);
        EXPECT_EQ(-1, ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
    }
    {  // a reply larger than the buffer: the receive with no room left fails
        std::string big;
        while (big.size() + b.size() <= 4000)
            big += b;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(big);
        d.send(big);
        d.send(big);
        d.send(control_msg(NLMSG_DONE));
        EXPECT_EQ(-1, ReadNlSock(d.read_fd(), buf.data(), 0, kPort));
    }
}
