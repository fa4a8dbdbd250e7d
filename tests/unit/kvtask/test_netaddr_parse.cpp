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

// An IPv4 or (with a ':') IPv6 address attribute.
void put_addr(std::string &msg, int type, const char *text)
{
    if (strchr(text, ':')) {
        struct in6_addr addr6;
        ASSERT_EQ(1, inet_pton(AF_INET6, text, &addr6)) << text;
        put_attr(msg, type, &addr6, sizeof addr6);
        return;
    }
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

// Feeds the datagrams of a reply to a scan for `eth`; the step after the
// last one fed (or the first that ended the reply).
struct ScanResult {
    KvipScanStep step;
    bool found;
    std::string gw;
    size_t fed;  // datagrams fed
};
ScanResult scan_reply(const std::vector<std::string> &datagrams, const char *eth)
{
    KvipRouteScan scan;
    kvip_scan_init(&scan, eth, 0, kPort);
    ScanResult r{KVIP_SCAN_MORE, false, "", 0};
    for (const std::string &d : datagrams) {
        r.step = kvip_scan_datagram(&scan, d.data(), d.size());
        ++r.fed;
        if (r.step != KVIP_SCAN_MORE)
            break;
    }
    r.found = scan.found;
    r.gw = scan.gateway;
    return r;
}

// A route dump as the kernel sends it with IPv6 on: for each of `ifaces`
// interfaces an IPv4 network route, IPv6 routes of the main and local
// tables, and IPv4 local routes, packed into datagrams of at most `chunk`
// bytes; `last` (when given) is appended as the final route.  The
// end-of-dump message comes as a datagram of its own, or behind the last
// routes when `done_joined`.
std::vector<std::string> big_dump(int ifaces, size_t chunk, const Route *last, bool done_joined)
{
    std::vector<std::string> msgs;
    const int lo = (int)if_nametoindex("lo");
    for (int i = 0; i < ifaces; ++i) {
        std::string net = "10.70." + std::to_string(i) + ".0";
        std::string v6net = "fd00:" + std::to_string(i) + "::";
        std::string v6gw = "fd00:" + std::to_string(i) + "::1";
        Route v4;
        v4.oif = lo;
        v4.dst = net.c_str();
        v4.src = "10.70.0.9";
        msgs.push_back(route_msg(v4));
        Route v6;
        v6.family = AF_INET6;
        v6.oif = lo;
        v6.dst = v6net.c_str();
        v6.gw = v6gw.c_str();
        msgs.push_back(route_msg(v6));
        v6.table = RT_TABLE_LOCAL;
        v6.dst = "fe80::1";
        v6.gw = nullptr;
        msgs.push_back(route_msg(v6));
        Route local = v4;
        local.table = RT_TABLE_LOCAL;
        msgs.push_back(route_msg(local));
    }
    if (last)
        msgs.push_back(route_msg(*last));
    std::vector<std::string> datagrams(1);
    for (const std::string &m : msgs) {
        if (!datagrams.back().empty() && datagrams.back().size() + m.size() > chunk)
            datagrams.emplace_back();
        datagrams.back() += m;
    }
    if (done_joined)
        datagrams.back() += control_msg(NLMSG_DONE);
    else
        datagrams.push_back(control_msg(NLMSG_DONE));
    return datagrams;
}

size_t total(const std::vector<std::string> &datagrams)
{
    size_t n = 0;
    for (const std::string &d : datagrams)
        n += d.size();
    return n;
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
        std::string routes;
        for (const Route &r : c.routes)
            routes += route_msg(r);
        std::vector<std::string> reply;
        if (!routes.empty())
            reply.push_back(routes);
        reply.push_back(control_msg(NLMSG_DONE));
        ScanResult r = scan_reply(reply, c.eth);
        EXPECT_EQ(KVIP_SCAN_END, r.step) << c.desc;
        EXPECT_EQ(c.result == 0, r.found) << c.desc;
        EXPECT_EQ(c.gw, r.gw) << c.desc;
    }

    // A message whose length runs past its datagram ends the walk of it.
    std::string cut = route_msg(later) + route_msg(first);
    cut.resize(cut.size() - 4);
    ScanResult r = scan_reply({cut, control_msg(NLMSG_DONE)}, "lo");
    EXPECT_EQ(KVIP_SCAN_END, r.step);
    EXPECT_EQ("10.0.0.2", r.gw);
}

