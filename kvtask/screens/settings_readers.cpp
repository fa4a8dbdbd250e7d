// Readers of the settings in force (see settings_readers.h).
#include "kvtask/screens/settings_readers.h"

#include <json-c/json.h>
#include <libintl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/debug.h"
#include "common/proc.h"
#include "kvtask/screens/settings_lists.h"
#include "kvtask/service/children.h"

// ------------------------------------------------------------ reading replies
int readers_each_object(const std::string &output, const std::function<void(json_object *)> &each)
{
    // Splits the output at newlines; the last line needs none. With "ok\n{"a":1}" the first pass
    // ends at 2 and has no brace, the second starts at 3 and runs to the end at 10, and start
    // becomes 11, which stops the loop. Empty output makes no call and still returns 1.
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        size_t brace = line.find('{');
        if (brace == std::string::npos)
            continue;
        json_object *root = json_tokener_parse(line.c_str() + brace);
        // Parsing can also yield a value that is no object; it is released here before giving up.
        // Calls already made for earlier lines are not undone.
        if (!root || !json_object_is_type(root, json_type_object)) {
            if (root)
                json_object_put(root);
            KV_DEBUG_STAMP("root parse failed.\n");
            return 0;
        }
        // The callback only borrows root, which is released right after, so it must copy whatever
        // it wants to keep.
        each(root);
        json_object_put(root);
    }
    return 1;
}

bool readers_text(json_object *obj, const char *key, std::string *value)
{
    json_object *v = nullptr;
    // On each false return the caller's value is left untouched, so callers test the result before
    // using it.
    if (!obj || !json_object_is_type(obj, json_type_object) ||
        !json_object_object_get_ex(obj, key, &v) || !v || json_object_is_type(v, json_type_null))
        return false;
    // The text belongs to the JSON object, hence the copy into the caller's string.
    const char *s = json_object_get_string(v);
    *value = s ? s : "";
    return true;
}

// The elements of an array member (none when it is absent or no array).
static std::vector<json_object *> elements(json_object *root, const char *key)
{
    // The pointers collected are borrowed from root and take no reference of their own: use them
    // only while root lives, and do not release them.
    std::vector<json_object *> out;
    json_object *arr = nullptr;
    if (!root || !json_object_object_get_ex(root, key, &arr) || !arr ||
        !json_object_is_type(arr, json_type_array))
        return out;
    size_t n = json_object_array_length(arr);
    for (size_t i = 0; i < n; ++i) {
        json_object *e = json_object_array_get_idx(arr, i);
        if (e && json_object_is_type(e, json_type_object))
            out.push_back(e);
    }
    return out;
}

// Leading decimal integer of a text, as atoi reads it.
static long leading_number(const std::string &text)
{
    // Text without a leading number gives 0, and "12px" gives 12. Callers therefore check the
    // range of the result themselves.
    return strtol(text.c_str(), nullptr, 10);
}

void readers_general_switches(json_object *root, std::vector<std::pair<std::string, bool>> *set)
{
    // Pairs the name used in the reply with the id of the switch that shows it. A name not in this
    // table adds nothing to the set.
    static const char *const names[][2] = {
        {"nqm", "chk_nqm"},         {"chrome", "chk_chrome"},   {"chromium", "chk_chromium"},
        {"netflix", "chk_netflix"}, {"youtube", "chk_youtube"}, {"ip", "chk_ip"},
        {"timer", "chk_timer"},     {"host", "chk_hostname"},   {"power", "chk_power"},
        {"app", "chk_hide_app"},
    };
    for (json_object *e : elements(root, "hidding_items")) {
        std::string name, hidding;
        if (!readers_text(e, "name", &name) || !readers_text(e, "hidding", &hidding))
            continue;
        // The reply tells what is hidden while the switch tells what is shown, so the value is
        // inverted: "1" gives off, any other text gives on. A name that occurs twice is added
        // twice, and the later entry wins when the caller applies the set in order.
        for (auto &n : names)
            if (name == n[0])
                set->push_back({n[1], hidding != "1"});
    }
}

