// Item lists of the settings panel's eleven choice boxes.  Eight are filled
// once when their box is made; combo_res, combo_audio and combo_app are
// filled by the readers (settings_readers.h) each time their page is built.
// The language and keyboard boxes keep parallel arrays of codes in the
// launcher's state (language, input): item k stands for code k.  Everywhere else an item's position
// is its value.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "kvtask/base/window_system.h"

// The VirtualBox tool whose machine list fills combo_vmName.
#define LISTS_VBOXMANAGE KV_PATH_VBOXMANAGE

enum {
    LISTS_LANG_COUNT = 17,
    LISTS_INPUT_COUNT = 91,
    LISTS_LANG_DEFAULT = 4,    // "en-US"
    LISTS_INPUT_DEFAULT = 26,  // "us"
    LISTS_CROP_COUNT = 4,      // None, 1 %, 2 %, 3 %
    LISTS_WAIT_COUNT = 10,     // 1 to 10 minutes
    LISTS_VM_LIST_WAIT_MS = 10000,
};

struct ListsCode {
    const char *text;  // item text (translated when shown)
    const char *code;
};

// The two code tables, in item order.
const std::vector<ListsCode> &lists_languages(void);
const std::vector<ListsCode> &lists_input_layouts(void);

// Index of the first code equal to value ignoring ASCII case; fallback
// when none is.
int lists_code_index(GArray *codes, const char *value, int fallback);
int lists_code_index(const std::vector<ListsCode> &table, const std::string &value, int fallback);

// Item texts of the fixed lists before translation.
std::vector<std::string> lists_crop_items(void);
std::vector<std::string> lists_screensaver_items(void);
std::vector<std::string> lists_wait_items(void);
std::vector<std::string> lists_vm_state_items(void);
std::vector<std::string> lists_vm_action_items(void);

// The machine names of `VBoxManage list vms` output: in each line the text
// from the first double quote to the end becomes the text between that
// quote and the last one; lines with fewer than two quotes stay as they
// are.  One item per line, in order.
std::vector<std::string> lists_vm_names(const std::string &output);

// Fill the list of the choice box named after them.  The language and
// keyboard boxes return their new code array (GArray of const char *).
GArray *combo_lang_item(KvWidget *w);
GArray *combo_input_item(KvWidget *w);
void combo_res_item(KvWidget *w);
void combo_crop_item(KvWidget *w);
void combo_audio_item(KvWidget *w);
void combo_app_item(KvWidget *w);
void combo_screensaver_item(KvWidget *w);
void combo_wait_item(KvWidget *w);
void combo_vmName_item(KvWidget *w);
void combo_vmSt_item(KvWidget *w);
void combo_vmAct_item(KvWidget *w);
