// The address lookup against the kernel, in a private network namespace of
// this test process (needs root; skipped otherwise): interfaces made of veth
// pairs, default routes set with ip(8).
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvtask/base/netaddr.h"

namespace {

bool g_netns = false;

bool write_sysctl(const char *path)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return access("/proc/sys/net/ipv6", F_OK) != 0;  // no IPv6 at all: fine
    bool ok = fputs("1\n", f) >= 0;
    return fclose(f) == 0 && ok;
}

class NetaddrLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_netns = geteuid() == 0 && std::system("ip -V >/dev/null 2>&1") == 0 &&
                  unshare(CLONE_NEWNET) == 0;
        // Without IPv6 the many interfaces below keep the route dump within
        // the lookup's 8192-byte buffer.
        if (g_netns)
            g_netns = std::system("ip link set lo up") == 0 &&
                      write_sysctl("/proc/sys/net/ipv6/conf/default/disable_ipv6") &&
                      write_sysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6");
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

    // A default route through the 33rd interface or later is not seen.
    ip("route add default via 10.9.9.1 dev " + made.back() + "p onlink");
    EXPECT_EQ("keep", lookup());
    ip("route flush default");
    // Through one of the first 32 it is.
    ip("route add default via 10.9.9.1 dev " + listed.back() + " onlink");
    EXPECT_NE("keep", lookup());
}
