// Settings apply (see settings_apply.h).
#include "kvtask/controllers/settings_apply.h"

#include <libintl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <gtk/gtk.h>

#include "common/debug.h"
#include "common/proc.h"
#include "kvtask/screens/layout.h"
#include "kvtask/service/outside_settings.h"
#include "kvtask/screens/settings_panel.h"
#include "kvtask/service/children.h"
#include "kvtask/controllers/watcher.h"

// ------------------------------------------------------------ plain logic
std::string settings_hidden_list(const std::function<int(const char *id)> &state)
{
    // Pairs each check item with the word sent for it. The two differ in more than the prefix, as
    // with chk_hostname and "host", so the word can't be derived from the id.
    static const struct {
        const char *id;
        const char *word;
    } items[] = {
        {"chk_nqm", "nqm"},         {"chk_chrome", "chrome"},   {"chk_chromium", "chromium"},
        {"chk_netflix", "netflix"}, {"chk_youtube", "youtube"}, {"chk_ip", "ip"},
        {"chk_hostname", "host"},   {"chk_timer", "timer"},     {"chk_power", "power"},
        {"chk_hide_app", "app"},
    };
    std::string list;
    for (const auto &item : items) {
        // Only an existing, unchecked item counts as hidden; a missing one gives -1 and is skipped
        // like a checked one. With just chk_chrome and chk_ip unchecked the result is "chrome,ip".
        if (state(item.id) != 0)
            continue;
        if (!list.empty())
            list += ',';
        list += item.word;
    }
    return list.empty() ? "none" : list;
}

std::vector<std::string> settings_vm_action_argv(int action, const std::string &vm)
{
    // The order of cases is tied to the items of combo_vmAct, whose selected index arrives here as
    // action. An index outside the list gives an empty argv, which callers must not run.
    switch (action) {
    case VM_ACT_POWER_ON: return {SETTINGS_VBOXMANAGE, "startvm", "--type", "headless", vm};
    case VM_ACT_POWER_OFF: return {SETTINGS_VBOXMANAGE, "controlvm", vm, "poweroff"};
    case VM_ACT_PAUSE: return {SETTINGS_VBOXMANAGE, "controlvm", vm, "pause"};
    case VM_ACT_SAVE: return {SETTINGS_VBOXMANAGE, "controlvm", vm, "savestate"};
    case VM_ACT_RESTART: return {SETTINGS_VBOXMANAGE, "controlvm", vm, "reset"};
    case VM_ACT_RESUME: return {SETTINGS_VBOXMANAGE, "controlvm", vm, "resume"};
    default: return {};
    }
}

std::vector<std::string> settings_vm_info_argv(const std::string &vm)
{
    return {SETTINGS_VBOXMANAGE, "showvminfo", vm};
}

std::string settings_vm_state_word(const std::string &output)
{
    std::string word;
    size_t from = 0;
    while (from < output.size()) {
        size_t nl = output.find('\n', from);
        std::string line =
            output.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        // Moves on before the line is examined, so each continue below still makes progress. A
        // last line without a newline ends the loop.
        from = nl == std::string::npos ? output.size() : nl + 1;
        // The search for "State" runs first, so the line is known to be non-empty when line[0] is
        // read.
        if (line.find("State") == std::string::npos || line[0] == '|' || line[0] == '\\')
            continue;
        // The second blank-separated word ("" when the line has fewer).
        static const char blanks[] = " \t";
        // Skips leading blanks, the first word and the blanks after it, passing npos along once a
        // step fails. For "State:   powered off" a ends on the "p" of "powered".
        size_t a = line.find_first_not_of(blanks);
        a = a == std::string::npos ? a : line.find_first_of(blanks, a);
        a = a == std::string::npos ? a : line.find_first_not_of(blanks, a);
        // A matching line with fewer than two words clears what an earlier line gave, so the last
        // matching line decides even when it has no state.
        if (a == std::string::npos) {
            word.clear();
            continue;
        }
        size_t b = line.find_first_of(blanks, a);
        word = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
    }
    // With CRLF output the carriage return sticks to a word that ends its line and would defeat
    // the exact comparisons in settings_vm_mapping.
    if (!word.empty() && word.back() == '\r')
        word.pop_back();
    return word.substr(0, SETTINGS_VM_STATE_MAX);
}