void readers_named_list(json_object *root, const char *array_key, const char *current_key,
                        ReaderList *list)
{
    std::vector<std::string> items;
    for (json_object *e : elements(root, array_key)) {
        std::string name;
        if (readers_text(e, "name", &name))
            items.push_back(name);
    }
    // With no usable names the list stays unfilled, and apply_list then leaves the box as it was.
    if (items.empty())
        return;
    std::string current;
    bool has_current = readers_text(root, current_key, &current);
    list->filled = true;
    list->items = items;
    list->selected = 0;
    // The loop has no early exit, so among equal names the last wins. Items A, B, B with current B
    // select index 2; a current value not in the list keeps index 0.
    for (size_t i = 0; i < items.size(); ++i)
        if (has_current && items[i] == current)
            list->selected = (int)i;
}

void readers_resolution(json_object *root, const std::string &auto_text,
                        const std::string &none_text, ReaderList *list)
{
    std::string success;
    // The list counts as filled here, so the single text replaces any modes the box held before.
    if (!readers_text(root, "success", &success) || success != "true") {
        list->filled = true;
        list->items = {none_text};
        list->selected = 0;
        return;
    }
    std::vector<std::string> items;
    int selected = 0;
    for (json_object *e : elements(root, "items")) {
        std::string res, enabled;
        if (!readers_text(e, "res", &res))
            continue;
        items.push_back(res == "auto" ? auto_text : res);
        // The index is taken from the items kept so far, not from the position in the reply,
        // because elements without "res" are skipped. For an element without "res", then "auto",
        // then an enabled "1080p", the result is 1.
        if (readers_text(e, "enabled", &enabled) && enabled == "true")
            selected = (int)items.size() - 1;
    }
    if (items.empty())
        return;
    list->filled = true;
    list->items = items;
    list->selected = selected;
}

int readers_cropping_index(json_object *root)
{
    std::string v;
    if (!readers_text(root, "cropping", &v))
        return -1;
    // The number is used directly as the index in the list, so anything outside 0 to
    // LISTS_CROP_COUNT - 1 becomes -1 and nothing is selected.
    long n = leading_number(v);
    return n >= 0 && n < LISTS_CROP_COUNT ? (int)n : -1;
}

int readers_wait_index(long seconds)
{
    if (seconds < READERS_SECONDS_PER_MINUTE || seconds > READERS_WAIT_MAX_SECONDS)
        return -1;
    // Whole minutes count from index 0: 60 and 119 seconds give 0, 120 gives 1, and 659 gives 10 -
    // 1 = 9, the highest index. Below 60 the result would be -1 anyway.
    return (int)(seconds / READERS_SECONDS_PER_MINUTE - 1);
}

void readers_screensaver_indexes(json_object *root, int *type_index, int *wait_index)
{
    std::string v;
    *type_index = *wait_index = -1;
    // The two members are read independently, so a missing or out-of-range one leaves its own
    // index at -1 without affecting the other.
    if (readers_text(root, "type", &v)) {
        long t = leading_number(v);
        if (t >= 0 && t < READERS_SCREENSAVER_TYPES)
            *type_index = (int)t;
    }
    if (readers_text(root, "time", &v))
        *wait_index = readers_wait_index(leading_number(v));
}

void readers_location_indexes(json_object *root, GArray *languages, GArray *inputs, int *lang_index,
                              int *input_index)
{
    std::string v;
    *lang_index = *input_index = -1;
    // The default code applies only to a member that is present; an absent one keeps -1, which
    // later arms no timer.
    if (readers_text(root, "display", &v))
        *lang_index = lists_code_index(languages, v.c_str(), LISTS_LANG_DEFAULT);
    if (readers_text(root, "input", &v))
        *input_index = lists_code_index(inputs, v.c_str(), LISTS_INPUT_DEFAULT);
}

int readers_vmhost_state(json_object *root)
{
    int state = -1;
    // Elements other than "task", or without a "hidding" value, do not change the state; if
    // several qualify, the last decides. As with the general switches, "1" means hidden and so
    // gives 0.
    for (json_object *e : elements(root, "hidding_items")) {
        std::string name, hidding;
        if (readers_text(e, "name", &name) && name == "task" &&
            readers_text(e, "hidding", &hidding))
            state = hidding == "1" ? 0 : 1;
    }
    return state;
}

// ------------------------------------------------------------ glue
static const char *tr(const char *text)
{
    return dgettext("lang", text);
}

// Runs a reading act; false (with the message) when it could not start.
static bool run_reader(const char *program, const char *act, std::string *out)
{
    int status = kv_run_argv({program, "--act", act}, out, READERS_WAIT_MS);
    // A negative status alone is not a failure: if some output was collected, it is still passed
    // on for parsing.
    if (status < 0 && out->empty()) {
        printf("popen() error!\n");
        return false;
    }
    return true;
}

