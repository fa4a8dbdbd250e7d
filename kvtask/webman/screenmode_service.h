// Client of the display-mode service (TCP port 8807 of the local machine,
// one request per connection) and the reading of its mode list.  Used by the
// screenmode page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

constexpr const char *KV_DISPLAYMODE_HOST = "localhost";  // resolved by name
constexpr int KV_DISPLAYMODE_PORT = 8807;
constexpr size_t KV_DISPLAYMODE_MSG_MAX = 1023;   // bytes of a request and of a reply
constexpr int KV_DISPLAYMODE_CONNECT_BUDGET = 4;  // a run gives up once more attempts failed
constexpr unsigned KV_DISPLAYMODE_RETRY_S = 3;    // pause after a failed connection attempt

// Commands of the service.
constexpr const char *KV_DISPLAYMODE_LIST = "7";
constexpr const char *KV_DISPLAYMODE_SET = "8";
constexpr const char *KV_DISPLAYMODE_FORCE = "9";
constexpr const char *KV_DISPLAYMODE_CHECK = "10";

class DisplayModeClient {
public:
    DisplayModeClient(std::string host = KV_DISPLAYMODE_HOST, int port = KV_DISPLAYMODE_PORT)
        : host_(std::move(host)), port_(port)
    {
    }

    // One exchange: connect (retrying while the run's budget of failed
    // attempts lasts), send "<cmd> <params>" in one write, read once (at most
    // KV_DISPLAYMODE_MSG_MAX bytes) into *reply, close.  False when any step
    // failed; a read of 0 bytes is a worked exchange with an empty reply.
    // A request longer than KV_DISPLAYMODE_MSG_MAX is not sent (false).
    bool request(const std::string &cmd, const std::string &params, std::string *reply);

    // Failed connection attempts of this run so far (shared by all requests).
    int failed_connects() const { return re_connect_; }

    // Pause between attempts, in seconds (tests replace it).
    std::function<void(unsigned)> pause = [](unsigned s) { sleep_seconds(s); };
    // Receives each debug line (with its line end); nullptr for none.
    std::function<void(const std::string &)> log;

private:
    static void sleep_seconds(unsigned s);
    void say(const std::string &line) const
    {
        if (log)
            log(line);
    }
    std::string host_;
    int port_;
    int re_connect_ = 0;
};

// A reply the page can use: the exchange worked, the reply is not empty and
// it is not "-1".
bool displaymode_usable(bool worked, const std::string &reply);

struct DisplayModeItem {
    bool enabled;     // the line marks the current mode
    std::string res;  // mode name
};

// Mode name of one list line: a line with '*' is cut just before the
// character that precedes its last '*' (not cut when that '*' comes first)
// and is enabled; then the line is cut at its last blank.
DisplayModeItem displaymode_parse_line(const std::string &line);
// Every non-empty line of a list reply (split at "\n"), in reply order.
std::vector<DisplayModeItem> displaymode_parse_list(const std::string &reply);

// Parameter text of the set request: the mode, or "<mode> force".
std::string displaymode_set_params(const std::string &mode, bool force);
// A mode name that can go into a request as it is: not empty, no blank or
// control character, and short enough that even "8 <mode> force" fits.
bool displaymode_mode_ok(const std::string &mode);
