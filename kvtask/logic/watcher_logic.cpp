// Decisions of the foreground watcher and its tick (see watcher_logic.h).
#include "kvtask/logic/watcher_logic.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "common/kvstr.h"
#include "common/utf8.h"

static bool has_chrom(const std::string &s)
{
    return strstri(s.c_str(), "chrom") != nullptr;
}

// ------------------------------------------------------------ names
std::string watcher_display_name(const std::string &name, const std::string &last_name)
{
    static const char web_prefix[] = "web_";
    if (name == WATCHER_LAUNCHER_NAME)
        return WATCHER_HOME_DISPLAY;
    // A browser's window name does not tell which tile opened it, so the recorded tile name is
    // used: "web_News" is shown as "Web News", other names unchanged.
    if (has_chrom(name)) {
        if (last_name.compare(0, sizeof web_prefix - 1, web_prefix) == 0)
            return "Web " + last_name.substr(sizeof web_prefix - 1);
        return last_name;
    }
    static const struct {
        const char *name;
        const char *display;
    } fixed[] = {
        {"CamPane", "Surveillance"}, {"./Boxee", "Boxee"}, {"MPlayer", "Boxee"},
        {"xbmc.bin", "XBMC"},        {"kodi.bin", "KODI"}, {"kodi-x11", "KODI"},
    };
    // Matching is exact, and MPlayer is shown as Boxee. A name that is not in the table is
    // displayed as it is.
    for (const auto &f : fixed)
        if (name == f.name)
            return f.display;
    return name;
}

bool watcher_display_hides_pointer(const std::string &display)
{
    return display == "XBMC" || display == "KODI";
}

// Takes the raw window name, not the display name: "Surveillance" would not match here, while
// "CamPane" does.
bool watcher_never_placed(const std::string &name)
{
    static const char *const names[] = {
        WATCHER_LAUNCHER_NAME, "MPlayer", "./Boxee", "xbmc.bin", "kodi.bin", "CamPane"};
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

bool watcher_is_volume_item(const std::string &name)
{
    // 8 and 10 are the lengths of the two prefixes and must change along with the texts.
    return name.compare(0, 8, "volStep_") == 0 || name.compare(0, 10, "volume_off") == 0;
}

bool watcher_remember_focus(const std::string &name)
{
    // Keeps the volume bar's own items out of the remembered focus, so that closing the bar does
    // not send the focus back into it.
    return !name.empty() && !watcher_is_volume_item(name);
}

// ------------------------------------------------------------ finding the foreground
void watcher_pidof_top(const WatcherPidof &pidof, std::string *name, int *pid)
{
    // On entry name may hold a candidate from the active-window probe. The result is the last
    // running media program of the list, else that candidate, else the launcher, else the unknown
    // pair.
    bool found = false;
    static const char *const media[] = {"xbmc.bin", "kodi.bin", "kodi-x11", "CamPane"};
    // The loop does not stop at a hit, so later entries win: with xbmc.bin and CamPane both
    // running the result is CamPane.
    for (const char *m : media) {
        if (int p = pidof(m)) {
            *name = m;
            *pid = p;
            found = true;
        }
    }
    // This is either the caller's candidate or the media program just found; for the latter a
    // second lookup that returns 0 leaves the first pid in place.
    if (!name->empty()) {
        if (int p = pidof(*name)) {
            *pid = p;
            found = true;
        }
    }
    // The launcher is asked for only when nothing else was found, so its own process cannot hide a
    // running app.
    if (!found) {
        if (int p = pidof(WATCHER_LAUNCHER_TITLE)) {
            *name = WATCHER_LAUNCHER_TITLE;
            *pid = p;
            found = true;
        }
    }
    if (!found) {
        *name = WATCHER_UNKNOWN_NAME;
        *pid = WATCHER_UNKNOWN_PID;
    }
}

void watcher_find_top(const WatcherActiveProbe &active, const WatcherPidof &pidof,
                      std::string *name, int *pid)
{
    // Locals are used so that the caller's name and pid are written once, as a matching pair.
    std::string n;
    int p = 0;
    active(&n, &p);
    // The process lookup also runs when the launcher's window is reported as active, because a
    // running media program takes precedence over it.
    if (p == 0 || n == WATCHER_UNKNOWN_NAME || n == WATCHER_LAUNCHER_TITLE)
        watcher_pidof_top(pidof, &n, &p);
    // The lookups work with the launcher's title, while the rest of the watcher compares with
    // WATCHER_LAUNCHER_NAME, so it is translated here.
    if (p != 0 && n != WATCHER_UNKNOWN_NAME) {
        *name = n == WATCHER_LAUNCHER_TITLE ? std::string(WATCHER_LAUNCHER_NAME) : n;
        *pid = p;
    } else {
        *name = WATCHER_UNKNOWN_NAME;
        *pid = WATCHER_UNKNOWN_PID;
    }
}

// ------------------------------------------------------------ kvwm's window list
std::vector<std::string> watcher_parse_windowlist(const char *reply)
{
    std::vector<std::string> lines;
    if (!reply)
        return lines;
    const char *p = reply;
    // A final newline adds no empty line, and a last line without one is still taken. Empty lines
    // in between are kept and count towards the maximum.
    while (*p && lines.size() < WATCHER_WINDOWLIST_MAX) {
        const char *nl = strchr(p, '\n');
        std::string line(p, nl ? (size_t)(nl - p) : strlen(p));
        lines.push_back(kv_utf8_clean(line, WATCHER_WINDOWLIST_LINE));
        if (!nl)
            break;
        p = nl + 1;
    }
    return lines;
}

bool watcher_windowlist_has_app(const std::vector<std::string> &lines)
{
    // One line that mentions neither kvtask nor kvwm is enough. The names are searched anywhere in
    // the line, and empty lines do not count as an app.
    for (const std::string &l : lines)
        if (!l.empty() && l.find("kvtask") == std::string::npos &&
            l.find("kvwm") == std::string::npos)
            return true;
    return false;
}

// ------------------------------------------------------------ settings files
static std::vector<std::string> split_lines(const std::string &content, size_t max_len)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < content.size()) {
        size_t nl = content.find('\n', from);
        size_t end = nl == std::string::npos ? content.size() : nl;
        // Text beyond max_len is dropped, not carried into the next line; npos as max_len keeps
        // lines whole.
        lines.push_back(content.substr(from, std::min(end - from, max_len)));
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    return lines;
}