static bool is_combo(KvWidget *w)
{
    // Accepts a null widget or one without ui, so the readers can pass on a box that was not
    // found.
    return w && w->ui && w->ui->type == UI_COMBOXBOX;
}

// Fills the block and arms its timer.  The timer gets its own copy, so a
// later reader that refills the block cannot redirect a pending selection
// to another choice box.
static void arm_select(ComboSelect *block, KvWidget *w, int val, guint ms, GSourceFunc fn)
{
    // A negative index means there is nothing to select: no timer starts and the block keeps its
    // previous contents.
    if (!is_combo(w) || val < 0)
        return;
    if (block) {
        block->w = w;
        block->val = val;
    }
    ComboSelect *copy = g_new(ComboSelect, 1);
    copy->w = w;
    copy->val = val;
    // GLib calls g_free on the copy when the source is removed, which happens after the callback
    // returns FALSE. The callbacks must not free it themselves.
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fn, copy, g_free);
}

static void replace_items(KvWidget *w, const std::vector<std::string> &items)
{
    // Uses w->ui unchecked, so the caller must first have made sure that w is a choice box.
    KvComboBox &box = w->ui->combobox;
    // The array holds pointers to the strings, so they are freed before the size is set to 0 and
    // the pointers are lost.
    for (guint i = 0; box.array && i < box.array->len; ++i)
        g_string_free(g_array_index(box.array, GString *, i), TRUE);
    if (box.array)
        g_array_set_size(box.array, 0);
    // The old index would refer to an item that no longer exists; -1 marks no selection until the
    // timer sets one.
    box.index = -1;
    for (const std::string &it : items)
        kv_combobox_add_item(w, it.c_str());
}

// Applies the list read (its items and the index to select later).
static void apply_list(const ReaderList &list, KvWidget *w)
{
    if (!list.filled || !is_combo(w))
        return;
    // The items must be in place before the selection is armed, since the index counts in the new
    // list.
    replace_items(w, list.items);
    arm_select(g_task->state.combo_sel_struct, w, list.selected, READERS_SELECT_MS, combo_select);
}

static KvWidget *widget_named(const char *name)
{
    return g_task && g_task->ui.widgets ? (KvWidget *)g_hash_table_lookup(g_task->ui.widgets, name)
                                        : nullptr;
}

int general_cgi(const char *item, KvWidget *combo_app)
{
    KV_TRACE();
    std::string out;
    if (!run_reader(READERS_GENERAL_CGI, "get_general_info", &out))
        return 0;
    // A null item becomes an empty word that matches neither branch; the reply is still parsed,
    // and only the return value tells the outcome.
    const std::string word = item ? item : "";
    return readers_each_object(out, [&](json_object *root) {
        if (word == "general") {
            std::vector<std::pair<std::string, bool>> set;
            readers_general_switches(root, &set);
            // A switch whose widget is not registered is skipped, and the others are still set.
            for (auto &s : set)
                if (KvWidget *w = widget_named(s.first.c_str()))
                    kv_togglebutton_check(w, s.second ? TRUE : FALSE);
        } else if (word == "app") {
            ReaderList list;
            readers_named_list(root, "startup_items", "setting_app", &list);
            apply_list(list, combo_app);
        }
    });
}

int audio_cgi(KvWidget *combo_audio)
{
    KV_TRACE();
    std::string out;
    if (!run_reader(READERS_AUDIO_CGI, "get_list", &out))
        return 0;
    return readers_each_object(out, [&](json_object *root) {
        ReaderList list;
        readers_named_list(root, "audio device", "output device", &list);
        apply_list(list, combo_audio);
    });
}

int resolution_cgi(KvWidget *combo_res)
{
    KV_TRACE();
    std::string out;
    gchar *cached = nullptr;
    gsize len = 0;
    // A readable cache file spares the page the wait for the program. Without one, a background
    // run is started with the cache path, and the page also runs the program itself to get its
    // values now.
    if (g_file_get_contents(READERS_RES_CACHE, &cached, &len, nullptr)) {
        out.assign(cached, len);
        g_free(cached);
    } else {
        signals_spawn_background({READERS_SCREENMODE_CGI, "--act", "get_list"}, READERS_RES_CACHE);
        if (!run_reader(READERS_SCREENMODE_CGI, "get_list", &out))
            return 0;
    }
    const std::string auto_text = tr("auto"), none_text = tr("None");
    return readers_each_object(out, [&](json_object *root) {
        ReaderList list;
        readers_resolution(root, auto_text, none_text, &list);
        apply_list(list, combo_res);
    });
}

