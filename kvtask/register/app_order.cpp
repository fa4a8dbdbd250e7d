// Tile-order file: reading, rewriting and the order of a visible tile.
#include "kvtask/register/app_order.h"

#include "common/atomic_file.h"
#include "common/debug.h"
#include "common/gear_fgets.h"

#include <functional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char kChromium[] = "chromium-browser";
const char kWindowSize[] = "--window-size";
// The trailing blank belongs to the match, so the text after it starts with the script's first
// argument.
const char kFirefoxScript[] = "run_firefox.sh ";

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// One shell word at the start of s (single quotes, backslash escapes, plain
// characters), as the Firefox start script receives it.
std::string first_shell_word(const std::string &s)
{
    std::string word;
    size_t i = 0;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
        char c = s[i];
        if (c == '\'') {
            size_t end = s.find('\'', i + 1);
            // A quote that is never closed makes the whole word invalid, not just its last part.
            if (end == std::string::npos)
                return "";
            // Quoted and plain parts join into one word: 'a b'\c gives a bc.
            word += s.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '\\' && i + 1 < s.size()) {
            word += s[i + 1];
            i += 2;
        } else {
            word += c;
            i++;
        }
    }
    return word;
}

// Undoes the escaping for the double quotes around su's command line:
// "\\", "\$", "\`" and "\"" become the character; stops at the closing
// double quote.
std::string undo_double_quote_escapes(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // A backslash before any other character stays in the text, for the shell word parser to
        // treat afterwards.
        if (s[i] == '\\' && i + 1 < s.size() && strchr("\\$`\"", s[i + 1])) {
            out += s[++i];
            continue;
        }
        if (s[i] == '"')
            break;
        out += s[i];
    }
    return out;
}

}  // namespace

// Splits at the first blank only, so names may contain blanks: "* Web Mail" gives "*" and "Web
// Mail". A line without a blank has an empty name.
KvOrderLine kv_order_split(const std::string &line)
{
    size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return {line, ""};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

bool kv_order_is_app_line(const std::string &line)
{
    return kv_order_split(line).first == "*";
}

bool kv_order_read(const std::string &path, std::vector<std::string> *lines)
{
    lines->clear();
    FILE *fp = fopen(path.c_str(), "r");
    if (!fp)
        return false;
    char buf[KV_ORDER_LINE_MAX + 1];
    while (gear_fgets(buf, sizeof buf, fp, 1))
        lines->push_back(buf);
    fclose(fp);
    return true;
}

bool kv_order_write(const std::string &path, const std::vector<std::string> &lines)
{
    std::string data;
    for (const std::string &l : lines)
        data += l + "\n";
    mode_t mode = 0644;
    struct stat st;
    // An existing file keeps its permission bits, since the mask drops the file type: 0100600
    // becomes 0600. A new file gets 0644.
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    return kv_atomic_write(path, data, mode);
}

std::string kv_order_lock_path(const std::string &path)
{
    return path + ".lock";
}

// Reads, changes and writes the file under one lock. False means a failure or that `change`
// declined the write, so callers who need the difference must note it inside `change`. Without the
// lock, *existed is left as the caller set it.
bool kv_order_update(const std::string &path,
                     const std::function<bool(std::vector<std::string> &lines)> &change,
                     bool *existed)
{
    KvFileLock lock(kv_order_lock_path(path));
    if (!lock.held())
        return false;
    std::vector<std::string> lines;
    bool read = kv_order_read(path, &lines);
    if (existed)
        *existed = read;
    // errno is still the one fopen set. A missing file counts as an empty list and is created; any
    // other error stops here, or a file that could not be read would be replaced by the new lines
    // alone.
    if (!read && errno != ENOENT)
        return false;
    if (!change(lines))
        return false;
    return kv_order_write(path, lines);
}

// The index, counted from 0, is also the tile's order. With duplicate names the first line wins.
int kv_order_find(const std::vector<std::string> &lines, const std::string &name)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (kv_order_split(lines[i]).name == name)
            return (int)i;
    return -1;
}

std::string kv_order_web_address(const std::string &exec)
{
    std::string addr;
    size_t c = exec.find(kChromium);
    // Skips the program name and the blank after it, 16 + 1 characters. When the name ends the
    // command, start lies one past the end, which the next test catches before substr could throw.
    size_t start = c == std::string::npos ? c : c + strlen(kChromium) + 1;
    size_t ws = start == std::string::npos || start > exec.size() ? std::string::npos
                                                                  : exec.find(kWindowSize, start);
    if (ws != std::string::npos) {
        addr = exec.substr(start, ws - start);
        while (!addr.empty() && (addr.back() == ' ' || addr.back() == '\t'))
            addr.pop_back();
    } else {
        size_t f = exec.find(kFirefoxScript);
        if (f == std::string::npos)
            return "";
        // The quoting is removed from the outside in: first the double quotes around the whole
        // command, then the script argument's own.
        addr = first_shell_word(undo_double_quote_escapes(exec.substr(f + strlen(kFirefoxScript))));
    }
    if (addr.size() > KV_ORDER_LINE_MAX)
        addr.resize(KV_ORDER_LINE_MAX);
    // A blank inside the address would move the split between address and name, so such an address
    // is dropped. This also happens when other switches stand between the browser and its window
    // size.
    if (addr.find_first_of(" \t\n") != std::string::npos)
        return "";
    return addr;
}

