// Test-only D-Bus peer for the launcher's tests (never installed):
//
//   kv_test_peer --name <bus name> --log <file> [--tiles <file>] [--reply-int]
//
// Claims <bus name> on the session bus and answers every method call on any
// object path, appending one line per call to <file>:
//   <path>|<interface>|<member>|<arg>|<arg>...
// With --tiles it answers the kvwm methods the launcher calls (kvtask_num,
// kvtask_invisible_num, kvtask_first_order, kvtask_names, kvtask_list,
// kvtask_invisible_list, windowlist) from a tile file: one tile a line,
// nine fields separated by tabs (order, name, icon, envi, exec, desc, ctrl,
// exit, sort); a line "#hidden" starts the hidden tiles.  Any other call gets
// an empty reply, or an int 7 with --reply-int.  It prints "ready" on
// standard output once the name is claimed, and ends on SIGTERM or when the
// bus goes away.
#include <dbus/dbus.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void on_term(int)
{
    g_stop = 1;
}

struct Tile {
    std::string f[9];
};

std::vector<Tile> g_visible, g_hidden;

void load_tiles(const char *path)
{
    std::ifstream in(path);
    std::string line;
    bool hidden = false;
    while (std::getline(in, line)) {
        if (line == "#hidden") {
            hidden = true;
            continue;
        }
        if (line.empty())
            continue;
        Tile t;
        size_t start = 0;
        for (int i = 0; i < 9; i++) {
            size_t tab = line.find('\t', start);
            t.f[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        (hidden ? g_hidden : g_visible).push_back(t);
    }
}

std::string column(const std::vector<Tile> &tiles, int c)
{
    std::string s;
    for (const Tile &t : tiles)
        s += (c != 0 && t.f[c].empty() ? std::string("NONE")
                                       : t.f[c].substr(0, c == 0 ? 4 : std::string::npos)) +
             "\n";
    return s;
}

std::string render_args(DBusMessage *msg)
{
    std::string out;
    DBusMessageIter it;
    if (!dbus_message_iter_init(msg, &it))
        return out;
    do {
        int type = dbus_message_iter_get_arg_type(&it);
        out += "|";
        if (type == DBUS_TYPE_STRING) {
            const char *s = nullptr;
            dbus_message_iter_get_basic(&it, &s);
            for (const char *p = s; *p; p++)
                out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
        } else if (type == DBUS_TYPE_INT32) {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&it, &v);
            out += std::to_string(v);
        } else {
            out += "?";
        }
    } while (dbus_message_iter_next(&it));
    return out;
}

void append_string(DBusMessage *reply, const std::string &s)
{
    const char *p = s.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &p, DBUS_TYPE_INVALID);
}

void append_int(DBusMessage *reply, dbus_int32_t v)
{
    dbus_message_append_args(reply, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *name = nullptr, *log = nullptr, *tiles = nullptr;
    bool reply_int = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--name") && i + 1 < argc)
            name = argv[++i];
        else if (!strcmp(argv[i], "--log") && i + 1 < argc)
            log = argv[++i];
        else if (!strcmp(argv[i], "--tiles") && i + 1 < argc)
            tiles = argv[++i];
        else if (!strcmp(argv[i], "--reply-int"))
            reply_int = true;
    }
    if (!name || !log) {
        fprintf(stderr, "usage: kv_test_peer --name N --log F [--tiles T] [--reply-int]\n");
        return 2;
    }
    if (tiles)
        load_tiles(tiles);
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);

    DBusError err;
    dbus_error_init(&err);
    DBusConnection *conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!conn) {
        fprintf(stderr, "kv_test_peer: %s\n", err.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    if (dbus_bus_request_name(conn, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "kv_test_peer: cannot own %s\n", name);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    while (!g_stop && dbus_connection_read_write(conn, 100)) {
        DBusMessage *msg;
        while ((msg = dbus_connection_pop_message(conn)) != nullptr) {
            if (dbus_message_get_type(msg) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
                dbus_message_unref(msg);
                continue;
            }
            const char *member = dbus_message_get_member(msg);
            const char *iface = dbus_message_get_interface(msg);
            std::string line = std::string(dbus_message_get_path(msg)) + "|" +
                               (iface ? iface : "") + "|" + member + render_args(msg);
            if (FILE *f = fopen(log, "a")) {
                fprintf(f, "%s\n", line.c_str());
                fclose(f);
            }
            DBusMessage *reply = dbus_message_new_method_return(msg);
            std::string m = member;
            if (tiles && m == "kvtask_num") {
                append_int(reply, (dbus_int32_t)g_visible.size());
            } else if (tiles && m == "kvtask_invisible_num") {
                append_int(reply, (dbus_int32_t)g_hidden.size());
            } else if (tiles && m == "kvtask_first_order") {
                append_int(reply, g_visible.empty() ? -1 : atoi(g_visible[0].f[0].c_str()));
            } else if (tiles && m == "kvtask_names") {
                std::string s;
                for (size_t i = 0; i < g_visible.size() && i < 12; i++)
                    s += g_visible[i].f[1] + "\n";
                append_string(reply, s);
            } else if (tiles && (m == "kvtask_list" || m == "kvtask_invisible_list")) {
                const std::vector<Tile> &t = m == "kvtask_list" ? g_visible : g_hidden;
                for (int c = 0; c < 9; c++)
                    append_string(reply, column(t, c));
            } else if (tiles && m == "windowlist") {
                append_string(reply, "");
            } else if (reply_int) {
                append_int(reply, 7);
            }
            dbus_connection_send(conn, reply, nullptr);
            dbus_connection_flush(conn);
            dbus_message_unref(reply);
            dbus_message_unref(msg);
        }
    }
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    return 0;
}