int cropping_cgi(KvWidget *combo_crop)
{
    KV_TRACE();
    std::string out;
    if (!run_reader(READERS_CROPPING_CGI, "get_cropping", &out))
        return 0;
    return readers_each_object(out, [&](json_object *root) {
        // Only the index comes from the reply; the items of this box are not replaced, so they
        // must already be there when the timer fires.
        arm_select(g_task->state.combo_sel_struct, combo_crop, readers_cropping_index(root),
                   READERS_SELECT_MS, combo_select);
    });
}

int screensaver_cgi(KvWidget *combo_ssaver, KvWidget *combo_wait)
{
    KV_TRACE();
    std::string out;
    if (!run_reader(READERS_SCREENSAVER_CGI, "get_setting", &out))
        return 0;
    return readers_each_object(out, [&](json_object *root) {
        int type, wait;
        readers_screensaver_indexes(root, &type, &wait);
        // Each box has its own state block, so arming the second does not overwrite the first.
        arm_select(g_task->state.combo_sel_struct, combo_ssaver, type, READERS_SELECT_MS,
                   combo_select);
        arm_select(g_task->state.combo_sel_struct2, combo_wait, wait, READERS_SELECT_WAIT_MS,
                   combo_select);
    });
}

int location_cgi(KvWidget *combo_lang, KvWidget *combo_input)
{
    KV_TRACE();
    // The boxes are looked up again by name.
    if (KvWidget *w = widget_named("combo_lang"))
        combo_lang = w;
    if (KvWidget *w = widget_named("combo_input"))
        combo_input = w;
    std::string out;
    if (!run_reader(READERS_LANGUAGE_CGI, "get_lang", &out))
        return 0;
    return readers_each_object(out, [&](json_object *root) {
        int lang, input;
        readers_location_indexes(root, g_task->state.language, g_task->state.input, &lang, &input);
        arm_select(g_task->state.combo_sel_struct, combo_lang, lang, READERS_SELECT_MS,
                   combo_select);
        arm_select(g_task->state.combo_sel_struct2, combo_input, input, READERS_SELECT_MS,
                   combo_select);
    });
}

int vmhost_cgi(KvWidget *chk_vmhost, KvWidget *combo_vmName)
{
    KV_TRACE();
    std::string out;
    if (!run_reader(READERS_VMHOST_CGI, "get_hidding", &out))
        return 0;
    int result = readers_each_object(out, [&](json_object *root) {
        int state = readers_vmhost_state(root);
        // A state of -1 leaves the switch as it is.
        if (state >= 0 && chk_vmhost)
            kv_togglebutton_check(chk_vmhost, state ? TRUE : FALSE);
    });
    // Armed once after the whole reply, not per line. It selects the first machine, and
    // vm_combo_select then hands that machine's name to vm_mapping.
    if (result && combo_vmName)
        arm_select(g_task->state.combo_sel_struct, combo_vmName, 0, READERS_SELECT_MS,
                   vm_combo_select);
    return result;
}

gboolean combo_select(gpointer data)
{
    ComboSelect *sel = (ComboSelect *)data;
    if (sel && is_combo(sel->w))
        kv_combobox_select(sel->w, sel->val);
    return FALSE;
}

gboolean vm_combo_select(gpointer data)
{
    // The selection comes first because the name is read from the box's index below. data stays
    // valid, as it is freed only after this function has returned.
    combo_select(data);
    ComboSelect *sel = (ComboSelect *)data;
    if (!sel || !is_combo(sel->w) || !sel->w->name ||
        strcmp(sel->w->name->str, "combo_vmName") != 0)
        return FALSE;
    // An empty list or no selection ends here, so vm_mapping is not called without a machine.
    KvComboBox &box = sel->w->ui->combobox;
    if (!box.array || box.index < 0 || box.index >= (int)box.array->len)
        return FALSE;
    // The callback receives a private copy that is valid only during the call, independent of the
    // strings in the box.
    gchar *vm = g_strdup(g_array_index(box.array, GString *, box.index)->str);
    if (g_task && g_task->actions.vm_mapping)
        g_task->actions.vm_mapping(vm);
    g_free(vm);
    return FALSE;
}