static std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    // Carriage return is among the blanks, so files with CRLF line ends give the same words.
    static const char blanks[] = " \t\r\n";
    size_t pos = line.find_first_not_of(blanks);
    while (pos != std::string::npos) {
        size_t end = line.find_first_of(blanks, pos);
        words.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? end : line.find_first_not_of(blanks, end);
    }
    return words;
}

std::string watcher_line_value(const std::string &line)
{
    std::vector<std::string> words = split_words(line);
    // The equals sign must stand apart: "screen_time = 300" gives "300", while "screen_time =" and
    // "screen_time=300" both give "".
    if (words.size() < 2 || words.back() == "=")
        return "";
    return words.back();
}

// Integer value of a text as atoi reads it, kept within [lo, hi].
static long clamped_number(const std::string &text, long lo, long hi)
{
    // strtol stops at its own limits on overflow, so an overlong number ends up at hi or lo; text
    // without digits reads as 0 before the clamp.
    long v = strtol(text.c_str(), nullptr, 10);
    return v < lo ? lo : v > hi ? hi : v;
}

void watcher_parse_screensaver(const std::string *content, KvScreenSaver *ss,
                               const std::string &wallpaper_dir)
{
    if (!ss)
        return;
    // A null content resets the whole record to defaults. An existing but empty text changes
    // nothing, because below only the keys that are present are written.
    if (!content) {
        ss->screen_type = SCREENSAVER_NONE;
        ss->screen_time = WATCHER_SCREENSAVER_DEFAULT_SECONDS * WATCHER_TICKS_PER_SECOND;
        g_strlcpy(ss->screen_path, wallpaper_dir.c_str(), sizeof ss->screen_path);
        return;
    }
    // Seconds are kept small enough that counting in ticks and the
    // set-back of the idle count cannot overflow.
    const long max_seconds = INT_MAX / (2 * WATCHER_TICKS_PER_SECOND);
    for (const std::string &line : split_lines(*content, WATCHER_SCREENSAVER_LINE)) {
        // The three keys are all 11 characters long, which is why one fixed cut serves them; a key
        // of another length would need a different comparison.
        const std::string key = line.substr(0, WATCHER_SCREENSAVER_KEY);
        if (key == "screen_type") {
            long type = strtol(watcher_line_value(line).c_str(), nullptr, 10);
            // Above the last kind (or below none) the screensaver is off.
            ss->screen_type =
                type < SCREENSAVER_NONE || type >= SCREENSAVER_MAX ? SCREENSAVER_NONE : (int)type;
        } else if (key == "screen_time") {
            long secs = clamped_number(watcher_line_value(line), WATCHER_SCREENSAVER_MIN_SECONDS,
                                       max_seconds);
            // With the upper limit above, the product is at most half of INT_MAX, so the
            // conversion and the multiplication both fit an int.
            ss->screen_time = (int)secs * WATCHER_TICKS_PER_SECOND;
        } else if (key == "screen_path") {
            std::string path = watcher_line_value(line);
            if (path.empty())
                path = wallpaper_dir;
            // Reading the last character needs a non-empty path, so wallpaper_dir must not be
            // empty. The slash lets a file name be appended directly.
            if (path.back() != '/')
                path += '/';
            // A folder that does not fit the record keeps the earlier one.
            if (path.size() < sizeof ss->screen_path)
                g_strlcpy(ss->screen_path, path.c_str(), sizeof ss->screen_path);
        }
    }
}