void settings_vm_mapping(bool query_ok, const std::string &word, int *state_index,
                         int *action_index)
{
    // A failed query is tested first, since word says nothing then. Words are compared in full,
    // and any word not listed, an empty one included, selects VM_STATE_ON.
    if (!query_ok) {
        *state_index = VM_STATE_UNKNOWN;
        *action_index = VM_ACT_POWER_OFF;
    } else if (word == "powered") {
        *state_index = VM_STATE_OFF;
        *action_index = VM_ACT_POWER_OFF;
    } else if (word == "paused") {
        *state_index = VM_STATE_PAUSE;
        *action_index = VM_ACT_PAUSE;
    } else if (word == "saved") {
        *state_index = VM_STATE_SAVE;
        *action_index = VM_ACT_POWER_OFF;
    } else {
        *state_index = VM_STATE_ON;
        *action_index = VM_ACT_POWER_ON;
    }
}

const char *settings_vmhost_word(bool checked)
{
    return checked ? "none" : "task";
}

bool settings_vmhost_changes(int stored_hide, bool checked)
{
    // The two flags have opposite senses: stored_hide 1 means hidden, checked means shown. Stored
    // 1 with a checked item therefore needs a change, while stored 0 with a checked item already
    // agrees. A stored value other than 0 or 1 never asks for a change.
    return stored_hide == (checked ? 1 : 0);
}

bool settings_resolution_value(const std::string &choice, const std::string &auto_text,
                               const std::string &none_text, std::string *value)
{
    // On false, *value is left untouched. The choice is compared with the texts as displayed, so
    // callers pass the translated words, while the program receives the fixed word "auto".
    if (choice == none_text)
        return false;
    *value = choice == auto_text ? std::string("auto") : choice;
    return true;
}

int settings_wait_seconds(const std::string &item)
{
    // atoi reads the leading digits and ignores what follows, so "10 min" gives 600; an item
    // without leading digits gives 0.
    return atoi(item.c_str()) * SETTINGS_SECONDS_PER_MINUTE;
}

std::vector<std::string> settings_screenmode_argv(const std::string &res)
{
    return {SETTINGS_SCREENMODE_CGI, "--act", "set_res", "--res", res};
}

std::vector<std::string> settings_cropping_argv(int percent)
{
    return {SETTINGS_CROPPING_CGI, "--act", "set", "--cropping", std::to_string(percent)};
}

std::vector<std::string> settings_screensaver_argv(int type, int seconds)
{
    return {SETTINGS_SCREENSAVER_CGI, "--act", "set", "--type", std::to_string(type), "--time",
            std::to_string(seconds)};
}

std::vector<std::string> settings_vmhost_argv(const std::string &word)
{
    return {SETTINGS_VMHOST_CGI, "--act", "set", "--hidding", word};
}

// Centres x and scales the rise from the 1080 design to the layout's height: for h = 720 the rise
// is 720 * 270 / 1080 = 180, so y is 540. Multiplying before dividing keeps the integer division
// from yielding 0.
void settings_ok_msg_position(int w, int h, int *x, int *y)
{
    *x = w / 2;
    *y = h - h * SETTINGS_OK_MSG_RISE / SETTINGS_DESIGN_H;
}

