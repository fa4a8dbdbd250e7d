// Stand-in for the appliance's display-mode service: a TCP server on
// 127.0.0.1:8807 that answers one request per connection.  It reads once,
// answers in one write of less than 1024 bytes and closes:
//
//   "7 0"               the mode list, one mode a line, the current one
//                       marked with " *" ("1920x1080 60.00 *")
//   "9 0"               the force flag ("0" or "1")
//   "8 <mode>[ force]"  set the mode: "0", or "-1" for a mode not listed
//   "10 <mode>"         check a mode: "0", or "-1" for a mode not listed
//   anything else       "-1"
//
// State lives in a folder (default /tmp/displaymode) so that tests can set
// it up and read it back:
//   modes      the mode names, one a line (written with defaults at start
//              when missing)
//   current    the current mode's name
//   force      the force flag
//   reply_<n>  when present, its content is the whole reply to command n
//              (e.g. "-1", or nothing at all for an empty reply)
//   drop_<n>   when present, a request with command n is closed unanswered
//   pid        written once the server listens
// Every request is logged to /tmp/standins.log as "displaymode" and the raw
// request text, one line each.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDefaultPort = 8807;
constexpr size_t kMaxRequest = 1023;
constexpr size_t kMaxReply = 1023;
constexpr const char *kDefaultStateDir = "/tmp/displaymode";
constexpr const char *kLogPath = "/tmp/standins.log";
const char *const kDefaultModes[] = {"1920x1080", "1280x720", "720x576", "720x480"};

std::string g_state = kDefaultStateDir;

bool read_file(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void write_file(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> modes()
{
    std::string text;
    std::vector<std::string> list;
    if (!read_file(g_state + "/modes", &text))
        return list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty())
            list.push_back(line);
    }
    return list;
}

std::string current_mode()
{
    std::string cur;
    read_file(g_state + "/current", &cur);
    return trim(cur);
}

bool known(const std::string &mode)
{
    for (const auto &m : modes())
        if (m == mode)
            return true;
    return false;
}

void log_request(const std::string &req)
{
    FILE *f = fopen(kLogPath, "a");
    if (!f)
        return;
    fprintf(f, "displaymode\n%s\n", req.c_str());
    fclose(f);
}

std::string answer(const std::string &req)
{
    size_t sp = req.find(' ');
    std::string cmd = req.substr(0, sp);
    std::string params = sp == std::string::npos ? "" : req.substr(sp + 1);

    std::string forced;
    if (read_file(g_state + "/reply_" + cmd, &forced))
        return forced;

    if (cmd == "7" && params == "0") {
        std::string cur = current_mode(), list;
        for (const auto &m : modes())
            list += m + " 60.00" + (m == cur ? " *" : "") + "\n";
        return list;
    }
    if (cmd == "9" && params == "0") {
        std::string f;
        read_file(g_state + "/force", &f);
        f = trim(f);
        return f.empty() ? "0" : f;
    }
    if (cmd == "8") {
        std::string mode = params;
        bool force = false;
        const std::string suffix = " force";
        if (mode.size() > suffix.size() &&
            mode.compare(mode.size() - suffix.size(), suffix.size(), suffix) == 0) {
            mode.erase(mode.size() - suffix.size());
            force = true;
        }
        if (!known(mode))
            return "-1";
        write_file(g_state + "/current", mode + "\n");
        write_file(g_state + "/force", force ? "1\n" : "0\n");
        return "0";
    }
    if (cmd == "10")
        return known(params) ? "0" : "-1";
    return "-1";
}

void serve(int client)
{
    char buf[kMaxRequest + 1];
    ssize_t n = read(client, buf, kMaxRequest);
    if (n < 0)
        return;
    std::string req(buf, static_cast<size_t>(n));
    log_request(req);
    std::string cmd = req.substr(0, req.find(' '));
    if (exists(g_state + "/drop_" + cmd))
        return;
    std::string reply = answer(req);
    if (reply.size() > kMaxReply)
        reply.resize(kMaxReply);
    if (!reply.empty() && write(client, reply.data(), reply.size()) < 0)
        perror("displaymoded: write");
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    int port = kDefaultPort;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (a == "--state" && i + 1 < argc)
            g_state = argv[++i];
        else {
            fprintf(stderr, "usage: displaymoded [--port N] [--state DIR]\n");
            return 2;
        }
    }
    mkdir(g_state.c_str(), 0755);
    if (!exists(g_state + "/modes")) {
        std::string list;
        for (const char *m : kDefaultModes)
            list += std::string(m) + "\n";
        write_file(g_state + "/modes", list);
    }
    if (!exists(g_state + "/current"))
        write_file(g_state + "/current", std::string(kDefaultModes[0]) + "\n");

    int srv = socket(AF_INET, SOCK_STREAM, 0);
    if (srv < 0) {
        perror("displaymoded: socket");
        return 1;
    }
    int one = 1;
    setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(srv, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(srv, 16) < 0) {
        perror("displaymoded: bind/listen");
        return 1;
    }
    write_file(g_state + "/pid", std::to_string(getpid()) + "\n");
    printf("displaymoded: listening on 127.0.0.1:%d, state %s\n", port, g_state.c_str());
    for (;;) {
        int c = accept(srv, nullptr, nullptr);
        if (c < 0) {
            if (errno == EINTR)
                continue;
            perror("displaymoded: accept");
            return 1;
        }
        serve(c);
        close(c);
    }
}