std::string watcher_last_nonempty_line(const std::string &content)
{
    std::string last;
    for (const std::string &line : split_lines(content, std::string::npos)) {
        std::string l = line;
        // The carriage return goes first, so a line holding nothing else counts as empty and does
        // not replace the last real one.
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (!l.empty())
            last = l;
    }
    return last;
}

int watcher_cropping_percent(const std::string &percent_text)
{
    // strtol sets errno only on failure, so an old ERANGE would otherwise be mistaken for one of
    // this call.
    errno = 0;
    long v = strtol(percent_text.c_str(), nullptr, 10);
    // A value out of range means no overscan rather than the nearest limit. Text without digits
    // reads as 0 as well.
    if (errno == ERANGE || v < 0 || v > WATCHER_CROPPING_MAX_PERCENT)
        return 0;
    return (int)v;
}

float watcher_cropping_fraction(const std::string &percent_text)
{
    return (float)watcher_cropping_percent(percent_text) / 100.0f;
}

int watcher_parse_vmhost(const std::string &content)
{
    static const char prefix[] = "hidding_";
    int value = 0;
    for (const std::string &line : split_lines(content, std::string::npos)) {
        if (line.compare(0, sizeof prefix - 1, prefix) != 0)
            continue;
        std::vector<std::string> words = split_words(line);
        // The first word must be exactly "hidding_task", followed by a separate sign and value:
        // "hidding_task = 1" gives 1, while "hidding_task=1" is skipped.
        if (words.empty() || words[0].substr(sizeof prefix - 1) != "task")
            continue;
        // The last matching line decides, and one with fewer than three words sets the result back
        // to 0.
        value = words.size() >= 3 ? atoi(words[2].c_str()) : 0;
    }
    return value;
}

// ------------------------------------------------------------ placement
WatcherPlacement watcher_placement(int screen_w, int screen_h, float cropping,
                                   const std::string &last_name, const std::string &last_exec)
{
    const int W = std::max(screen_w, (int)KV_MIN_SCREEN_W);
    const int H = std::max(screen_h, (int)KV_MIN_SCREEN_H);
    // For 1920 x 1080 and 0.05f this gives x 96, y 54, w 1727, h 971. The size uses the same
    // formula as launch_app_size, so a placed window matches the size put into its command line.
    auto place = [W, H](float c) {
        WatcherPlacement p;
        p.x = (int)((float)W * c);
        p.y = (int)((float)H * c);
        p.w = (int)((1.0 - 2.0 * (double)c) * W);
        p.h = (int)((1.0 - 2.0 * (double)c) * H);
        return p;
    };
    WatcherPlacement p = place(cropping);
    if (last_name == "YouTube")
        p = place(0.0f);
    // As in launch_app_size this comes after the YouTube case and overrides it, so both have to
    // change together.
    if (has_chrom(last_exec) && cropping < WATCHER_BROWSER_MIN_CROPPING &&
        W > WATCHER_WIDE_SCREEN_W)
        p = place(WATCHER_BROWSER_MIN_CROPPING);
    return p;
}

