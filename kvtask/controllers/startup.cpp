// Start-up of the launcher (see startup.h); main.cpp calls
// startup_run_launcher() or startup_run_query().
#include "common/kvstr.h"
#include "kvtask/controllers/startup.h"
#include "common/proc.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtk/gtk.h>

#include "common/atomic_file.h"
#include "common/debug.h"
#include "common/file_copy.h"
#include "common/gear_fgets.h"
#include "kvtask/controllers/input.h"
#include "kvtask/service/kvwm_client.h"
#include "kvtask/base/kvxml.h"
#include "kvtask/controllers/launch.h"
#include "kvtask/screens/layout.h"
#include "kvtask/screens/layout_windows.h"
#include "kvtask/service/outside_settings.h"
#include "kvtask/base/picture_cache.h"
#include "kvtask/base/picture_rescale.h"
#include "kvtask/controllers/power.h"
#include "kvtask/screens/screensaver.h"
#include "kvtask/controllers/settings_apply.h"
#include "kvtask/screens/settings_panel.h"
#include "kvtask/controllers/signals.h"
#include "kvtask/controllers/watcher.h"

// Brings the launcher up in a fixed order, or answers one "-t" query and ends. Both modes work on
// the shared g_task, which has to exist before the tile counts, the signal work and the windows
// use it. In launcher mode pictures are copied first, then the tile list is fetched, an interface
// description is generated from that list and loaded, and timers and flag files are set up before
// gtk_main() takes over. The language functions stand apart from both modes:
// change_kvlumbra_language() installs the catalogue at the path that startup_bind_text_domain()
// makes gettext search.
enum { STARTUP_TICK_MS = 500 };
// Allocations from this size on get pages of their own (returned on free).
static const int STARTUP_MMAP_THRESHOLD_BYTES = 128 * 1024;

#define STARTUP_SCREENMODE_CGI KV_WEBMAN_DIR "/screenmode.cgi"
#define STARTUP_SOUND_FILE     "xxx.mp3"

// ------------------------------------------------------------ command line
struct QueryWord {
    // Compared whole and case-sensitively with what follows "-t".
    const char *word;
    // The name handed on to kvtask_command() in query mode.
    const char *command;
};
// A new query needs a row here and its word in the text of startup_usage(), which is written out
// by hand.
static const QueryWord k_query_words[] = {
    {"number", "task_number"},
    {"list", "task_list"},
    {"in_number", "task_invisible_number"},
    {"in_list", "task_invisible_list"},
};

// Takes the word either as its own argument or glued to the option: {"kvtask", "-t", "list"} and
// {"kvtask", "-tlist"} both give STARTUP_QUERY with "task_list". A bare "-t", an unknown word or
// an extra argument falls through to usage.
StartupCmdline startup_parse_cmdline(int argc, char **argv)
{
    // Starting from usage lets each early return below mean "refused" without setting anything.
    StartupCmdline c{STARTUP_USAGE, ""};
    if (argc <= 1) {
        c.mode = STARTUP_RUN;
        return c;
    }
    // Points into argv and is never copied; it stays null when neither form of "-t" fits.
    const char *word = nullptr;
    if (strcmp(argv[1], "-t") == 0 && argc == 3)
        word = argv[2];
    else if (strncmp(argv[1], "-t", 2) == 0 && argv[1][2] != '\0' && argc == 2)
        word = argv[1] + 2;
    if (!word)
        return c;
    for (const QueryWord &q : k_query_words) {
        if (strcmp(word, q.word) == 0) {
            c.mode = STARTUP_QUERY;
            c.command = q.command;
        }
    }
    return c;
}

std::string startup_usage(const char *prog)
{
    return std::string("Usage: ") + (prog ? prog : "kvtask") +
           " [-t \"number\"|\"list\"|\"in_number\"|\"in_list\" ]\n";
}

