// Network address of the appliance for the title bar (module kvip): the
// IPv4 address of the interface that carries a default route with a
// gateway.  Asks the kernel directly: the interface list and addresses
// through a datagram socket's ioctls, the routing table through a netlink
// route socket.  Runs no outside program.
#pragma once

#include <stdint.h>

struct nlmsghdr;

enum {
    KVIP_MAX_NICS = 32,      // interfaces considered
    KVIP_NAME_BYTES = 16,    // interface name with its end (the kernel's IFNAMSIZ)
    KVIP_ADDR_BYTES = 16,    // dotted IPv4 text with its end
    KVIP_MAC_BYTES = 18,     // "xx:xx:xx:xx:xx:xx" with its end
    KVIP_NL_BUFSIZE = 8192,  // netlink request and reply
};

// What is read of one route.  Addresses in network byte order; cleared
// before each route, so a missing attribute reads as 0.0.0.0 or "".
struct route_info {
    char ifName[KVIP_NAME_BYTES];
    uint32_t gateWay;
    uint32_t srcAddr;
    uint32_t dstAddr;
};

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

// Reads the datagrams of a netlink reply into bufPtr (KVIP_NL_BUFSIZE
// bytes): the number of bytes read before the end-of-dump message, or -1.
int ReadNlSock(int sockFd, char *bufPtr, int seqNum, int pId);

// 0 for a route of the IPv4 main table (filling rtInfo, and
// default_gateway, 16 bytes, when it is the default route), else -1.
int ParseRoutes(struct nlmsghdr *nlHdr, struct route_info *rtInfo, char *default_gateway);

// Walks the route messages of a dump reply (len bytes): 0 when a default
// route leaves through `eth` with a gateway other than 0.0.0.0 (the last such
// route's gateway into gateway, 16 bytes), else -1.
int kvip_gateway_in_reply(char *buf, int len, const char *eth, char *gateway);