// ------------------------------------------------------------ idle counters
void watcher_count_idle(KvLauncherState &st, bool launcher_in_front)
{
    const int screen_type = st.screensaver.screen_type, screen_time = st.screensaver.screen_time;
    // Idle time counts only while the launcher is in front and a screensaver is chosen; otherwise
    // it restarts at 0.
    st.screensaver_idle =
        screen_type == SCREENSAVER_NONE || !launcher_in_front ? 0 : st.screensaver_idle + 1;
    st.hidding_app_idle = !st.hidding_app || !launcher_in_front ? 0 : st.hidding_app_idle + 1;
    st.hidding_volume_idle++;
    // Set back relative to screen_time and not to 0, because a count below screen_time makes
    // watcher_tick take the screensaver down.
    if (st.screensaver_idle > WATCHER_COUNTER_MAX)
        st.screensaver_idle = screen_time + WATCHER_SCREENSAVER_SETBACK;
    if (st.hidding_app_idle > WATCHER_COUNTER_MAX)
        st.hidding_app_idle = WATCHER_APP_IDLE_SETBACK;
    // Restarting this count at 0 would let it reach WATCHER_VOLUME_HIDE_TICKS again and run the
    // closing of the volume bar without a new request.
    if (st.hidding_volume_idle > WATCHER_COUNTER_MAX)
        st.hidding_volume_idle = WATCHER_VOLUME_IDLE_SETBACK;
}

// ------------------------------------------------------------ the tick
void watcher_detect_top(KvLauncherState &ls, WatcherEnv &env)
{
    WatcherState &st = ls.watcher;
    std::string name;
    int pid = 0;
    env.find_top(&name, &pid);

    // An unknown window ends the tick's detection here, so the idle counters stand still and the
    // last known window stays recorded.
    if (name == WATCHER_UNKNOWN_NAME) {
        printf("Top window is \"unknow\" (%d)\n", pid);
        // The comparison uses the count before the increment, and once over the limit each further
        // unknown tick asks for a reload again.
        if (st.unknow_timeout++ > WATCHER_UNKNOWN_LIMIT) {
            printf("Over 30s get \"unknow\" window to reload kvlumbra\n");
            env.reload();
        }
        return;
    }

    const bool launcher = name == WATCHER_LAUNCHER_NAME;
    // Without a pending start the wait begins anew, so check_time measures only the current
    // launch.
    if (!ls.on_click_start_flag)
        st.check_time = 0;
    if (ls.on_click_start_flag && launcher) {
        // The short circuit asks for running apps only after the limit. While one is running the
        // count keeps growing and the question is repeated on the following ticks, so a slow app
        // keeps its black cover.
        if (st.check_time++ > WATCHER_PENDING_LIMIT && !env.app_running()) {
            if (env.youtube_mode()) {
                env.end_youtube_mode();
                env.reload();
                return;
            }
            printf("finding now in kvlumbra over %d sec to hide black loading, check_time=%d\n",
                   WATCHER_PENDING_LIMIT, st.check_time / WATCHER_TICKS_PER_SECOND);
            env.hide_black_windows();
            st.check_time = 0;
            ls.on_click_start_flag = 0;
            env.pointer_right_edge();
        }
    }

    // Has to come before the return for an unchanged window, since the counters advance per tick
    // and not per window change.
    watcher_count_idle(ls, launcher);

    if (name == st.last_top_window)
        return;

    printf("Top window is %s (pid=%d)\n", name.c_str(), pid);
    const std::string last_name = env.last_name();
    // The two close flags are set when the app appears and acted on when the launcher is back in
    // front.
    if (has_chrom(name) && last_name == "YouTube") {
        if (env.youtube_mode()) {
            env.end_youtube_mode();
            st.close_youtube_flag = true;
        }
        env.pointer_top_right();
    } else if (name == WATCHER_VM_MANAGER) {
        st.close_vmhost_flag = true;
    }

    const std::string display = watcher_display_name(name, last_name);
    // The display name is written here, while notify_top at the end gets the raw window name.
    env.write_topwindow(display);
    if (watcher_display_hides_pointer(display))
        env.pointer_right_edge();

    // memory_run_app still tells whether the previously handled window was an app, so only the
    // first app window after the launcher is placed; later ones keep their position. It must be
    // updated after this test.
    if (!st.memory_run_app && !watcher_never_placed(name))
        env.place_window(name, !has_chrom(env.last_exec()));
    st.memory_run_app = !launcher;

    if (launcher) {
        env.hide_black_windows();
        ls.on_click_start_flag = 0;
        env.pointer_right_edge();
        // Leaving here also holds back the reload and the exit script below until no app is
        // running any more.
        if (env.app_running())
            return;  // seen and handled again on the following tick
        if (st.close_youtube_flag) {
            env.reload();
            return;
        }
        // The flag is cleared before the script and the reload, so one visit to the virtual
        // machine manager runs them once. A vmhost_hide of 1 passes "false", any other value
        // "true".
        if (st.close_vmhost_flag) {
            st.close_vmhost_flag = false;
            env.run_exit_script(env.vmhost_hide() == 1 ? "false" : "true");
            env.reload();
            return;
        }
    }

    env.notify_top(name, pid);
    // Stored last, so an early return above leaves the old name and the next tick handles the
    // change again.
    st.last_top_window = name.substr(0, WATCHER_NAME_MAX);
}

