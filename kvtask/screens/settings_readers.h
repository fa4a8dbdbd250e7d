// Readers of the settings in force: each page of the settings panel runs
// the program that owns its values with a "get" act, reads the JSON reply
// and puts the values into the page's rows.  Switches are set at once,
// reply-filled lists at once, and the current item of a choice box 100 or
// 200 ms later through a one-shot selection timer.
//
// The programs are run without a shell and waited for at most
// READERS_WAIT_MS.  The reading of a reply is plain code (readers_* below)
// so its rules can be checked without a screen: values are taken in their
// JSON text form ("true" and true, "1" and 1 read alike), a missing member
// leaves its row unchanged, and a reply line that is not JSON stops the
// reading with the values of earlier lines kept.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kvtask/state/kvtask.h"
#include "kvtask/base/window_system.h"

struct json_object;

#define READERS_GENERAL_CGI     KV_WEBMAN_DIR "/general.cgi"
#define READERS_AUDIO_CGI       KV_WEBMAN_DIR "/audio.cgi"
#define READERS_SCREENMODE_CGI  KV_WEBMAN_DIR "/screenmode.cgi"
#define READERS_CROPPING_CGI    KV_WEBMAN_DIR "/cropping.cgi"
#define READERS_SCREENSAVER_CGI KV_WEBMAN_DIR "/screensaver.cgi"
#define READERS_LANGUAGE_CGI    KV_WEBMAN_DIR "/language.cgi"
#define READERS_VMHOST_CGI      KV_WEBMAN_DIR "/vmhost.cgi"
// Whole output of `screenmode.cgi --act get_list`, refreshed in the background.
#define READERS_RES_CACHE       KV_APP_CONF "/res_tmp"

enum {
    READERS_WAIT_MS = 15000,       // a reading program is given this long
    READERS_SELECT_MS = 100,       // most current items are selected this much later
    READERS_SELECT_WAIT_MS = 200,  // ... combo_wait's
    READERS_SECONDS_PER_MINUTE = 60,
    READERS_WAIT_MAX_SECONDS = 659,  // beyond this combo_wait has no item
    READERS_SCREENSAVER_TYPES = 5,
};

// ------------------------------------------------------------ reading replies
// Calls each() with every reply line that holds a '{', parsed from the
// first '{' on, in order.  Returns 1 when the whole output was read, 0 when
// a line did not parse (lines after it are not read).
int readers_each_object(const std::string &output, const std::function<void(json_object *)> &each);
// A member in its JSON text form; false when it is absent (or null).
bool readers_text(json_object *obj, const char *key, std::string *value);

// The general page: switch id and its state (on = shown) for each element
// of "hidding_items" with a known name and a "hidding" value.
void readers_general_switches(json_object *root, std::vector<std::pair<std::string, bool>> *set);

// A list filled from a reply, with the index to select in it (-1: none).
struct ReaderList {
    bool filled = false;  // the reply gave items: they replace the box's list
    std::vector<std::string> items;
    int selected = -1;
};
// "startup_items"/"setting_app" (defaultapp) and "audio device"/"output
// device" (audio): each element's "name" is an item; the last element
// equal to the current value is selected, the first item when none is.
void readers_named_list(json_object *root, const char *array_key, const char *current_key,
                        ReaderList *list);
// The display modes: "items" elements' "res" ("auto" shown as auto_text),
// the last one "enabled" selected; a reply without success gives the
// single item none_text.
void readers_resolution(json_object *root, const std::string &auto_text,
                        const std::string &none_text, ReaderList *list);
// combo_crop index from "cropping"; -1 when absent.
int readers_cropping_index(json_object *root);
// combo_ssaver index from "type" and combo_wait index from "time"; -1 when
// absent or without an item.
void readers_screensaver_indexes(json_object *root, int *type_index, int *wait_index);
// combo_wait index for a time in seconds (-1 when the list has none).
int readers_wait_index(long seconds);
// combo_lang and combo_input indexes from "display" and "input" (codes
// compared ignoring case; unknown codes give "en-US" and "us"); -1 when a
// member is absent.
void readers_location_indexes(json_object *root, GArray *languages, GArray *inputs, int *lang_index,
                              int *input_index);
// chk_vmhost state from the "task" element of "hidding_items": 1 on, 0 off,
// -1 when the reply does not tell.
int readers_vmhost_state(json_object *root);

// ------------------------------------------------------------ the readers
// Each returns 1 when the reply was read and 0 when the program could not
// be run or its reply did not parse.
int general_cgi(const char *item, KvWidget *combo_app);
int audio_cgi(KvWidget *combo_audio);
int resolution_cgi(KvWidget *combo_res);
int cropping_cgi(KvWidget *combo_crop);
int screensaver_cgi(KvWidget *combo_ssaver, KvWidget *combo_wait);
int location_cgi(KvWidget *combo_lang, KvWidget *combo_input);
int vmhost_cgi(KvWidget *chk_vmhost, KvWidget *combo_vmName);

// One-shot selection timers; data is a ComboSelect.  FALSE.
gboolean combo_select(gpointer data);
gboolean vm_combo_select(gpointer data);
