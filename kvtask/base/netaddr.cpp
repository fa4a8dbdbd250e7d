// Network address lookup (see netaddr.h).
#include "kvtask/base/netaddr.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <glib.h>

// The name buffers are sized by KVIP_NAME_BYTES while the kernel fills ifr_name up to IFNAMSIZ, so
// the build stops if the two ever differ.
static_assert(KVIP_NAME_BYTES == IFNAMSIZ, "interface names are IFNAMSIZ bytes");

// Dotted text of an address in network byte order into out (16 bytes).
static void dotted(in_addr_t addr, char *out)
{
    struct in_addr a;
    a.s_addr = addr;
    if (!inet_ntop(AF_INET, &a, out, KVIP_ADDR_BYTES))
        out[0] = '\0';
}

void get_nas_ip(char *nas_ip)
{
    // GetNicName writes into buffers of the caller and can fill KVIP_MAX_NICS of them, so the full
    // set is allocated before the count is known, and the full set is freed at the end.
    char *names[KVIP_MAX_NICS];
    for (int i = 0; i < KVIP_MAX_NICS; i++)
        names[i] = (char *)calloc(1, KVIP_NAME_BYTES);
    // One scratch text for the address, kept across interfaces.
    char *ip = (char *)calloc(1, KVIP_ADDR_BYTES);
    // GetLocalNetInfo writes all three of its texts, so the netmask and hardware address need
    // buffers although they are dropped here.
    char *mask = (char *)calloc(1, KVIP_ADDR_BYTES);
    char *mac = (char *)calloc(1, KVIP_MAC_BYTES);
    char *gateway = (char *)calloc(1, KVIP_ADDR_BYTES);

    int count = 0;
    if (GetNicName(names, &count) == 0) {
        for (int i = 0; i < count; i++) {
            if (GetDefaultGateway(names[i], gateway) != 0)
                continue;
            GetLocalNetInfo(names[i], ip, mask, mac);
            g_strlcpy(nas_ip, ip, KVIP_ADDR_BYTES);
        }
    }

    for (int i = 0; i < KVIP_MAX_NICS; i++)
        free(names[i]);
    free(ip);
    free(mask);
    free(mac);
    free(gateway);
}

int GetNicName(char **nic_name, int *number)
{
    // The datagram socket is just a handle for the interface ioctls; no packet goes through it.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket() failed");
        return -1;
    }
    struct ifreq records[KVIP_MAX_NICS];
    memset(records, 0, sizeof records);
    struct ifconf ifc;
    memset(&ifc, 0, sizeof ifc);
    // ifc_len goes in as the room in bytes and comes back as the bytes filled. The kernel stops at
    // the room given, so the count below is at most KVIP_MAX_NICS and nic_name is not overrun;
    // further interfaces are left out without an error.
    ifc.ifc_len = sizeof records;
    ifc.ifc_req = records;
    if (ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        perror("ioctl SIOCGIFCONF failed");
        close(fd);
        return -1;
    }
    int count = ifc.ifc_len / (int)sizeof(struct ifreq);
    for (int i = 0; i < count; i++)
        g_strlcpy(nic_name[i], records[i].ifr_name, KVIP_NAME_BYTES);
    *number = count;
    close(fd);
    return 0;
}