// ------------------------------------------------------------ launcher glue
namespace {

KvWidget *item(const char *name)
{
    if (!g_task || !g_task->ui.widgets)
        return nullptr;
    return static_cast<KvWidget *>(g_hash_table_lookup(g_task->ui.widgets, name));
}

// Selected index of a choice box; -1 when it has no selected item.
int combo_index(KvWidget *w)
{
    // The type is checked before the combobox member is read, because the widget's ui data is only
    // a choice box for UI_COMBOXBOX.
    if (!w || !w->ui || w->ui->type != UI_COMBOXBOX || !w->ui->combobox.array)
        return -1;
    int index = w->ui->combobox.index;
    // A stored index outside the array counts as no selection, so callers may index the array with
    // whatever non-negative value they get.
    return index >= 0 && index < (int)w->ui->combobox.array->len ? index : -1;
}

bool combo_text(KvWidget *w, std::string *text)
{
    int index = combo_index(w);
    if (index < 0)
        return false;
    // A null entry still counts as a selection and gives empty text; false is kept for no
    // selection.
    GString *s = g_array_index(w->ui->combobox.array, GString *, index);
    *text = s ? s->str : "";
    return true;
}

// -1 missing, 0 unchecked, 1 checked.
int check_state(const char *name)
{
    // Keeping missing apart from unchecked matters to both users: settings_hidden_list must not
    // report an absent item as hidden, and apply_vmhost_cgi leaves the tiles' visibility alone
    // without its check item.
    KvWidget *w = item(name);
    if (!w || !w->ui || w->ui->type != UI_TOGGLEBUTTON)
        return -1;
    return w->ui->toggle_button.status ? 1 : 0;
}

// Code k of one of the code lists of the location page.
bool code_at(GArray *codes, int index, std::string *code)
{
    // A -1 from combo_index is refused here, so apply_location_cgi can pass its result on
    // unchecked.
    if (!codes || index < 0 || index >= (int)codes->len)
        return false;
    const char *c = g_array_index(codes, const char *, index);
    *code = c ? c : "";
    return true;
}

void hide_window(const char *id)
{
    if (GtkWidget *w = layout_widget(g_task, id))
        gtk_widget_hide(w);
}

const char *tr(const char *text)
{
    return dgettext("lang", text);
}

// Starts out with both members empty, which selects the launcher's own functions in run_argv and
// spawn_argv; each member falls back separately.
static SettingsRunner g_runner;

int run_argv(const std::vector<std::string> &argv, std::string *out, int wait_ms)
{
    return g_runner.run ? g_runner.run(argv, out, wait_ms) : kv_run_argv(argv, out, wait_ms);
}

pid_t spawn_argv(const std::vector<std::string> &argv)
{
    return g_runner.spawn ? g_runner.spawn(argv) : signals_spawn_background(argv);
}

// A waited-for act of an outside settings program.
void run_outside(const OutsideArgv &argv)
{
    run_argv(argv, nullptr, OUTSIDE_WAIT_MS);
}

// A waited-for setting act of one of the launcher's own pages.
void run_waited(const std::vector<std::string> &argv)
{
    run_argv(argv, nullptr, SETTINGS_WAIT_MS);
}

}  // namespace

void settings_apply_set_runner(SettingsRunner runner)
{
    g_runner = std::move(runner);
}

int apply_general_cgi(char *page)
{
    KV_TRACE();
    const std::string which = page ? page : "";
    if (which == "general") {
        // The general page closes the settings window and returns focus to its tile, while the
        // default app page stays open and shows the message instead.
        run_outside(outside_general_set_hidding(settings_hidden_list(check_state)));
        hide_window("window_settings");
        kvtask_focus_change_by_name(g_task, "lumbrasetting");
    } else if (which == "defaultapp") {
        std::string app;
        if (combo_text(item("combo_app"), &app))
            run_outside(outside_general_set_startup(app));
        show_ok_msg();
    }
    return 1;
}

int apply_audio_cgi(void)
{
    KV_TRACE();
    std::string device;
    if (combo_text(item("combo_audio"), &device))
        run_outside(outside_audio_set_dev(device));
    show_ok_msg();
    return 1;
}

int apply_resolution_cgi(void)
{
    KV_TRACE();
    std::string choice, res;
    // tr must yield the same texts the choice box was filled with, or the "auto" and "None"
    // choices would be sent on as literal resolutions.
    if (combo_text(item("combo_res"), &choice) &&
        settings_resolution_value(choice, tr("auto"), tr("None"), &res))
        spawn_argv(settings_screenmode_argv(res));
    return 1;
}

int apply_cropping_cgi(void)
{
    KV_TRACE();
    // The item's index is itself the percentage, so the list has to start at 0 and rise in steps
    // of one: item 5 sends "--cropping 5".
    int percent = combo_index(item("combo_crop"));
    if (percent >= 0)
        spawn_argv(settings_cropping_argv(percent));
    return 1;
}

int apply_screensaver_cgi(void)
{
    KV_TRACE();
    int type = combo_index(item("combo_ssaver"));
    std::string wait;
    // The type goes out as the list index, but the wait is read from the item's text and turned
    // into seconds. Nothing is started unless both have a selection.
    if (type >= 0 && combo_text(item("combo_wait"), &wait))
        spawn_argv(settings_screensaver_argv(type, settings_wait_seconds(wait)));
    show_ok_msg();
    return 1;
}

int apply_location_cgi(void)
{
    KV_TRACE();
    std::string display, input;
    // The choice boxes show names, while the program needs codes. The code lists must therefore
    // keep the same order as the items, since one index serves both.
    if (code_at(g_task->state.language, combo_index(item("combo_lang")), &display) &&
        code_at(g_task->state.input, combo_index(item("combo_input")), &input))
        run_outside(outside_language_set(display, input));
    show_ok_msg();
    return 1;
}

