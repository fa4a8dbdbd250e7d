// Start-up of the launcher: command line, language and keyboard layout,
// audio device, picture copies, the flag files and the start-up order that
// main() follows (see main.cpp).
#pragma once

#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"

#define STARTUP_LANGUAGE_FILE     KV_APP_CONF "/language"
#define STARTUP_NAS_CONF          "/etc/nas.conf"
#define STARTUP_LOCALE_STORE      KV_APP_CONF "/locale/"
#define STARTUP_LOCALE_DIR        KV_SERVER_DIR "/kvtask/locale"
#define STARTUP_CATALOGUE         STARTUP_LOCALE_DIR "/en/LC_MESSAGES/lang.mo"
#define STARTUP_TEXT_DOMAIN       "lang"
#define STARTUP_AUDIO_FILE        KV_APP_CONF "/audio"
#define STARTUP_PICTURE_DIR       KV_SERVER_DIR "/kvtask/"
#define STARTUP_IMAGE_BIG_DIR     KV_SERVER_DIR "/image_big/"
#define STARTUP_WALLPAPER_SRC_DIR KV_SERVER_DIR "/image_wallpaper/"
#define STARTUP_WALLPAPER_DIR     KV_APP_CONF "/wallpaper/"
#define STARTUP_RES_CACHE         KV_APP_CONF "/res_tmp"
#define STARTUP_READY_FLAG        KV_FLAG_READY
#define STARTUP_RELOAD_FLAG       KV_FLAG_RELOAD
#define STARTUP_YOUTUBE_FLAG      KV_FLAG_YOUTUBE
#define STARTUP_DEBUG_FLAG        KV_FLAG_KVTASK_DEBUG
#define STARTUP_TRACE_FLAG        KV_FLAG_KVTASK_TRACE

#define STARTUP_DEFAULT_LANGUAGE "en-US"
#define STARTUP_DEFAULT_LAYOUT   "us"
#define STARTUP_DEFAULT_AUDIO    "HDMI"

enum {
    STARTUP_LINE_BYTES = 128,         // language and nas.conf lines: up to 127 characters
    STARTUP_SOUND_WAIT_MS = 5000,     // the start-up sound player is given this long
    STARTUP_COMMAND_WAIT_MS = 30000,  // copies, setxkbmap, audio.cgi
    STARTUP_APP_DELAY_MS = 2000,      // SIGTERM to ourselves after start-up
    STARTUP_YOUTUBE_DELAY_MS = 1000,  // SIGHUP to ourselves in YouTube mode
};

// ------------------------------------------------------------ command line
enum StartupMode { STARTUP_RUN, STARTUP_QUERY, STARTUP_USAGE };
struct StartupCmdline {
    StartupMode mode;
    std::string command;  // query mode: "task_number", "task_list", ...
};
// No argument: run; "-t <word>" with a known word: query; anything else: usage.
StartupCmdline startup_parse_cmdline(int argc, char **argv);
// The usage text for program name prog.
std::string startup_usage(const char *prog);

// ------------------------------------------------------------ language
struct StartupLanguage {
    std::string display;  // display-language code
    std::string layout;   // keyboard layout ("" = keep the current one)
};
// True for a code made only of letters, digits, '-' and '_' (and not empty).
bool startup_language_code_valid(const std::string &code);
// From app_conf/language when it can be read, else /etc/nas.conf.
StartupLanguage startup_read_language(const char *language_file, const char *nas_conf);
// Installs the catalogue of the display language and sets the keyboard
// layout; prints "Kvlumbra: display lang = ..., keyboard layout = ...".
void change_kvlumbra_language(void);
// Binds the text domain "lang" to the launcher's locale folder.
void startup_bind_text_domain(void);

// ------------------------------------------------------------ audio
// The last non-empty line of the audio file; creates it holding "HDMI" when
// it is missing.
std::string startup_read_audio_device(const char *audio_file);
// Reads the device and runs audio.cgi --act set --dev <device>.
void apply_audio_device(void);

// ------------------------------------------------------------ pictures
void copy_orinigal_pic(void);
void check_background(void);
// Entries of a folder (without "." and ".."), each with the folder
// prepended, in alphabetical order.
std::vector<std::string> startup_folder_entries(const std::string &dir);

// ------------------------------------------------------------ flag files
bool startup_file_exists(const char *path);
bool startup_touch(const char *path);

// ------------------------------------------------------------ all windows
// Loads kvtask.glade, builds every window and the widget sets, shows the
// home screen.  `tiles` is the visible list the description was generated
// from; the tile widgets are made from the same list.  FALSE when the
// description cannot be loaded (the launcher must then end).
gboolean kvtask_layout(KvTask *task, KvTileColumns &tiles);

// ------------------------------------------------------------ the screens' actions
// Fills the table of the controllers' callbacks the screens use.
void startup_fill_actions(KvScreenActions *actions);

// ------------------------------------------------------------ the two modes
// Query mode: prints the answer to a -t word; returns the exit status.
int startup_run_query(const std::string &command);
// The launcher: the whole start-up, then the GTK main loop; exit status.
int startup_run_launcher(int argc, char **argv);