// The three reads are independent: a failed one sets the result to -1 and the others still run, so
// after -1 some of the texts may be filled.
int GetLocalNetInfo(const char *lpszEth, char *szIpAddr, char *szNetmask, char *szMacAddr)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result = 0;
    struct ifreq req;

    memset(&req, 0, sizeof req);
    g_strlcpy(req.ifr_name, lpszEth, sizeof req.ifr_name);
    if (ioctl(fd, SIOCGIFADDR, &req) < 0)
        result = -1;
    else
        dotted(((struct sockaddr_in *)&req.ifr_addr)->sin_addr.s_addr, szIpAddr);

    // Address, netmask and hardware address share one union in ifreq, so the record is cleared and
    // named anew before each request instead of carrying the previous answer along.
    memset(&req, 0, sizeof req);
    g_strlcpy(req.ifr_name, lpszEth, sizeof req.ifr_name);
    if (ioctl(fd, SIOCGIFNETMASK, &req) < 0)
        result = -1;
    else
        dotted(((struct sockaddr_in *)&req.ifr_netmask)->sin_addr.s_addr, szNetmask);

    memset(&req, 0, sizeof req);
    g_strlcpy(req.ifr_name, lpszEth, sizeof req.ifr_name);
    if (ioctl(fd, SIOCGIFHWADDR, &req) < 0) {
        result = -1;
    } else {
        // Read as unsigned, a byte 0xab prints as "ab"; a signed char would widen to a negative
        // int and print as "ffffffab".
        const unsigned char *hw = (const unsigned char *)req.ifr_hwaddr.sa_data;
        snprintf(szMacAddr, KVIP_MAC_BYTES, "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2],
                 hw[3], hw[4], hw[5]);
    }
    close(fd);
    return result;
}

int ReadNlSock(int sockFd, KvipRouteScan *scan)
{
    std::vector<char> buf;
    for (;;) {
        // The datagram's whole length first, so that none is ever cut.
        ssize_t size = recv(sockFd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        // A signal during the wait is no failure. The peek took nothing off the queue, so
        // repeating it loses no datagram.
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0)
            return -1;
        // An empty datagram must be taken off the queue too, so the buffer keeps at least one
        // byte; the scan then gets length 0 and answers KVIP_SCAN_FAILED.
        buf.resize(size > 0 ? (size_t)size : 1);
        ssize_t got;
        do
            got = recv(sockFd, buf.data(), buf.size(), 0);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return -1;
        switch (kvip_scan_datagram(scan, buf.data(), (size_t)got)) {
        case KVIP_SCAN_MORE: break;
        case KVIP_SCAN_END: return 0;
        case KVIP_SCAN_FAILED: return -1;
        }
    }
}

int ParseRoutes(struct nlmsghdr *nlHdr, struct route_info *rtInfo, char *default_gateway)
{
    if (nlHdr->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg)))
        return -1;
    struct rtmsg *route = (struct rtmsg *)NLMSG_DATA(nlHdr);
    // The dump request names no address family, so routes of other families and tables can arrive.
    // The -1 makes the scan pass over such a route; it does not end the scan.
    if (route->rtm_family != AF_INET || route->rtm_table != RT_TABLE_MAIN)
        return -1;

    struct rtattr *attr = (struct rtattr *)RTM_RTA(route);
    int len = (int)RTM_PAYLOAD(nlHdr);
    for (; RTA_OK(attr, len); attr = RTA_NEXT(attr, len)) {
        // The attributes used below are copied as four bytes; a shorter one is skipped and its
        // field stays as the caller cleared it.
        if (RTA_PAYLOAD(attr) < sizeof(uint32_t))
            continue;
        switch (attr->rta_type) {
        case RTA_OIF: {
            int index;
            memcpy(&index, RTA_DATA(attr), sizeof index);
            char name[IF_NAMESIZE] = "";
            if (if_indextoname((unsigned)index, name))
                g_strlcpy(rtInfo->ifName, name, sizeof rtInfo->ifName);
            break;
        }
        case RTA_GATEWAY: memcpy(&rtInfo->gateWay, RTA_DATA(attr), sizeof rtInfo->gateWay); break;
        case RTA_PREFSRC: memcpy(&rtInfo->srcAddr, RTA_DATA(attr), sizeof rtInfo->srcAddr); break;
        case RTA_DST: memcpy(&rtInfo->dstAddr, RTA_DATA(attr), sizeof rtInfo->dstAddr); break;
        default: break;
        }
    }
    if (rtInfo->dstAddr == 0)
        dotted(rtInfo->gateWay, default_gateway);
    return 0;
}

