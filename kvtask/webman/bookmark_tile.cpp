/*
 * Turns a web bookmark into a launcher tile: a line in the order list, a JSON descriptor and a
 * picture taken from a screenshot of the page. bookmark_request_ok decides whether a request fits
 * before the text builders are used. Those builders and the list functions work on values passed
 * in, with no file access. bookmark_snapsite does the slow part: it runs the screenshot script,
 * waits for the raw picture and has bookmark_convert_shot shrink it into the tile's picture.
 * Removal relies on bookmark_stored_names to find the stored spelling and bookmark_own_files to
 * find what may be deleted.
 */
#include "kvtask/webman/bookmark_tile.h"

#include "common/utf8.h"

#include <json-c/json.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/shell_quote.h"
#include "common/spawn.h"
#include "kvtask/register/app_order.h"

namespace {

const char kDescriptorExt[] = ".json";
const char kIconExt[] = ".png";
const char kRawExt[] = ".tmp.png";  // appended to the icon path
// Written to the descriptor as a JSON string, not as a JSON boolean.
const char kShowValue[] = "true";
const char kCtrlValue[] = "chrome";

bool has_control_char(const std::string &s)
{
    // The loop variable is unsigned so that bytes from 0x80 up, which make up UTF-8 letters, are
    // not taken for negative values below 0x20 and refused.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool starts_with_nocase(const std::string &s, const char *prefix)
{
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

bool ends_with(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "<W>x<H>": the suffix of a picture cache for one screen size.
bool is_size_suffix(const std::string &s)
{
    // Takes "320x180". Refuses "x180" (x at index 0), "320x" (nothing after the x) and "3x2x1",
    // whose second x is not a digit.
    size_t x = s.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= s.size())
        return false;
    for (size_t i = 0; i < s.size(); i++)
        if (i != x && (s[i] < '0' || s[i] > '9'))
            return false;
    return true;
}

// True when `entry` is one of the files of the tile `name`.
bool is_tile_file(const std::string &entry, const std::string &name)
{
    if (entry == name + kDescriptorExt)
        return true;
    // For the tile "a" the accepted names are "a.json", "a.png", "a.png.png", "a.png.tmp.png" and
    // size caches such as "a.png.320x180". The descriptor was matched above, and the rest all hang
    // on the icon name.
    const std::string icon = name + kIconExt;
    if (entry == icon || entry == icon + kIconExt || entry == icon + kRawExt)
        return true;
    return entry.size() > icon.size() + 1 && entry.compare(0, icon.size() + 1, icon + ".") == 0 &&
           is_size_suffix(entry.substr(icon.size() + 1));
}

// Runs argv without a shell, all output discarded, and waits for it.
int run_quiet(const std::vector<std::string> &argv)
{
    KvSpawnSpec spec;
    spec.argv = argv;
    spec.out = KV_SPAWN_NULL;
    spec.err = KV_SPAWN_NULL;
    KvProcess child = kv_spawn(spec);
    int status = 0;
    // Gives the exit code, 0 to 255, or -1 when the wait does not return 1 or the child was ended
    // by a signal. Callers can therefore take 0 as the one sign of success.
    if (child.wait(-1, &status) != 1)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The script's first output line (at most KV_SNAPSITE_LINE_MAX bytes, line
// end removed); the rest of an over-long line stays in the pipe.
std::string read_first_line(int fd)
{
    std::string line;
    char c;
    while (line.size() < KV_SNAPSITE_LINE_MAX) {
        // Blocks until the script writes or closes its output. End of file, a read error and an
        // empty line all give an empty string when nothing came before, which bookmark_snapsite
        // takes as "no error reported".
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Reads the pipe to its end, then waits for the process.
void drain_and_reap(int fd, KvProcess &child)
{
    // The output is thrown away, but it has to be read: a script facing a full pipe would block in
    // its write, and the wait below would not return. The descriptor is closed here, so the caller
    // must not use or close it afterwards.
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    close(fd);
    int status;
    child.wait(-1, &status);
}

}  // namespace

std::string bookmark_tile_name(const std::string &desc)
{
    return KV_BOOKMARK_PREFIX + desc;
}

std::string bookmark_shot_address(const std::string &url)
{
    if (starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://"))
        return url;
    return "http://" + url;
}

std::string bookmark_quote_address(const std::string &url)
{
    std::string word = kv_shell_quote(url);
    // Inside the single quotes "${" becomes "$''{": the same word for the
    // shell, but no placeholder the launcher would fill.
    std::string split;
    for (size_t i = 0; i < word.size(); i++) {
        split += word[i];
        if (word[i] == '$' && i + 1 < word.size() && word[i + 1] == '{')
            split += "''";
    }
    // The word will stand inside the double quotes of bookmark_exec_line, where the outer shell
    // still interprets these four characters. With a backslash before each, it hands the
    // single-quoted word on unchanged. For example, 'a${b' is first split to 'a$''{b' and then
    // written as 'a\$''{b'.
    std::string out;
    for (char c : split) {
        if (c == '\\' || c == '$' || c == '`' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string bookmark_exec_line(const std::string &url)
{
    // Two shells read this line: the outer one strips the double quotes, and the one started by su
    // reads the single-quoted address. That is why the address needs both layers from
    // bookmark_quote_address.
    return std::string("su -c \"sh ") + KV_FIREFOX_START + " " + bookmark_quote_address(url) +
           " \" root";
}

std::string bookmark_icon_path(const std::string &name, const std::string &dir)
{
    return dir + "/" + name + kIconExt;
}

std::string bookmark_descriptor_path(const std::string &name, const std::string &dir)
{
    return dir + "/" + name + kDescriptorExt;
}

std::string bookmark_descriptor_text(const std::string &name, const std::string &url,
                                     const std::string &dir)
{
    // json_object_object_add passes ownership of the added value to its parent, so releasing root
    // at the end frees the whole tree.
    json_object *app = json_object_new_object();
    json_object_object_add(app, "name", json_object_new_string(name.c_str()));
    json_object_object_add(app, "icon",
                           json_object_new_string(bookmark_icon_path(name, dir).c_str()));
    json_object_object_add(app, "envi", json_object_new_string(KV_FIREFOX_ENVI));
    json_object_object_add(app, "exec", json_object_new_string(bookmark_exec_line(url).c_str()));
    std::string desc = "Your bookmark " + name;
    json_object_object_add(app, "desc", json_object_new_string(desc.c_str()));
    json_object_object_add(app, "show", json_object_new_string(kShowValue));
    json_object_object_add(app, "ctrl", json_object_new_string(kCtrlValue));
    json_object *root = json_object_new_object();
    json_object_object_add(root, "app", app);
    // The returned characters belong to root, so they are copied into a std::string before
    // json_object_put.
    std::string text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_SPACED);
    json_object_put(root);
    return text + "\n";
}

// Applies the text rules to both acts, and the UTF-8 and most of the length rules to an add alone.
// A tile that would no longer pass the stricter limits can therefore still be removed.
bool bookmark_request_ok(BookmarkAct act, const std::string &url, const std::string &desc)
{
    // Both reach order lines, descriptors and the launcher's D-Bus strings
    // as text.  A remove may name a bookmark stored by an older version by
    // its raw bytes, which need not be UTF-8.
    if (has_control_char(url) || has_control_char(desc))
        return false;
    if (act == BookmarkAct::Add && (!kv_utf8_valid(url.c_str()) || !kv_utf8_valid(desc.c_str())))
        return false;
    // The first field of an order line ends at its first blank, and a line
    // beginning with '*' is an installed app's.
    if (url.find(' ') != std::string::npos || (!url.empty() && url[0] == '*'))
        return false;
    // The position page separates tiles by ',' and takes an item beginning
    // with '*' for an installed app; '/' would leave the tile folder.
    if (desc.find_first_of(",/") != std::string::npos || (!desc.empty() && desc[0] == '*'))
        return false;
    // The limit counts the prefix and is in bytes, so accented letters use up more than one.
    const std::string name = bookmark_tile_name(desc);
    if (name.size() > KV_BOOKMARK_NAME_MAX)
        return false;
    if (act != BookmarkAct::Add)
        return true;
    // Each limit is measured on the finished text, because quoting and JSON escaping can make it
    // longer than the address typed. The 1 in the order line sum is the blank that
    // bookmark_order_lines puts between address and name.
    return bookmark_shot_address(url).size() <= KV_BOOKMARK_SHOT_MAX &&
           bookmark_exec_line(url).size() <= KV_BOOKMARK_EXEC_MAX &&
           url.size() + 1 + name.size() <= KV_BOOKMARK_ORDER_LINE_MAX &&
           bookmark_descriptor_text(name, url).size() <= KV_BOOKMARK_DESCRIPTOR_MAX;
}

std::vector<std::string> bookmark_order_lines(BookmarkAct act,
                                              const std::vector<std::string> &lines,
                                              const std::string &url, const std::string &name,
                                              bool *found)
{
    // Returns a new list and leaves the input alone; empty lines are dropped for both acts. A
    // remove leaves out each line with the name, so duplicates go together, and *found stays
    // false.
    std::vector<std::string> out;
    *found = false;
    for (const std::string &line : lines) {
        if (line.empty())
            continue;
        KvOrderLine parts = kv_order_split(line);
        if (act == BookmarkAct::Remove) {
            if (parts.name != name)
                out.push_back(line);
            continue;
        }
        // Tiles are matched by name alone. Adding a known name with another address sets *found
        // and keeps the old line, address included. A '*' line does not count as a match, since it
        // belongs to an installed app.
        if (line[0] != '*' && parts.name == name)
            *found = true;
        out.push_back(line);
    }
    if (act == BookmarkAct::Add && !*found)
        out.push_back(url + " " + name);
    return out;
}

std::vector<std::string> bookmark_stored_names(const std::vector<std::string> &lines,
                                               const std::vector<std::string> &entries,
                                               const std::string &name)
{
    // Names come from both the order lines and the descriptor files, so a tile that has lost one
    // of the two can still be found. The set removes duplicates.
    std::set<std::string> stored;
    for (const std::string &line : lines)
        if (!line.empty())
            stored.insert(kv_order_split(line).name);
    for (const std::string &e : entries)
        if (ends_with(e, kDescriptorExt))
            stored.insert(e.substr(0, e.size() - strlen(kDescriptorExt)));
    // An exact match wins, so the looser comparison below cannot pull in other tiles when the name
    // itself is stored.
    if (stored.count(name))
        return {name};
    // A stored name that is not valid UTF-8 can only be requested in its cleaned form, so it is
    // compared after kv_utf8_clean. Several raw names may clean to the same text, and all of them
    // are returned.
    std::vector<std::string> found;
    for (const std::string &s : stored)
        if (s.compare(0, strlen(KV_BOOKMARK_PREFIX), KV_BOOKMARK_PREFIX) == 0 &&
            !kv_utf8_valid(s.c_str()) && kv_utf8_clean(s) == name)
            found.push_back(s);
    // The result is never empty: an unknown name comes back as given.
    if (found.empty())
        found.push_back(name);
    return found;
}

std::vector<std::string> bookmark_own_files(const std::vector<std::string> &entries,
                                            const std::string &name)
{
    // Tile names may themselves end in ".png", so one file can fit two tiles. "a.png.png" is a
    // picture of tile "a" and also the icon of tile "a.png". If "a.png.json" exists, that file is
    // left out of the list for "a", because deleting it would damage the other tile.
    std::set<std::string> others;
    for (const std::string &e : entries)
        if (ends_with(e, kDescriptorExt)) {
            std::string stem = e.substr(0, e.size() - strlen(kDescriptorExt));
            if (stem != name)
                others.insert(stem);
        }
    std::vector<std::string> own;
    for (const std::string &e : entries) {
        if (!is_tile_file(e, name))
            continue;
        bool shared = false;
        for (const std::string &other : others)
            if (is_tile_file(e, other)) {
                shared = true;
                break;
            }
        if (!shared)
            own.push_back(e);
    }
    return own;
}

std::string bookmark_argv_text(const std::vector<std::string> &argv)
{
    // Gives a readable command line for the debug output; the programs themselves are started from
    // the argument list, without this text.
    std::string text;
    for (const auto &a : argv) {
        if (!text.empty())
            text += ' ';
        text += kv_shell_quote(a);
    }
    return text;
}

bool bookmark_convert_shot(const std::string &magick, const std::string &shot,
                           const std::string &out,
                           const std::function<void(const std::string &)> &debug)
{
    // magick reads "%d", "[1]" and the like in file names as templates:
    // it is given neutral names only, the output renamed into place after.
    const std::string dir = kv_dir_of(out);
    // An empty result means there is no link, and the shot's own name is used. A link that was
    // made is removed at the end, whether or not the conversion worked.
    const std::string link = kv_neutral_link(shot);
    const std::string in = link.empty() ? shot : link;
    std::string tmp;
    // The temporary file lies in the folder of the output, so the rename stays on one file system
    // and replaces an old picture in one step.
    int fd = kv_temp_create(dir, &tmp, "png");
    if (fd >= 0)
        close(fd);
    bool ok = false;
    if (fd >= 0) {
        // The resize gives only a width, so the height follows the page's proportions; the crop
        // then keeps the top KV_BOOKMARK_ICON_H rows.
        const std::vector<std::string> convert = {magick,
                                                  "convert",
                                                  in,
                                                  "-resize",
                                                  std::to_string(KV_BOOKMARK_ICON_W),
                                                  "-crop",
                                                  std::to_string(KV_BOOKMARK_ICON_W) + "x" +
                                                      std::to_string(KV_BOOKMARK_ICON_H) + "+0+0",
                                                  "-define",
                                                  KV_MAGICK_LITERAL_NAMES,
                                                  tmp};
        if (debug)
            debug("cmd:" + bookmark_argv_text(convert) + "\n");
        struct stat st;
        // The size test matters because kv_temp_create has already made the file, so its existence
        // proves nothing. The rename comes last: after any failure the previous picture is still
        // in place.
        ok = run_quiet(convert) == 0 && stat(tmp.c_str(), &st) == 0 && st.st_size > 0 &&
             rename(tmp.c_str(), out.c_str()) == 0;
        if (!ok) {
            unlink(tmp.c_str());
            if (debug)
                debug("convert error: " + out + "\n");
        }
    }
    if (!link.empty())
        unlink(link.c_str());
    return ok;
}

SnapResult bookmark_snapsite(const SnapsiteJob &job)
{
    auto debug = [&job](const std::string &line) {
        if (job.debug)
            job.debug(line);
    };
    // The script writes to job.icon plus ".tmp.png" and the finished picture goes to job.icon plus
    // ".png". The raw file is removed on every way out.
    const std::string raw = job.icon + kRawExt;
    const std::vector<std::string> argv = {job.script, job.url, raw};

    int fds[2];
    KvProcess child;
    if (pipe2(fds, O_CLOEXEC) == 0) {
        KvSpawnSpec spec;
        spec.argv = argv;
        spec.search_path = false;
        spec.out = fds[1];
        child = kv_spawn(spec);
        // The parent must give up its copy of the write end, or reading would not reach end of
        // file once the script is gone.
        close(fds[1]);
        if (!child.started())
            close(fds[0]);
    }
    if (!child.started()) {
        debug("popen() error!\n");
        unlink(raw.c_str());
        return SnapResult::NoShot;
    }
    debug("cmd:" + bookmark_argv_text(argv) + "\n");

    std::string first = read_first_line(fds[0]);
    // Any text on the first line counts as a failure report, so an empty line or closed output is
    // what lets the work go on.
    if (!first.empty()) {
        debug("snapsite.sh error: " + first + "\n");
        // The script ends first, so that nothing it still writes is left.
        drain_and_reap(fds[0], child);
        unlink(raw.c_str());
        return SnapResult::NoShot;
    }

    bool appeared = false;
    // Looks for the raw file up to job.tries times, pausing after each miss. With zero tries the
    // result is NoShot. job.pause, when set, replaces the sleep and receives the number of the
    // try, starting at 1.
    for (int tried = 1; tried <= job.tries; tried++) {
        int fd = open(raw.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            appeared = true;
            break;
        }
        if (job.pause)
            job.pause(tried);
        else
            sleep(KV_SNAPSITE_TRY_PAUSE_S);
    }

    SnapResult result = SnapResult::NoShot;
    if (appeared) {
        result = bookmark_convert_shot(job.magick, raw, job.icon + kIconExt, debug)
                     ? SnapResult::Converted
                     : SnapResult::ConvertFailed;
    }
    // The script must have ended before the raw file is removed, since it could otherwise create
    // it again.
    drain_and_reap(fds[0], child);
    unlink(raw.c_str());
    return result;
}

SnapResult bookmark_snapsite_on_thread(const SnapsiteJob &job)
{
    SnapResult result = SnapResult::NoShot;
    // The caller still waits for the whole job. The join is also what makes the captured
    // references valid: job and result outlive the worker, and result is read only after it has
    // finished.
    std::thread worker([&] { result = bookmark_snapsite(job); });
    worker.join();
    return result;
}