// ------------------------------------------------------------ helpers
// Runs argv without a shell, stdin, stdout and stderr on /dev/null, and
// waits at most timeout_ms (then kills it).  Exit status or -1.
static int run_quiet(const std::vector<std::string> &args, int timeout_ms)
{
    return kv_run_argv(args, nullptr, timeout_ms, true);
}

bool startup_file_exists(const char *path)
{
    // Follows symbolic links, so a link whose target is gone counts as missing.
    return access(path, F_OK) == 0;
}

bool startup_touch(const char *path)
{
    // Without O_TRUNC a file that already exists keeps its content; only a missing one is created,
    // empty. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// ------------------------------------------------------------ language
bool startup_language_code_valid(const std::string &code)
{
    // The empty code needs its own test, since the loop below would accept it.
    if (code.empty())
        return false;
    // Explicit ASCII ranges give the same answer in each locale, unlike isalnum(). "en-US" and
    // "zh_TW" pass; "../x" fails at its first character, so a code can't leave the catalogue
    // folder.
    for (char ch : code) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The first file wins as a whole: once language_file opens, nas_conf is not consulted, and
// whatever is missing gets its default. The fallback sets only the display language and leaves
// layout empty, which change_kvlumbra_language() takes as "keep the current keyboard".
StartupLanguage startup_read_language(const char *language_file, const char *nas_conf)
{
    StartupLanguage lang;
    char buf[STARTUP_LINE_BYTES];
    FILE *fp = fopen(language_file, "r");
    if (fp) {
        // No early exit: when a key occurs twice, the later line replaces the earlier one.
        while (gear_fgets(buf, sizeof buf, fp, 1)) {
            if (strncmp(buf, "display_lang", 12) == 0)
                lang.display = kv_last_word(buf);
            else if (strncmp(buf, "input_lang", 10) == 0)
                lang.layout = kv_last_word(buf);
        }
        fclose(fp);
        if (lang.display.empty())
            lang.display = STARTUP_DEFAULT_LANGUAGE;
        if (lang.layout.empty())
            lang.layout = STARTUP_DEFAULT_LAYOUT;
        return lang;
    }
    lang.display = STARTUP_DEFAULT_LANGUAGE;
    fp = fopen(nas_conf, "r");
    if (fp) {
        // The spaces belong to the key: "Language = de-DE" yields "de-DE", the text after its 11
        // characters, while "Language=de-DE" is not matched.
        static const char key[] = "Language = ";
        while (gear_fgets(buf, sizeof buf, fp, 1)) {
            const char *at = strstr(buf, key);
            if (at)
                lang.display = at + strlen(key);
        }
        fclose(fp);
        // Covers both a file without the key and a key with nothing after it.
        if (lang.display.empty())
            lang.display = STARTUP_DEFAULT_LANGUAGE;
    }
    return lang;
}

void change_kvlumbra_language(void)
{
    StartupLanguage lang = startup_read_language(STARTUP_LANGUAGE_FILE, STARTUP_NAS_CONF);
    // The code becomes part of a file path: nothing but a plain code is taken.
    if (!startup_language_code_valid(lang.display)) {
        fprintf(stderr, "Kvlumbra: display lang refused, using %s\n", STARTUP_DEFAULT_LANGUAGE);
        lang.display = STARTUP_DEFAULT_LANGUAGE;
    }
    // For "de-DE" the source is de-DE.mo in the locale store, while the target name stays fixed.
    // Switching the language therefore replaces one file, and the gettext binding needs no change.
    std::string catalogue = std::string(STARTUP_LOCALE_STORE) + lang.display + ".mo";
    kv_copy_preserving(catalogue, STARTUP_CATALOGUE);
    // Without a stored layout the current one is kept.
    if (!lang.layout.empty())
        run_quiet({"setxkbmap", "-layout", lang.layout}, STARTUP_COMMAND_WAIT_MS);
    printf("Kvlumbra: display lang = %s, keyboard layout = %s\n", lang.display.c_str(),
           lang.layout.c_str());
}

void startup_bind_text_domain(void)
{
    // The catalogue in use always lies in the folder "en": messages must not
    // run in the "C" locale, which never translates.
    const char *messages = setlocale(LC_ALL, "");
    // setlocale() returns null when the environment names a locale that is not installed, and the
    // program then stays in its previous one.
    if (!messages || strcmp(setlocale(LC_MESSAGES, nullptr), "C") == 0 ||
        strcmp(setlocale(LC_MESSAGES, nullptr), "POSIX") == 0)
        setlocale(LC_ALL, "C.UTF-8");
    // Has to follow both LC_ALL calls, because each of them sets LC_NUMERIC as well.
    setlocale(LC_NUMERIC, "C");  // the interface description prints numbers with '.'
    // Only a locale named "en..." looks in the folder "en" by itself.
    if (strncmp(setlocale(LC_MESSAGES, nullptr), "en", 2) != 0)
        setenv("LANGUAGE", "en", 1);
    bindtextdomain(STARTUP_TEXT_DOMAIN, STARTUP_LOCALE_DIR);
    // GTK takes its text as UTF-8, whatever character set the locale uses.
    bind_textdomain_codeset(STARTUP_TEXT_DOMAIN, "UTF-8");
    textdomain(STARTUP_TEXT_DOMAIN);
}

// ------------------------------------------------------------ audio
std::string startup_read_audio_device(const char *audio_file)
{
    FILE *fp = fopen(audio_file, "r");
    // A missing file is created with the default, so the next start finds a file to read. A file
    // holding only blank lines is not replaced and gives an empty string.
    if (!fp) {
        kv_atomic_write(audio_file, std::string(STARTUP_DEFAULT_AUDIO) + "\n");
        return STARTUP_DEFAULT_AUDIO;
    }
    std::string device;
    char buf[STARTUP_LINE_BYTES];
    while (gear_fgets(buf, sizeof buf, fp, 1)) {
        if (buf[0] != '\0')
            device = buf;
    }
    fclose(fp);
    return device;
}

void apply_audio_device(void)
{
    std::string device = startup_read_audio_device(STARTUP_AUDIO_FILE);
    run_quiet(outside_audio_set_dev(device), OUTSIDE_WAIT_MS);
}

// ------------------------------------------------------------ pictures
std::vector<std::string> startup_folder_entries(const std::string &dir)
{
    std::vector<std::string> entries;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return entries;
    std::string prefix = dir;
    // Adds the separator only where it is missing, so "/a" and "/a/" both give "/a/x.png".
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;  // like the shell's '*'
        entries.push_back(prefix + e->d_name);
    }
    closedir(d);
    // readdir() promises no order. The comparison is by byte value, so "B.png" comes before
    // "a.png".
    std::sort(entries.begin(), entries.end());
    return entries;
}

void copy_orinigal_pic(void)
{
    // cp -a of every entry into the picture folder, done in-process; a copy
    // left by an earlier start (same size and time) stays as it is.
    for (const std::string &file : startup_folder_entries(STARTUP_IMAGE_BIG_DIR))
        kv_copy_preserving_if_changed(file, STARTUP_PICTURE_DIR);
}

void check_background(void)
{
    std::vector<std::string> files = startup_folder_entries(STARTUP_WALLPAPER_SRC_DIR);
    // With no sources cp would receive the target folder alone and fail. The names are passed one
    // by one because no shell is there to expand a '*'.
    if (!files.empty()) {
        std::vector<std::string> argv{"/bin/cp", "-a"};
        argv.insert(argv.end(), files.begin(), files.end());
        argv.push_back(STARTUP_WALLPAPER_DIR);
        signals_spawn_background(argv);
    }
    kv_copy_preserving_if_changed(STARTUP_PICTURE_DIR "black.png",
                                  STARTUP_PICTURE_DIR "loading_bg.png");
    // Copied only when absent, so a background put there later survives the next start.
    if (!startup_file_exists(STARTUP_PICTURE_DIR "osd_background.png"))
        kv_copy_preserving(STARTUP_WALLPAPER_SRC_DIR "Korvane-01.jpg",
                           STARTUP_PICTURE_DIR "osd_background.png");
}

// ------------------------------------------------------------ all windows
gboolean kvtask_layout(KvTask *task, KvTileColumns &tiles)
{
    KV_TRACE();
    task->xml = kv_glade_load(LAYOUT_GLADE_FILE);
    // The description and the code are built together: without the main
    // window and its container there is no launcher to show.
    if (!task->xml || !layout_widget(task, "window_lumbra") || !layout_widget(task, "fixed1")) {
        // Loading can succeed and a required widget still be missing. The object is then released
        // and the pointer cleared, so the task keeps no reference to a freed description.
        if (task->xml)
            g_object_unref(task->xml);
        task->xml = nullptr;
        return FALSE;
    }
    glade_xml_signal_autoconnect(task->xml);
    layout_log_window_maps(task);

    // The table must be filled by startup_fill_actions() before this function runs; an empty entry
    // is skipped here.
    if (task->actions.read_cropping)
        task->actions.read_cropping();

    layout_init_loading_panel(task);
    layout_init_black_loading_panel(task);
    layout_init_black_panel(task);
    layout_init_poweroff_panel(task);
    layout_init_volume_panel(task);
    layout_init_settings_panel(task);
    layout_init_screensaver_panel(task);

    widgets_init(task, tiles);
    widgets_poweroff(task);
    widgets_volume(task);
    widgets_settings(task);

    layout_init_nav_panel(task);
    // Everything is in place: the starting focus arrives on the home screen.
    kvtask_focus_arrived(task);
    return TRUE;
}

// ------------------------------------------------------------ the screens' actions
void startup_fill_actions(KvScreenActions *a)
{
    // Plain function pointers are stored, so the table can be filled before a window exists.
    // startup_run_launcher() does so straight after creating the task.
    a->start = on_click_start;
    a->backward_forward = on_click_backward_forward;
    a->page = on_click_page;
    a->filter = on_click_filter;
    a->power_setting = on_click_powerSetting;
    a->volume_setting = on_click_volumeSetting;
    a->lumbra_setting = on_click_lumbraSetting;
    a->togglebutton = on_click_togglebutton;
    a->setting_cycle = on_click_setting_cycle;
    a->vm_mapping = do_vm_name_mapping_action;
    a->read_cropping = get_cropping_setting;
    a->move_cursor = kvtask_move_cursor;
}

// ------------------------------------------------------------ the two modes
int startup_run_query(const std::string &command)
{
    gtk_disable_setlocale();
    // The result is ignored on purpose: a query also works where no display can be opened.
    gtk_init_check(nullptr, nullptr);  // the answer needs only the bus
    g_task = kvtask_new();
    g_task->kvtask_invisible_num = get_kvtask_invisible_num();
    g_task->kvtask_num = get_kvtask_num();
    kvtask_command(g_task, command.c_str());
    return 0;
}

// Returns 1 when the display or the interface description is unavailable, otherwise 0 after the
// main loop ends. Setting the mmap threshold explicitly also stops glibc from raising it as large
// blocks are freed. A 1920 x 1080 picture at 4 bytes per pixel takes 8,294,400 bytes, far above
// the 131,072 limit, so it gets its own mapping.
int startup_run_launcher(int argc, char **argv)
{
    // Picture buffers (up to a full screen each) go back to the system when
    // freed instead of staying in the heap.
    mallopt(M_MMAP_THRESHOLD, STARTUP_MMAP_THRESHOLD_BYTES);
    // Has to precede gtk_init_check(), which would otherwise call setlocale(LC_ALL, "") and undo
    // an LC_NUMERIC of "C" chosen earlier.
    gtk_disable_setlocale();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "kvtask: cannot open the display\n");
        return 1;
    }
    g_task = kvtask_new();
    startup_fill_actions(&g_task->actions);

    GdkScreen *screen = gdk_screen_get_default();
    // A screen smaller than the minimum is treated as having the minimum size, separately for
    // width and height.
    g_task->config_w = std::max(gdk_screen_get_width(screen), (int)KV_MIN_SCREEN_W);
    g_task->config_h = std::max(gdk_screen_get_height(screen), (int)KV_MIN_SCREEN_H);
    printf("kvlumbra resolution = %d x %d\n", g_task->config_w, g_task->config_h);

    resize_kvlumbra_pic();
    copy_orinigal_pic();
    check_background();
    // Needs g_task in place, since signal_handler() treats SIGINT differently without it. Signals
    // arriving from here on wait in the pipe until gtk_main() runs.
    signals_install();

    g_task->kvtask_invisible_num = get_kvtask_invisible_num();
    g_task->kvtask_num = get_kvtask_num();
    g_task->kvtask_first_order = get_kvtask_first_order();
    // Sized from the count just fetched. The same object feeds generate_glade() and
    // kvtask_layout(), so a tile's index means the same tile in the description and in the
    // widgets.
    KvTileColumns tiles(g_task->kvtask_num);
    get_kvtask_list(tiles.order(), tiles.name(), tiles.icon(), tiles.envi(), tiles.exec(),
                    tiles.desc(), tiles.ctrl(), tiles.exit(), tiles.sort());

    kv_picture_cache_for_glade();
    // Must come before kvtask_layout(), which loads the file written here.
    generate_glade((char *)LAYOUT_GLADE_FILE, tiles.count(), tiles.name(), tiles.icon());
    if (!kvtask_layout(g_task, tiles)) {
        fprintf(stderr, "kvtask: cannot load the interface description %s\n", LAYOUT_GLADE_FILE);
        return 1;
    }
    kvtask_event_init(g_task);

    kv_debug_init(STARTUP_DEBUG_FLAG, STARTUP_TRACE_FLAG);
    apply_audio_device();
    // Blocks start-up until the player ends or its 5 seconds are over; the main loop is not
    // running yet.
    run_quiet({"ffplay", "-f", "alsa", STARTUP_SOUND_FILE}, STARTUP_SOUND_WAIT_MS);
    get_volume_setting();
    apply_volume_cgi(g_task->state.volume_value);

    // Timers added from here on can't fire before gtk_main(), however short their delay.
    g_timeout_add(STARTUP_TICK_MS, info_register_service, nullptr);
    kvtask_move_cursor(g_task->config_w, 0);
    killall_windowlist();
    // Set only after the windows are built and the full-screen apps have been sent SIGKILL.
    startup_touch(STARTUP_READY_FLAG);

    if (startup_file_exists(STARTUP_YOUTUBE_FLAG)) {
        // Written before the timer is armed, because the SIGHUP sent by run_app() makes
        // serve_start_request() read this file and look for a tile named "YouTube".
        kv_atomic_write(KV_APP_CONF "/runapp", "YouTube\n");
        g_timeout_add(STARTUP_YOUTUBE_DELAY_MS, run_app, nullptr);
    } else if (!startup_file_exists(STARTUP_RELOAD_FLAG)) {
        // Skipped after a reload, so the start-up apps are not launched a second time.
        g_timeout_add(STARTUP_APP_DELAY_MS, startup_app, nullptr);
    }
    // Removed whichever branch ran, so one reload flag suppresses the start-up apps for one start
    // only.
    unlink(STARTUP_RELOAD_FLAG);

    signals_spawn_background({STARTUP_SCREENMODE_CGI, "--act", "get_list"}, STARTUP_RES_CACHE);
    // What start-up freed (descriptions, parsed lists, source pictures)
    // leaves the process.
    malloc_trim(0);

    gtk_main();
    return 0;
}
