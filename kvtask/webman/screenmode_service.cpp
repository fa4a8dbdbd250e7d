/*
 * Carries one text request and its answer over a fresh TCP connection, and turns the text of a
 * mode list into items. A caller builds the parameters, passes them to request(), tests the answer
 * with displaymode_usable and only then parses it. Failed connection attempts are counted in the
 * client object across requests, so one client has one retry budget for its whole life. The force
 * suffix is shared by the code that builds a set request and the check of a mode name, which keeps
 * the length limit in step with what is sent.
 */
#include "kvtask/webman/screenmode_service.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The leading blank belongs to the suffix, which is appended directly to the mode and counts 6
// bytes in the length check.
const char *const kForceSuffix = " force";

// Connected socket to host:port, or -1.  *resolve_failed tells a name that
// could not be resolved from a refused or failed connection.
int connect_once(const std::string &host, int port, bool *resolve_failed, bool *socket_failed)
{
    *resolve_failed = false;
    *socket_failed = false;
    addrinfo hints{};
    // Asks for IPv4 addresses only, so a "localhost" that also has an IPv6 address is still
    // reached over IPv4. Only the first result is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
        *resolve_failed = true;
        return -1;
    }
    int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0) {
        *socket_failed = true;
        freeaddrinfo(res);
        return -1;
    }
    int rc;
    do {
        rc = connect(fd, res->ai_addr, res->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    // connect() reads the address out of res, so the list can be released only after the last
    // attempt.
    freeaddrinfo(res);
    if (rc < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// sleep() returns the seconds left when a signal interrupts it, and the loop sleeps those too.
void DisplayModeClient::sleep_seconds(unsigned s)
{
    unsigned left = s;
    while (left > 0)
        left = sleep(left);
}

bool DisplayModeClient::request(const std::string &cmd, const std::string &params,
                                std::string *reply)
{
    say("get_data_from_srv()\n");
    // Cleared before any check, so every failing return leaves an empty reply and not the text of
    // an earlier request.
    reply->clear();
    if (cmd.empty()) {
        say("parameter is NULL\n");
        return false;
    }
    say("pszCmd: " + cmd + ", pszParams: " + params + "\n");
    const std::string message = cmd + " " + params;
    if (message.size() > KV_DISPLAYMODE_MSG_MAX) {
        say("request too long\n");
        return false;
    }

    int fd;
    // Only a failed connect is retried. A name that cannot be resolved or a socket that cannot be
    // created ends the request at once and uses nothing of the budget.
    for (;;) {
        bool resolve_failed, socket_failed;
        fd = connect_once(host_, port_, &resolve_failed, &socket_failed);
        if (fd >= 0)
            break;
        if (resolve_failed) {
            say("ERROR, no such host\n");
            return false;
        }
        if (socket_failed) {
            say("ERROR opening socket\n");
            return false;
        }
        // Counted before the test below: with a budget of 4, the fifth failure pauses once more
        // and then gives up, after 15 seconds of pauses in all. The count is not reset, so a later
        // request on the same client gives up after a single failed attempt.
        re_connect_++;
        say("ERROR connecting\n");
        pause(KV_DISPLAYMODE_RETRY_S);
        if (re_connect_ > KV_DISPLAYMODE_CONNECT_BUDGET)
            return false;
    }

    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return, where SIGPIPE
        // would end the process. A partly sent message counts as a failure.
        n = send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<size_t>(n) != message.size()) {
        say("ERROR writing to socket\n");
        close(fd);
        return false;
    }

    // The extra byte leaves room for the terminating zero when the read fills all 1023 bytes.
    char buf[KV_DISPLAYMODE_MSG_MAX + 1];
    do {
        n = read(fd, buf, KV_DISPLAYMODE_MSG_MAX);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        say("ERROR reading from socket\n");
        close(fd);
        return false;
    }
    // Taken as text: a zero byte ends it.
    buf[n] = '\0';
    reply->assign(buf, strlen(buf));
    say("pszRet: " + *reply + "\n");
    close(fd);
    return true;
}

bool displaymode_usable(bool worked, const std::string &reply)
{
    return worked && !reply.empty() && reply != "-1";
}

// For example "1080p 60 *": the last '*' is at 9, so the text is cut at 8 to "1080p 60" and then
// at its last blank to "1080p", enabled. A line without '*' or blank is kept whole and not
// enabled.
DisplayModeItem displaymode_parse_line(const std::string &line)
{
    DisplayModeItem item{false, line};
    size_t star = item.res.rfind('*');
    if (star != std::string::npos) {
        item.enabled = true;
        if (star > 0)
            item.res.erase(star - 1);
    }
    size_t blank = item.res.rfind(' ');
    if (blank != std::string::npos)
        item.res.erase(blank);
    return item;
}

std::vector<DisplayModeItem> displaymode_parse_list(const std::string &reply)
{
    std::vector<DisplayModeItem> items;
    size_t pos = 0;
    // pos may equal the size once, after a final line break; that empty rest adds no item and
    // moves pos past the end.
    while (pos <= reply.size()) {
        size_t end = reply.find('\n', pos);
        if (end == std::string::npos)
            end = reply.size();
        if (end > pos)
            items.push_back(displaymode_parse_line(reply.substr(pos, end - pos)));
        pos = end + 1;
    }
    return items;
}

std::string displaymode_set_params(const std::string &mode, bool force)
{
    return force ? mode + kForceSuffix : mode;
}

bool displaymode_mode_ok(const std::string &mode)
{
    if (mode.empty())
        return false;
    // Read as unsigned, so bytes of 0x80 and above, as in UTF-8 names, pass. A blank is refused
    // because "x force" as a mode would give the same request as mode "x" with the force flag.
    for (unsigned char c : mode)
        if (c <= ' ' || c == 0x7f)
            return false;
    // Measured with the suffix even when force is not asked for: 1 + 1 + 6 bytes besides the mode,
    // so a name may have up to 1015 bytes.
    size_t longest = strlen(KV_DISPLAYMODE_SET) + 1 + mode.size() + strlen(kForceSuffix);
    return longest <= KV_DISPLAYMODE_MSG_MAX;
}