void watcher_tick(KvLauncherState &ls, WatcherEnv &env)
{
    WatcherState &st = ls.watcher;
    // Runs first because it advances the idle counters that the screensaver and volume steps below
    // compare.
    watcher_detect_top(ls, env);

    if (!st.info_once) {
        st.info_once = true;
        env.detect_list();
    }

    ls.hidding_app = 0;
    env.hide_app_strip();

    // The settings are read before the comparison, so a changed type or time applies within this
    // tick, though the count was advanced under the earlier settings.
    env.reread_screensaver();
    const int idle = ls.screensaver_idle;
    // Equality starts the screensaver once: with a screen_time of 600 ticks, 599 keeps it down,
    // 600 parks the pointer and shows it, and from 601 on nothing is done.
    if (ls.screensaver.screen_type == SCREENSAVER_NONE || idle < ls.screensaver.screen_time) {
        env.show_screensaver(false);
    } else if (idle == ls.screensaver.screen_time) {
        env.park_pointer();
        env.show_screensaver(true);
    }

    if (env.take_volume_request()) {
        // The focus is read before the bar is shown. If it is empty or already on a volume item,
        // the name remembered earlier is kept.
        const std::string focused = env.focused_name();
        if (watcher_remember_focus(focused))
            g_strlcpy(ls.memory_force, focused.c_str(), sizeof ls.memory_force);
        env.show_volume_bar();
    }

    // Equality, not a threshold, so the bar is closed once per count and not on each later tick.
    if (ls.hidding_volume_idle == WATCHER_VOLUME_HIDE_TICKS) {
        // Has to be read before the bar is hidden, or it could no longer tell whether one was up.
        const bool bar_open = env.volume_bar_visible();
        env.hide_volume_bar();
        // The focus goes back only from a volume bar that was up: the count
        // also passes 3 once after start, when the focus is on the home
        // screen and must stay there.
        if (bar_open || watcher_is_volume_item(env.focused_name()))
            env.focus(ls.memory_force[0] ? ls.memory_force : nullptr);
        // Cleared even when the focus was not moved, so a stale name cannot be used at the next
        // closing; an empty name is passed to focus as null.
        ls.memory_force[0] = '\0';
    }
}
