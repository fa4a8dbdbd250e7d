// The address lookup against the kernel, in a private network namespace of
// this test process (needs root; skipped otherwise): interfaces made of veth
// pairs, default routes set with ip(8).
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvtask/base/netaddr.h"

namespace {

bool g_netns = false;
bool g_ipv6 = false;  // IPv6 could be switched on

bool write_sysctl(const char *path, const char *value)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    bool ok = fputs(value, f) >= 0;
    return fclose(f) == 0 && ok;
}

// Bytes of the kernel's route dump as the lookup reads it (0 on failure).
size_t route_dump_bytes()
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return 0;
    struct {
        struct nlmsghdr h;
        struct rtmsg r;
    } req;
    memset(&req, 0, sizeof req);
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
    req.h.nlmsg_type = RTM_GETROUTE;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    struct sockaddr_nl local;
    socklen_t local_len = sizeof local;
    KvipRouteScan scan;
    kvip_scan_init(&scan, "lo", 0, 0);
    if (send(fd, &req, req.h.nlmsg_len, 0) >= 0 &&
        getsockname(fd, (struct sockaddr *)&local, &local_len) == 0) {
        scan.port = local.nl_pid;
        if (ReadNlSock(fd, &scan) != 0)
            scan.bytes = 0;
    }
    close(fd);
    return scan.bytes;
}

class NetaddrLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_netns = geteuid() == 0 && std::system("ip -V >/dev/null 2>&1") == 0 &&
                  unshare(CLONE_NEWNET) == 0;
        // IPv6 on, as on the appliance: its routes make the dump of the many
        // interfaces below larger than one read of 8 KiB.
        g_ipv6 = g_netns && write_sysctl("/proc/sys/net/ipv6/conf/default/disable_ipv6", "0\n") &&
                 write_sysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "0\n");
        if (g_netns)
            g_netns = std::system("ip link set lo up") == 0;
    }
    void SetUp() override
    {
        if (!g_netns)
            GTEST_SKIP() << "needs root and ip(8) for a private network namespace";
    }

    static void ip(const std::string &args)
    {
        ASSERT_EQ(0, std::system(("ip " + args).c_str())) << "ip " << args;
    }
    // A veth pair <name>/<name>p, both up; the address (when given) on <name>.
    static void iface(const std::string &name, const std::string &cidr)
    {
        ip("link add " + name + " type veth peer name " + name + "p");
        if (!cidr.empty())
            ip("addr add " + cidr + " dev " + name);
        ip("link set " + name + " up");
        ip("link set " + name + "p up");
    }

    static std::string lookup()
    {
        char nas_ip[KVIP_ADDR_BYTES] = "keep";
        get_nas_ip(nas_ip);
        return nas_ip;
    }

    static std::vector<std::string> nics()
    {
        std::vector<std::vector<char>> store(KVIP_MAX_NICS, std::vector<char>(KVIP_NAME_BYTES));
        std::vector<char *> names;
        for (auto &s : store)
            names.push_back(s.data());
        int n = -1;
        EXPECT_EQ(0, GetNicName(names.data(), &n));
        std::vector<std::string> out;
        for (int i = 0; i < n; i++)
            out.push_back(names[i]);
        return out;
    }
};

}  // namespace

TEST_F(NetaddrLookup, AddressOfTheInterfaceWithADefaultGateway)
{
    EXPECT_EQ(std::vector<std::string>{"lo"}, nics());
    EXPECT_EQ("keep", lookup()) << "no default route: the caller's text stays";

    iface("a0", "10.1.0.5/24");
    ip("route add default via 10.1.0.1 dev a0");
    EXPECT_EQ("10.1.0.5", lookup());

    char ip_text[KVIP_ADDR_BYTES] = "", mask[KVIP_ADDR_BYTES] = "", mac[KVIP_MAC_BYTES] = "";
    EXPECT_EQ(0, GetLocalNetInfo("a0", ip_text, mask, mac));
    EXPECT_STREQ("10.1.0.5", ip_text);
    EXPECT_STREQ("255.255.255.0", mask);
    EXPECT_EQ(17u, strlen(mac));
    char gw[KVIP_ADDR_BYTES] = "";
    EXPECT_EQ(0, GetDefaultGateway("a0", gw));
    EXPECT_STREQ("10.1.0.1", gw);
    EXPECT_EQ(-1, GetDefaultGateway("lo", gw));
    EXPECT_EQ(-1, GetLocalNetInfo("nosuch0", ip_text, mask, mac));

    // Without a gateway, or through a gateway to a network only: no address.
    ip("route del default");
    ip("route add default dev a0");
    EXPECT_EQ("keep", lookup());
    ip("route del default");
    ip("route add 10.0.0.0/8 via 10.1.0.1 dev a0");
    EXPECT_EQ("keep", lookup());

    // Two interfaces with default gateways: the one listed later.
    iface("b0", "10.2.0.7/24");
    ip("route add default via 10.1.0.1 dev a0 metric 10");
    ip("route add default via 10.2.0.1 dev b0 metric 20");
    EXPECT_EQ((std::vector<std::string>{"lo", "a0", "b0"}), nics());
    EXPECT_EQ("10.2.0.7", lookup());

    // An interface without an IPv4 address is never chosen.
    ip("route flush default");
    iface("c0", "");
    ip("route add default via 10.3.0.1 dev c0 onlink");
    EXPECT_EQ((std::vector<std::string>{"lo", "a0", "b0"}), nics());
    EXPECT_EQ("keep", lookup());
}

TEST_F(NetaddrLookup, OnlyTheFirst32InterfacesCount)
{
    ip("route flush default");
    // Interfaces with addresses so far: lo, a0, b0 (the first test); 17
    // more pairs make the kernel's list longer than 32.
    std::vector<std::string> made;
    for (int i = 0; i < KVIP_MAX_NICS / 2 + 1; i++) {
        std::string name = "m" + std::to_string(i);
        iface(name, "10.50." + std::to_string(i) + ".2/32");
        ip("addr add 10.60." + std::to_string(i) + ".2/32 dev " + name + "p");
        made.push_back(name);
    }
    std::vector<std::string> listed = nics();
    ASSERT_EQ((size_t)KVIP_MAX_NICS, listed.size());
    if (g_ipv6) {
        EXPECT_GT(route_dump_bytes(), 8192u) << "the dump below is larger than 8 KiB";
    }

    // A default route through the 33rd interface or later is not seen.
    ip("route add default via 10.9.9.1 dev " + made.back() + "p onlink");
    EXPECT_EQ("keep", lookup());
    ip("route flush default");
    // Through one of the first 32 it is, however long the dump.
    ip("route add default via 10.9.9.1 dev " + listed.back() + " onlink");
    const std::string &nic = listed.back();  // m<i> has 10.50.<i>.2, m<i>p 10.60.<i>.2
    const bool peer = nic.back() == 'p';
    EXPECT_EQ((peer ? "10.60." : "10.50.") + nic.substr(1, nic.size() - (peer ? 2 : 1)) + ".2",
              lookup());
}
