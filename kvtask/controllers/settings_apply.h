// What the settings window's buttons do: "setting_return" closes it and
// "setting_apply" applies the choices of the current page by running the
// settings programs with --act command lines (the launcher's pages
// screenmode, screensaver, cropping and vmhost, and the outside general,
// audio and language programs), plus VirtualBox actions on the virtual
// machines.  Also maps a machine's state onto the VM page's two choice
// lists, and shows the short confirmation message.
//
// Every command is an argv run without a shell: values from the choice
// lists go in as single arguments and no command line is cut.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/window_system.h"

#define SETTINGS_SCREENMODE_CGI  KV_WEBMAN_DIR "/screenmode.cgi"
#define SETTINGS_SCREENSAVER_CGI KV_WEBMAN_DIR "/screensaver.cgi"
#define SETTINGS_CROPPING_CGI    KV_WEBMAN_DIR "/cropping.cgi"
#define SETTINGS_VMHOST_CGI      KV_WEBMAN_DIR "/vmhost.cgi"
#define SETTINGS_VBOXMANAGE      KV_PATH_VBOXMANAGE
#define SETTINGS_OK_LABEL        "label_ok_msg_label_str"

enum {
    SETTINGS_OK_MSG_MS = 2000,   // the confirmation message stays this long
    SETTINGS_OK_MSG_RISE = 270,  // ... this far above the bottom (1080 design)
    SETTINGS_DESIGN_H = 1080,
    SETTINGS_WAIT_MS = 30000,    // a waited-for program is given this long
    SETTINGS_VM_STATE_MAX = 15,  // characters of a VM state word
    SETTINGS_SECONDS_PER_MINUTE = 60,
};

// How the settings apply runs its programs.  `run` waits for one (at most
// wait_ms), storing its output in *out when out is given, and returns
// kv_run_argv's result; `spawn` starts one in the background and returns
// its pid.  The launcher uses kv_run_argv and signals_spawn_background; a
// test puts a recorder in their place to see every command as it is asked
// for.
struct SettingsRunner {
    std::function<int(const std::vector<std::string> &argv, std::string *out, int wait_ms)> run;
    std::function<pid_t(const std::vector<std::string> &argv)> spawn;
};
// Replaces the runner; a member left empty means the launcher's own.
void settings_apply_set_runner(SettingsRunner runner);

// Items of combo_vmSt and combo_vmAct.
enum { VM_STATE_ON = 0, VM_STATE_OFF, VM_STATE_PAUSE, VM_STATE_SAVE, VM_STATE_UNKNOWN };
enum {
    VM_ACT_POWER_ON = 0,
    VM_ACT_POWER_OFF,
    VM_ACT_PAUSE,
    VM_ACT_SAVE,
    VM_ACT_RESTART,
    VM_ACT_RESUME,
    VM_ACT_COUNT,
};

// ------------------------------------------------------------ plain logic
// The hidden-items list of the general page.  state(id) of a check item:
// -1 when it does not exist, 0 unchecked (hidden), 1 checked (shown).
// Unchecked items give their words, comma-separated; "none" when none.
std::string settings_hidden_list(const std::function<int(const char *id)> &state);
// VBoxManage argv for an action (VM_ACT_*) on a machine; empty for another
// index.
std::vector<std::string> settings_vm_action_argv(int action, const std::string &vm);
// VBoxManage argv asking for a machine's information.
std::vector<std::string> settings_vm_info_argv(const std::string &vm);
// The state word of a showvminfo output: the second word of the last line
// that holds "State" and does not begin with '|' or '\' (at most 15
// characters; "" when none).
std::string settings_vm_state_word(const std::string &output);
// combo_vmSt and combo_vmAct indexes for a state query.
void settings_vm_mapping(bool query_ok, const std::string &word, int *state_index,
                         int *action_index);
// The word vmhost.cgi gets: "none" shows the VM tiles, "task" hides them.
const char *settings_vmhost_word(bool checked);
// The VM tiles' visibility changes: the stored hidden flag (1 hidden, 0
// shown) equals the check item's status.
bool settings_vmhost_changes(int stored_hide, bool checked);
// The --res value of a resolution choice; false for the "None" choice
// (nothing is sent).
bool settings_resolution_value(const std::string &choice, const std::string &auto_text,
                               const std::string &none_text, std::string *value);
// Seconds for a combo_wait item ("5" -> 300).
int settings_wait_seconds(const std::string &item);
std::vector<std::string> settings_screenmode_argv(const std::string &res);
std::vector<std::string> settings_cropping_argv(int percent);
std::vector<std::string> settings_screensaver_argv(int type, int seconds);
std::vector<std::string> settings_vmhost_argv(const std::string &word);
// The confirmation message's position on a w x h layout.
void settings_ok_msg_position(int w, int h, int *x, int *y);

// ------------------------------------------------------------ launcher glue
// OnClickCallback of the eight page items, "setting_return" and
// "setting_apply".
void on_click_lumbraSetting(KvWidget *self, int key, gpointer p);
// Each applies one page and returns 1.
int apply_general_cgi(char *item);
int apply_audio_cgi(void);
int apply_resolution_cgi(void);
int apply_cropping_cgi(void);
int apply_screensaver_cgi(void);
int apply_location_cgi(void);
int apply_vmhost_cgi(void);
void show_ok_msg(void);
gboolean hide_ok_msg(gpointer data);
// The state word of a machine (status: 16 bytes); FALSE when VBoxManage
// could not be run.
gboolean get_vm_name_status(char *name, char *status);
// Selects combo_vmSt and combo_vmAct from the machine's state.
void do_vm_name_mapping_action(char *name);