TEST(NetaddrParse, DumpsLargerThan8KiBWithIPv6)
{
    const int lo = lo_index();
    Route dflt, dflt2, dflt_v6, dflt_other;
    dflt.oif = lo;
    dflt.gw = "192.168.7.1";
    dflt2 = dflt;
    dflt2.gw = "192.168.7.2";
    dflt_v6.family = AF_INET6;
    dflt_v6.oif = lo;
    dflt_v6.gw = "fe80::1";
    dflt_other.oif = 999999;
    dflt_other.gw = "192.168.9.1";

    struct Case {
        const char *desc;
        std::vector<std::string> reply;
        bool found;
        const char *gw;
    } cases[] = {
        {"default route in the last of many datagrams", big_dump(40, 4000, &dflt, false), true,
         "192.168.7.1"},
        {"one datagram of 32 KiB", big_dump(80, 32768, &dflt, false), true, "192.168.7.1"},
        {"end-of-dump behind the last routes", big_dump(40, 4000, &dflt, true), true,
         "192.168.7.1"},
        {"a later default route wins",
         [&] {
             std::vector<std::string> d = big_dump(40, 4000, &dflt2, false);
             d.insert(d.begin(), route_msg(dflt));
             return d;
         }(),
         true, "192.168.7.2"},
        {"only an IPv6 default route", big_dump(40, 4000, &dflt_v6, false), false, ""},
        {"a default route through another interface", big_dump(40, 4000, &dflt_other, false), false,
         ""},
        {"no default route", big_dump(40, 4000, nullptr, false), false, ""},
    };
    for (const Case &c : cases) {
        ASSERT_GT(total(c.reply), 8192u) << c.desc;
        ScanResult r = scan_reply(c.reply, "lo");
        EXPECT_EQ(KVIP_SCAN_END, r.step) << c.desc;
        EXPECT_EQ(c.reply.size(), r.fed) << c.desc << ": the whole reply is read";
        EXPECT_EQ(c.found, r.found) << c.desc;
        EXPECT_EQ(c.gw, r.gw) << c.desc;

        // The same through a socket, with the reader.
        Datagrams d;
        ASSERT_TRUE(d.ok());
        for (const std::string &dg : c.reply)
            d.send(dg);
        KvipRouteScan scan;
        kvip_scan_init(&scan, "lo", 0, kPort);
        EXPECT_EQ(0, ReadNlSock(d.read_fd(), &scan)) << c.desc;
        EXPECT_EQ(total(c.reply), scan.bytes) << c.desc;
        EXPECT_EQ(c.found, scan.found) << c.desc;
        EXPECT_STREQ(c.gw, scan.gateway) << c.desc;
    }
}

TEST(NetaddrParse, ReadingTheReplyDatagrams)
{
    Route r;
    r.oif = lo_index();
    r.gw = "10.0.0.1";
    const std::string a = route_msg(r) + route_msg(r);  // two routes in one datagram
    const std::string b = route_msg(r);
    auto read = [](Datagrams &d, KvipRouteScan *scan) {
        kvip_scan_init(scan, "lo", 0, kPort);
        return ReadNlSock(d.read_fd(), scan);
    };
    KvipRouteScan scan;

    {  // multi-part reply up to the end-of-dump message
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(a);
        d.send(b);
        d.send(control_msg(NLMSG_DONE));
        EXPECT_EQ(0, read(d, &scan));
        EXPECT_EQ(a.size() + b.size() + control_msg(NLMSG_DONE).size(), scan.bytes);
        EXPECT_TRUE(scan.found);
        EXPECT_STREQ("10.0.0.1", scan.gateway);
    }
    {  // a single-part reply: no further datagram is awaited
        Route single = r;
        single.flags = 0;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(route_msg(single));
        d.send(b);  // would be read if the reader went on
        EXPECT_EQ(0, read(d, &scan));
        EXPECT_EQ(route_msg(single).size(), scan.bytes);
    }
    {  // a reply to another request or another port ends the read
        Route other = r;
        other.seq = 7;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(route_msg(other));
        EXPECT_EQ(0, read(d, &scan));
        EXPECT_EQ(b.size(), scan.bytes);
        Route port = r;
        port.pid = kPort + 1;
        d.send(route_msg(port));
        EXPECT_EQ(0, read(d, &scan));
        EXPECT_EQ(b.size(), scan.bytes);
    }
    {  // an error message, also behind routes, or a datagram too short for a header
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(control_msg(NLMSG_ERROR, 20));
        EXPECT_EQ(-1, read(d, &scan));
        d.send(b + control_msg(NLMSG_ERROR, 20));
        EXPECT_EQ(-1, read(d, &scan));
        d.send(std::string(8, '\0'));
        EXPECT_EQ(-1, read(d, &scan));
        d.send(std::string());
        EXPECT_EQ(-1, read(d, &scan));
    }
    {  // a header claiming more than was received
        std::string bad = b;
        ((struct nlmsghdr *)&bad[0])->nlmsg_len = (uint32_t)bad.size() + 100;
        Datagrams d;
        ASSERT_TRUE(d.ok());
        d.send(bad);
        EXPECT_EQ(-1, read(d, &scan));
    }
}