bool kv_order_uses_web_form(const std::string &descriptor_path, const std::string &app_root)
{
    std::string root = app_root;
    // The closing slash keeps a root of /opt/app from matching /opt/app2/x.
    if (root.empty() || root.back() != '/')
        root += '/';
    return !starts_with(descriptor_path, root) ||
           starts_with(descriptor_path, root + KV_OWN_DESCRIPTOR_DIR);
}

std::string kv_order_format_line(const std::string &name, const std::string &descriptor_path,
                                 const std::string &exec, const std::string &app_root)
{
    if (!kv_order_uses_web_form(descriptor_path, app_root))
        return "* " + name;
    std::string addr = kv_order_web_address(exec);
    // "*" as an address would make the line read as an installed app.
    if (addr.empty() || addr == "*")
        addr = KV_ORDER_UNKNOWN_ADDRESS;
    return addr + " " + name;
}

bool kv_order_line_fits(const std::string &line)
{
    return line.size() <= KV_ORDER_LINE_MAX;
}

// Appends without looking for the name, so a second call for the same tile adds a second line.
gboolean create_order_file(const KvAppOrder *order, const char *name, const char *descriptor_path,
                           const char *exec)
{
    const std::string line = kv_order_format_line(name, descriptor_path, exec, order->app_root);
    if (!kv_order_update(order->path, [&](std::vector<std::string> &lines) {
            lines.push_back(line);
            return true;
        })) {
        printf("Open app_order file error\n");
        return FALSE;
    }
    return TRUE;
}

namespace {

// The "remove" and "add" rewrites on lines already read.
void change_lines(std::vector<std::string> &lines, bool remove, const std::string &name,
                  const std::string &line)
{
    std::vector<std::string> out;
    bool found = false;
    for (const std::string &l : lines) {
        // Removing drops every line with this name, while adding appends only when no line has it.
        bool same = kv_order_split(l).name == name;
        found = found || same;
        if (!(remove && same))
            out.push_back(l);
    }
    if (!remove && !found)
        out.push_back(line);
    lines.swap(out);
}

}  // namespace

// All strings must be non-null even for "remove", because the line is formatted before the action
// is applied.
gboolean modify_order_file(const KvAppOrder *order, const char *action, const char *name,
                           const char *descriptor_path, const char *exec)
{
    bool remove = strcmp(action, "remove") == 0;
    if (!remove && strcmp(action, "add") != 0) {
        KV_DEBUG("Modify order file's action error\n");
        return FALSE;
    }
    const std::string line = kv_order_format_line(name, descriptor_path, exec, order->app_root);
    if (!kv_order_update(order->path, [&](std::vector<std::string> &lines) {
            change_lines(lines, remove, name, line);
            return true;
        })) {
        KV_DEBUG("Open order file error\n");
        return FALSE;
    }
    return TRUE;
}

// Returns the tile's line index, name_order when the file gives no index, or -1 when its line
// would be too long.
int register_app_order(KvAppOrder *order, int name_order, const char *name,
                       const char *descriptor_path, const char *exec)
{
    // A line cut by the readers would lose the tile's name, and the pruning
    // its line: such a tile gets no line and no order.
    if (!kv_order_line_fits(kv_order_format_line(name, descriptor_path, exec, order->app_root)))
        return -1;
    if (order->first_create) {
        create_order_file(order, name, descriptor_path, exec);
        return name_order;
    }
    // Found, added or converted in one step under the lock: a page that
    // changes the order meanwhile is never undone.
    const std::string wanted = kv_order_format_line(name, descriptor_path, exec, order->app_root);
    int result = -1;
    bool existed = true;
    bool written = kv_order_update(
        order->path,
        [&](std::vector<std::string> &lines) {
            int index = kv_order_find(lines, name);
            if (index < 0) {
                // The size before the append is the new line's index: after 5 lines the tile gets
                // order 5.
                result = (int)lines.size();
                lines.push_back(wanted);
                return true;
            }
            // Set before the early return below, which makes the update report false although the
            // order is known.
            result = index;
            KvOrderLine found = kv_order_split(lines[index]);
            if (found.first != "*" || !starts_with(name, "web_") ||
                kv_order_split(wanted).first == "*")
                return false;  // nothing to change
            // A bookmark stored in the installed-app form: moved to the end
            // in its web-address form.
            change_lines(lines, true, name, wanted);
            result = (int)lines.size();
            lines.push_back(wanted);
            return true;
        },
        &existed);
    if (!existed) {
        // No order file yet (or one that cannot be read): every tile of the
        // run is appended in scan order.
        order->first_create = 1;
        // When the file was merely missing, the update has already created it with this line;
        // appending again would list the tile twice.
        if (!written)
            create_order_file(order, name, descriptor_path, exec);
        return name_order;
    }
    // Still -1 here only if the lock was not obtained and the lines were never seen.
    return result < 0 ? name_order : result;
}
