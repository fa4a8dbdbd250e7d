// Network address of the appliance for the title bar (module kvip): the
// IPv4 address of the interface that carries a default route with a
// gateway.  Asks the kernel directly: the interface list and addresses
// through a datagram socket's ioctls, the routing table through a netlink
// route socket.  Runs no outside program.
#pragma once

#include <stdint.h>

struct nlmsghdr;

#include <stddef.h>

enum {
    KVIP_MAX_NICS = 32,     // interfaces considered
    KVIP_NAME_BYTES = 16,   // interface name with its end (the kernel's IFNAMSIZ)
    KVIP_ADDR_BYTES = 16,   // dotted IPv4 text with its end
    KVIP_MAC_BYTES = 18,    // "xx:xx:xx:xx:xx:xx" with its end
    KVIP_NL_REQ_BYTES = 64  // the route dump request
};

// What is read of one route.  Addresses in network byte order; cleared
// before each route, so a missing attribute reads as 0.0.0.0 or "".
struct route_info {
    char ifName[KVIP_NAME_BYTES];
    uint32_t gateWay;
    uint32_t srcAddr;
    uint32_t dstAddr;
};

// Where reading a route dump reply stands after one datagram.
enum KvipScanStep {
    KVIP_SCAN_MORE,    // a further datagram belongs to the reply
    KVIP_SCAN_END,     // the reply is complete
    KVIP_SCAN_FAILED,  // an error message or a datagram that is not netlink
};

// Looks for the default gateway of one interface in a route dump reply,
// fed one datagram at a time, so that a reply of any size is read whole
// while only one datagram is held at a time.
struct KvipRouteScan {
    const char *eth;                // the interface looked for
    uint32_t seq;                   // sequence number of the request
    uint32_t port;                  // our socket's port id
    bool found;                     // a default route with a gateway left through eth
    char gateway[KVIP_ADDR_BYTES];  // its dotted text (the last such route's)
    size_t bytes;                   // bytes of the reply seen so far
};
void kvip_scan_init(KvipRouteScan *scan, const char *eth, uint32_t seq, uint32_t port);
// Feeds one datagram (len bytes as received).  Its route messages are
// walked up to an end-of-dump message; the reply ends there, or after a
// datagram that is not part of a multi-part reply to our request.
KvipScanStep kvip_scan_datagram(KvipRouteScan *scan, const char *data, size_t len);

// The entry point: nas_ip (16 bytes) gets the address of the last listed
// interface that has a default gateway; it is left as it was when none has.
void get_nas_ip(char *nas_ip);

// Names of the interfaces that have an IPv4 address, in the kernel's order,
// into nic_name (KVIP_MAX_NICS buffers of KVIP_NAME_BYTES); 0, or -1 when
// the socket or the list request fails.
int GetNicName(char **nic_name, int *number);

// Address, netmask (dotted text, 16 bytes each) and hardware address (18
// bytes) of an interface; 0, or -1 when the socket cannot be opened or any
// of the three reads fails (a failed read leaves its output untouched).
int GetLocalNetInfo(const char *lpszEth, char *szIpAddr, char *szNetmask, char *szMacAddr);

// 0 when the interface has a default route with a gateway (its dotted text
// into szDefaultGateway, 16 bytes), else -1.
int GetDefaultGateway(const char *lpszEth, char *szDefaultGateway);

// Receives the datagrams of a netlink dump reply, each whole into a buffer
// of its own size, and feeds them to the scan until the reply ends: 0, or
// -1 on a receive error or a datagram the scan refuses.
int ReadNlSock(int sockFd, KvipRouteScan *scan);

// 0 for a route of the IPv4 main table (filling rtInfo, and
// default_gateway, 16 bytes, when it is the default route), else -1.
int ParseRoutes(struct nlmsghdr *nlHdr, struct route_info *rtInfo, char *default_gateway);