int apply_vmhost_cgi(void)
{
    KV_TRACE();
    std::string vm;
    int action = combo_index(item("combo_vmAct"));
    // The range check keeps an index without a command from producing an empty argv.
    if (combo_text(item("combo_vmName"), &vm) && action >= 0 && action < VM_ACT_COUNT) {
        std::string discarded;
        run_argv(settings_vm_action_argv(action, vm), &discarded, SETTINGS_WAIT_MS);
    }
    int shown = check_state("chk_vmhost");
    // The machine action above is waited for before this runs. The program is called only when the
    // check item differs from the stored flag, so applying the page unchanged leaves the
    // visibility setting alone.
    if (shown >= 0 && settings_vmhost_changes(get_vmhost_hide(), shown == 1))
        run_waited(settings_vmhost_argv(settings_vmhost_word(shown == 1)));
    show_ok_msg();
    return 1;
}

gboolean hide_ok_msg(gpointer)
{
    // The label isn't hidden but moved to the layout's bottom right corner, which puts its origin
    // just past the visible area; show_ok_msg moves it back.
    if (g_task)
        layout_place_widget(layout_widget(g_task, SETTINGS_OK_LABEL), g_task->config_w,
                            g_task->config_h);
    return FALSE;
}

void show_ok_msg(void)
{
    if (!g_task)
        return;
    int x = 0, y = 0;
    settings_ok_msg_position(g_task->config_w, g_task->config_h, &x, &y);
    layout_place_widget(layout_widget(g_task, SETTINGS_OK_LABEL), x, y);
    g_timeout_add(SETTINGS_OK_MSG_MS, hide_ok_msg, nullptr);
}

gboolean get_vm_name_status(char *name, char *status)
{
    std::string output;
    // Only a negative result is a failure, and status is then left as it was. Output without a
    // usable "State" line still returns TRUE, with an empty word.
    if (run_argv(settings_vm_info_argv(name ? name : ""), &output, SETTINGS_WAIT_MS) < 0) {
        printf("popen() error!\n");
        return FALSE;
    }
    // The bound is the full size of the caller's buffer: 15 characters plus the terminator.
    g_strlcpy(status, settings_vm_state_word(output).c_str(), SETTINGS_VM_STATE_MAX + 1);
    return TRUE;
}

void do_vm_name_mapping_action(char *name)
{
    // Starts empty because a failed query doesn't write to it and it is still passed to
    // settings_vm_mapping.
    char status[SETTINGS_VM_STATE_MAX + 1] = "";
    const bool ok = get_vm_name_status(name, status);
    int state_index = VM_STATE_UNKNOWN, action_index = VM_ACT_POWER_OFF;
    settings_vm_mapping(ok, status, &state_index, &action_index);
    if (KvWidget *st = item("combo_vmSt"))
        kv_combobox_select(st, state_index);
    if (KvWidget *act = item("combo_vmAct"))
        kv_combobox_select(act, action_index);
}

void on_click_lumbraSetting(KvWidget *self, int key, gpointer)
{
    KV_TRACE();
    if (key != KV_KEY_RETURN || !self || !self->name)
        return;
    const std::string name = self->name->str;
    if (name == "setting_return") {
        hide_window("window_settings");
        kvtask_focus_change_by_name(g_task, "lumbrasetting");
        return;
    }
    if (name != "setting_apply")
        return;

    // An empty or unknown page name matches nothing below, and the click then has no effect.
    char page[128] = "";
    get_select_item(page);
    static const struct {
        const char *page;
        int (*apply)(void);
    } pages[] = {
        {"resolution", apply_resolution_cgi}, {"overscan", apply_cropping_cgi},
        {"audio", apply_audio_cgi},           {"screensaver", apply_screensaver_cgi},
        {"location", apply_location_cgi},     {"vmhost", apply_vmhost_cgi},
    };
    // These two pages share one function that needs the page name as its argument, so they can't
    // go in the table of functions without parameters.
    if (!strcmp(page, "general") || !strcmp(page, "defaultapp")) {
        apply_general_cgi(page);
        return;
    }
    for (const auto &p : pages) {
        if (!strcmp(page, p.page)) {
            p.apply();
            return;
        }
    }
}