void kvip_scan_init(KvipRouteScan *scan, const char *eth, uint32_t seq, uint32_t port)
{
    memset(scan, 0, sizeof *scan);
    // The name is kept as a pointer, not copied, so it must outlive the scan.
    scan->eth = eth;
    scan->seq = seq;
    scan->port = port;
}

KvipScanStep kvip_scan_datagram(KvipRouteScan *scan, const char *data, size_t len)
{
    if (len < sizeof(struct nlmsghdr) || len > (size_t)INT_MAX)
        return KVIP_SCAN_FAILED;
    // The messages are read in place, from a copy aligned for their headers.
    std::vector<uint32_t> aligned((len + sizeof(uint32_t) - 1) / sizeof(uint32_t));
    // The vector holds len rounded up to whole words: 70 bytes take 18 words, which is 72 bytes.
    memcpy(aligned.data(), data, len);
    struct nlmsghdr *hdr = (struct nlmsghdr *)aligned.data();
    const struct nlmsghdr *first = hdr;
    if (!NLMSG_OK(first, (int)len))
        return KVIP_SCAN_FAILED;
    scan->bytes += len;
    // The first header speaks for the whole datagram. Unless it is flagged multi-part and carries
    // our sequence number and port id, the reply ends here, so that ReadNlSock does not block for
    // a datagram that never comes.
    const bool more = (first->nlmsg_flags & NLM_F_MULTI) && first->nlmsg_seq == scan->seq &&
                      first->nlmsg_pid == scan->port;
    int left = (int)len;
    for (; NLMSG_OK(hdr, left); hdr = NLMSG_NEXT(hdr, left)) {
        if (hdr->nlmsg_type == NLMSG_DONE)
            return KVIP_SCAN_END;
        if (hdr->nlmsg_type == NLMSG_ERROR)
            return KVIP_SCAN_FAILED;
        char text[KVIP_ADDR_BYTES] = "";
        struct route_info info;
        memset(&info, 0, sizeof info);
        if (ParseRoutes(hdr, &info, text) != 0)
            continue;
        // A later match overwrites an earlier one.
        if (strcmp(info.ifName, scan->eth) == 0 && text[0] && strcmp(text, "0.0.0.0") != 0) {
            g_strlcpy(scan->gateway, text, sizeof scan->gateway);
            scan->found = true;
        }
    }
    return more ? KVIP_SCAN_MORE : KVIP_SCAN_END;
}

int GetDefaultGateway(const char *lpszEth, char *szDefaultGateway)
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    char buf[KVIP_NL_REQ_BYTES];
    memset(buf, 0, sizeof buf);
    struct nlmsghdr *req = (struct nlmsghdr *)buf;
    // The length covers the header and the rtmsg, not the whole buffer, and send() is given the
    // same figure.
    req->nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
    req->nlmsg_type = RTM_GETROUTE;
    req->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req->nlmsg_seq = 0;
    req->nlmsg_pid = (__u32)getpid();

    int result = -1;
    if (send(fd, req, req->nlmsg_len, 0) >= 0) {
        // The replies carry the socket's own port id, which is the process
        // id only for the first netlink socket of the process.
        struct sockaddr_nl local;
        // An unbound netlink socket gets its port id when it first sends, so its name is asked for
        // after send().
        socklen_t local_len = sizeof local;
        memset(&local, 0, sizeof local);
        uint32_t port = (uint32_t)getpid();
        if (getsockname(fd, (struct sockaddr *)&local, &local_len) == 0 &&
            local.nl_family == AF_NETLINK)
            port = local.nl_pid;
        KvipRouteScan scan;
        kvip_scan_init(&scan, lpszEth, 0, port);
        if (ReadNlSock(fd, &scan) == 0 && scan.found) {
            g_strlcpy(szDefaultGateway, scan.gateway, KVIP_ADDR_BYTES);
            result = 0;
        }
    }
    close(fd);
    return result;
}
