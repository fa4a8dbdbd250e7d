// The settings apply and the suspend timer running their programs for real.
// The test gives itself a private mount namespace (needs root; skipped
// otherwise) with empty /usr/local, /tmp and /etc/init.d, so that the fixed
// paths of the settings programs, VBoxManage and the suspend script are
// fakes that log their arguments, and nothing of the machine is touched.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <glib-object.h>

#include "kvtask/state/kvtask.h"
#include "kvtask/screens/layout_windows.h"
#include "kvtask/controllers/power.h"
#include "kvtask/controllers/settings_apply.h"
#include "kvtask/screens/settings_lists.h"
#include "kvtask/screens/settings_panel.h"
#include "kvtask/controllers/watcher.h"

namespace {

typedef std::vector<std::string> Argv;

const char *const kCalls = "/tmp/calls.log";
const char *const kVmState = "/tmp/vbox.state";

// Set once by SetUpTestSuite and read by SetUp before each test. While it is false the tests are
// skipped, so no settings program is run outside the private tree.
bool g_private = false;

std::string repo_root()
{
    // Each pass cuts the last path component: /r/tests/unit/kvtask/t.cpp becomes
    // /r/tests/unit/kvtask, /r/tests/unit, /r/tests and then /r. A file moved to another depth
    // needs another count here.
    std::string f = __FILE__;  // <root>/tests/unit/kvtask/<file>
    for (int i = 0; i < 4; i++)
        f = f.substr(0, f.rfind('/'));
    return f;
}

void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. chmod sets the exact mode whatever the umask is, also on a file that
    // already existed.
    std::ofstream(path, std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

std::string read_all(const std::string &path)
{
    // A missing file reads as an empty string, so a search in the result simply finds nothing.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program that appends "<name>", its arguments and "--", one a line, to
// the call log in a single write (background programs run side by side).
void fake_program(const std::string &path)
{
    // The newline given to nl is a real one inside the shell's quotes, while the doubled
    // backslashes leave \n for the shell's printf to expand. The log is opened for appending, so
    // programs running at the same time do not overwrite each other's records.
    write_file(path,
               "#!/bin/sh\n"
               "out=$(basename \"$0\")\n"
               "nl='\n'\n"
               "for a in \"$@\"; do out=\"$out$nl$a\"; done\n"
               "printf '%s\\n--\\n' \"$out\" >> " +
                   std::string(kCalls) + "\n",
               0755);
}

bool setup_private_tree()
{
    // The root check comes first, so without root no namespace is made. unshare affects this
    // process and the programs it starts later, which therefore see the fakes too.
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
        return false;
    // A new namespace can still share mount events with the one it was copied from. Making the
    // whole tree private first keeps the tmpfs mounts below from showing up on the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // From here on, the former contents of these directories are hidden from the test. The source
    // tree must therefore lie outside them, because VBoxManage is copied from it further down.
    for (const char *dir : {"/usr/local", "/tmp", "/etc/init.d"})
        if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0)
            return false;
    if (std::system("mkdir -p " KV_WEBMAN_DIR " " KV_APP_CONF
                    " /usr/local/Stallhouse/virtualbox/bin") != 0)
        return false;
    for (const char *cgi :
         {"general", "audio", "language", "screenmode", "screensaver", "cropping", "vmhost"})
        fake_program(std::string(KV_WEBMAN_DIR "/") + cgi + ".cgi");
    fake_program(POWER_SUSPEND_SCRIPT);
    // Copied from the source tree and not made by fake_program, because the machine tests need a
    // tool that works on the states in kVmState. It writes to /tmp/standins.log, so its runs do
    // not appear in calls().
    std::string vbox = repo_root() + "/standins/vboxmanage/VBoxManage";
    return std::system(("cp '" + vbox + "' " SETTINGS_VBOXMANAGE).c_str()) == 0;
}

// The calls logged so far, each as its argv.
std::vector<Argv> calls()
{
    std::vector<Argv> out;
    std::ifstream in(kCalls);
    std::string line;
    Argv cur;
    // A call counts once its closing "--" has been read, so a record without one is left out. An
    // argument that is itself "--" or holds a newline would be split wrongly, so the tests must
    // not use one.
    while (std::getline(in, line)) {
        if (line == "--") {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(line);
        }
    }
    return out;
}

// Waits for the call count to reach n (background programs).
std::vector<Argv> calls_after_wait(size_t n)
{
    // Reads the log again every 20 ms, up to 200 times, which makes about 4 seconds. After that it
    // returns whatever is there, so a missing call shows up as a failed comparison and not as a
    // hang.
    for (int i = 0; i < 200 && calls().size() < n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return calls();
}

// While it lives, the settings apply only records the commands it asks
// for, waited or background alike, at the moment it asks: "nothing was
// run" is then known at once, without waiting for a program to show up.
struct CommandRecorder {
    std::vector<Argv> asked;
    CommandRecorder()
    {
        // The first function stands for waited programs and reports success with 0, leaving the
        // output string alone. The second stands for background programs and returns 0 as the
        // process id. Both capture this, so the recorder must stay where it was built for as long
        // as they are set.
        settings_apply_set_runner({[this](const Argv &argv, std::string *, int) {
                                       asked.push_back(argv);
                                       return 0;
                                   },
                                   [this](const Argv &argv) {
                                       asked.push_back(argv);
                                       return pid_t(0);
                                   }});
    }
    // An empty runner brings the real programs back, which ApplyButtonAppliesTheLastPage relies on
    // after its inner block.
    ~CommandRecorder() { settings_apply_set_runner({}); }
};

// Makes a zeroed record with just the fields the settings code needs. The table's key is the
// name's own buffer and not a copy, so the name must live as long as the entry.
KvWidget *record(const char *name, int type)
{
    KvWidget *w = g_new0(KvWidget, 1);
    w->ui = g_new0(KvUiWidget, 1);
    w->ui->type = type;
    w->name = g_string_new(name);
    if (type == UI_COMBOXBOX) {
        w->ui->combobox.array = g_array_new(FALSE, FALSE, sizeof(GString *));
        // -1 means nothing is selected.
        w->ui->combobox.index = -1;
    }
    g_hash_table_insert(g_task->ui.widgets, w->name->str, w);
    return w;
}

KvWidget *combo(const char *name, const std::vector<const char *> &items, int index)
{
    KvWidget *w = record(name, UI_COMBOXBOX);
    for (const char *item : items) {
        GString *s = g_string_new(item);
        g_array_append_val(w->ui->combobox.array, s);
    }
    // Not checked against the items, so a test can also set -1 for a box without a choice.
    w->ui->combobox.index = index;
    return w;
}

KvWidget *check(const char *name, bool on)
{
    KvWidget *w = record(name, UI_TOGGLEBUTTON);
    w->ui->toggle_button.status = on;
    return w;
}

class SettingsApply : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_private = setup_private_tree(); }

    void SetUp() override
    {
        // Skipping leaves SetUp before g_task is made, but TearDown still runs. That is why
        // TearDown returns early on a null g_task.
        if (!g_private)
            GTEST_SKIP() << "needs root for a private mount namespace";
        // The programs append to the log, so calls of the previous test would otherwise be counted
        // in this one.
        unlink(kCalls);
        g_task = (KvTask *)g_object_new(KVTASK_TYPE, nullptr);
        // Created without destroy functions: removing an entry frees neither key nor record, and
        // free_records does that by hand.
        g_task->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
        g_task->config_w = 1920;
        g_task->config_h = 1080;
    }
    void TearDown() override
    {
        if (!g_task)
            return;
        // Has to come before the table is destroyed, since the table is the one place that knows
        // the records.
        free_records();
        g_hash_table_destroy(g_task->ui.widgets);
        g_object_unref(g_task);
        g_task = nullptr;
    }

public:
    // Frees the records made by record() and empties the table.
    static void free_records()
    {
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, g_task->ui.widgets);
        while (g_hash_table_iter_next(&it, &key, &value)) {
            KvWidget *w = static_cast<KvWidget *>(value);
            // record() makes the item array for combo boxes alone, so other types have nothing to
            // free here.
            if (w->ui->type == UI_COMBOXBOX) {
                for (guint i = 0; i < w->ui->combobox.array->len; i++)
                    g_string_free(g_array_index(w->ui->combobox.array, GString *, i), TRUE);
                g_array_free(w->ui->combobox.array, TRUE);
            }
            // Removing through the iterator is the way GLib allows while iterating. It comes
            // before the name is freed because the key points into that name.
            g_hash_table_iter_remove(&it);
            g_string_free(w->name, TRUE);
            g_free(w->ui);
            g_free(w);
        }
    }
};

}  // namespace

TEST_F(SettingsApply, GeneralPageSendsTheWholeHiddenList)
{
    // A check that is off means hidden, so ten checks set to off must yield the full list. The
    // words sent differ from the ids in places: chk_hostname becomes host and chk_hide_app becomes
    // app.
    for (const char *id : {"chk_nqm", "chk_chrome", "chk_chromium", "chk_netflix", "chk_youtube",
                           "chk_ip", "chk_hostname", "chk_timer", "chk_power", "chk_hide_app"})
        check(id, false);
    apply_general_cgi((char *)"general");
    EXPECT_EQ((std::vector<Argv>{{"general.cgi", "--act", "set", "--hidding",
                                  "nqm,chrome,chromium,netflix,youtube,ip,host,timer,power,app"}}),
              calls());
}

TEST_F(SettingsApply, ValuesGoInAsSingleArguments)
{
    // Quotes, a semicolon, a variable and backticks would all change the command if a shell ever
    // read it. The log has to show the text unchanged.
    const char *app = "My \"best\" app; rm -rf $HOME `x`";
    combo("combo_app", {"Korvane Lumbra", app}, 1);
    combo("combo_audio", {"HDMI", "USB Audio"}, 1);
    apply_general_cgi((char *)"defaultapp");
    apply_audio_cgi();
    // The log is read without waiting and in a fixed order, which holds because both programs have
    // finished when their apply call returns.
    EXPECT_EQ((std::vector<Argv>{{"general.cgi", "--act", "set", "--startup", app},
                                 {"audio.cgi", "--act", "set", "--dev", "USB Audio"}}),
              calls());
}

TEST_F(SettingsApply, EmptyChoiceBoxesSendNothing)
{
    combo("combo_app", {}, -1);
    combo("combo_audio", {}, -1);
    combo("combo_res", {}, -1);
    combo("combo_crop", {"None", "1%"}, -1);
    combo("combo_ssaver", {"None"}, 0);
    combo("combo_wait", {}, -1);
    // Set up before the first apply call, so even a background program would be recorded at the
    // moment it is asked for.
    CommandRecorder rec;
    apply_general_cgi((char *)"defaultapp");
    apply_audio_cgi();
    apply_resolution_cgi();
    apply_cropping_cgi();
    apply_screensaver_cgi();
    apply_location_cgi();  // no code lists at all
    EXPECT_TRUE(rec.asked.empty());
}

TEST_F(SettingsApply, BackgroundPages)
{
    combo("combo_res", {"None", "auto", "1280x720p60"}, 0);
    apply_resolution_cgi();  // "None": nothing
    // The index itself is the value sent: 2 for "2%". In the same way "Photo" at index 3 becomes
    // type 3, while the wait at index 4 is the text "5" and becomes 300 seconds.
    combo("combo_crop", {"None", "1%", "2%", "3%"}, 2);
    combo("combo_ssaver", {"None", "Wallpaper", "System Time", "Photo", "Blank"}, 3);
    combo("combo_wait", {"1", "2", "3", "4", "5", "6"}, 4);
    apply_cropping_cgi();
    apply_screensaver_cgi();
    std::vector<Argv> got = calls_after_wait(2);
    // The two programs run side by side and may log in either order, so the calls are sorted
    // before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(
        (std::vector<Argv>{{"cropping.cgi", "--act", "set", "--cropping", "2"},
                           {"screensaver.cgi", "--act", "set", "--type", "3", "--time", "300"}}),
        got);

    // With the log gone, the wait below counts from zero again. The old records are freed first
    // because combo_res is made a second time, and inserting it over the old entry would lose the
    // first record.
    unlink(kCalls);
    free_records();
    combo("combo_res", {"None", "auto", "1280x720p60"}, 1);
    apply_resolution_cgi();
    EXPECT_EQ((std::vector<Argv>{{"screenmode.cgi", "--act", "set_res", "--res", "auto"}}),
              calls_after_wait(1));
}

TEST_F(SettingsApply, LocationSendsTheCodesOfTheChoices)
{
    // The arrays below store just the pointers to these codes, not the text.
    static const char *langs[] = {"de-DE", "en-US", "fr-FR"};
    static const char *inputs[] = {"de", "us"};
    // The task's own arrays are kept aside and put back at the end, so that the task is released
    // with what it had at the start.
    GArray *saved_lang = g_task->state.language, *saved_input = g_task->state.input;
    g_task->state.language = g_array_new(FALSE, FALSE, sizeof(const char *));
    g_task->state.input = g_array_new(FALSE, FALSE, sizeof(const char *));
    for (const char *l : langs)
        g_array_append_val(g_task->state.language, l);
    for (const char *i : inputs)
        g_array_append_val(g_task->state.input, i);
    // The position in the box picks the code: index 2, "Francais", gives fr-FR, and index 0 of the
    // inputs gives de. The shown names are not sent.
    combo("combo_lang", {"Deutsch", "English", "Francais"}, 2);
    combo("combo_input", {"German", "English (US)"}, 0);
    apply_location_cgi();
    EXPECT_EQ((std::vector<Argv>{
                  {"language.cgi", "--act", "set", "--display", "fr-FR", "--input", "de"}}),
              calls());
    g_array_free(g_task->state.language, TRUE);
    g_array_free(g_task->state.input, TRUE);
    g_task->state.language = saved_lang;
    g_task->state.input = saved_input;
}

TEST_F(SettingsApply, VmPage)
{
    // One machine a line, its name and state separated by a tab, so a name may contain a space.
    write_file(kVmState, "Win 10\trunning\nLab\tpaused\n");
    write_file(KV_APP_CONF "/vmhost", "hidding_task = 0\n");
    combo("combo_vmName", {"Win 10", "Lab"}, 0);
    // Both boxes start at -1, so the checks below prove that the mapping really set them.
    KvWidget *st = combo("combo_vmSt", {"On", "Off", "Pause", "Save", "unknown"}, -1);
    KvWidget *act =
        combo("combo_vmAct", {"Power on", "Power off", "Pause", "Save", "Restart", "Resume"}, -1);
    KvWidget *shown = check("chk_vmhost", true);

    do_vm_name_mapping_action((char *)"Lab");
    EXPECT_EQ(VM_STATE_PAUSE, st->ui->combobox.index);
    EXPECT_EQ(VM_ACT_PAUSE, act->ui->combobox.index);
    do_vm_name_mapping_action((char *)"Win 10");
    EXPECT_EQ(VM_STATE_ON, st->ui->combobox.index);
    EXPECT_EQ(VM_ACT_POWER_ON, act->ui->combobox.index);

    // The check item unchanged (tiles shown, stored 0): only the machine's
    // action, on the selected machine.
    act->ui->combobox.index = VM_ACT_PAUSE;
    // The box agrees with the stored 0, so vmhost.cgi is not run. The pause goes to "Win 10", the
    // machine selected in combo_vmName, although "Lab" was mapped in between.
    apply_vmhost_cgi();
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(std::string::npos, read_all(kVmState).find("Win 10\tpaused"));
    EXPECT_NE(std::string::npos,
              read_all("/tmp/standins.log").find("VBoxManage\ncontrolvm\nWin 10\npause\n"));

    // Tiles now to be hidden: vmhost.cgi with "task".
    shown->ui->toggle_button.status = FALSE;
    // The action box still says pause, but VBoxManage does not write to the call log, so
    // vmhost.cgi is the one call expected there.
    apply_vmhost_cgi();
    EXPECT_EQ((std::vector<Argv>{{"vmhost.cgi", "--act", "set", "--hidding", "task"}}), calls());
}

TEST_F(SettingsApply, VmStateQueryFailsWithoutTheTool)
{
    write_file(kVmState, "Lab\tsaved\n");
    KvWidget *st = combo("combo_vmSt", {"On", "Off", "Pause", "Save", "unknown"}, -1);
    KvWidget *act =
        combo("combo_vmAct", {"Power on", "Power off", "Pause", "Save", "Restart", "Resume"}, -1);
    do_vm_name_mapping_action((char *)"Lab");
    EXPECT_EQ(VM_STATE_SAVE, st->ui->combobox.index);
    // The two boxes do not follow one index: a saved machine shows "Save" as its state but "Power
    // off" as its action.
    EXPECT_EQ(VM_ACT_POWER_OFF, act->ui->combobox.index);
    // An unknown machine gives no state line: "On" and "Power on".
    do_vm_name_mapping_action((char *)"Nope");
    EXPECT_EQ(VM_STATE_ON, st->ui->combobox.index);
}

TEST_F(SettingsApply, ApplyButtonAppliesTheLastPage)
{
    combo("combo_crop", {"None", "1%", "2%", "3%"}, 1);
    KvWidget *apply = record("setting_apply", UI_IMAGEBUTTON);
    g_strlcpy(g_task->state.last_settings, "overscan", sizeof g_task->state.last_settings);
    {
        // The inner block ends the recorder's life, so that the last click below runs the real
        // program path again.
        CommandRecorder rec;
        // Keys are X keysyms: 0x61 is the letter a and 0xff0d is Return.
        on_click_lumbraSetting(apply, 0x61, nullptr);  // not Return: nothing
        EXPECT_TRUE(rec.asked.empty());
        g_strlcpy(g_task->state.last_settings, "nosuchpage", sizeof g_task->state.last_settings);
        on_click_lumbraSetting(apply, 0xff0d, nullptr);  // no such page: nothing
        EXPECT_TRUE(rec.asked.empty());
    }
    // Return on the last page runs its program for real.
    g_strlcpy(g_task->state.last_settings, "overscan", sizeof g_task->state.last_settings);
    // The page called "overscan" is the cropping page. "1%" is at index 1, so "1" is sent.
    on_click_lumbraSetting(apply, 0xff0d, nullptr);
    EXPECT_EQ((std::vector<Argv>{{"cropping.cgi", "--act", "set", "--cropping", "1"}}),
              calls_after_wait(1));
    g_task->state.last_settings[0] = '\0';
}

TEST_F(SettingsApply, SuspendTimer)
{
    // exec_suspend is called directly, without a main loop. TRUE keeps a GLib timer running and
    // FALSE ends it, so the fourth call is the last of a round.
    std::vector<gboolean> keep;
    for (int i = 0; i < 4; i++)
        keep.push_back(exec_suspend(nullptr));
    EXPECT_EQ((std::vector<gboolean>{TRUE, TRUE, TRUE, FALSE}), keep);
    // Four ticks but one entry: the script starts once a round, and without arguments.
    EXPECT_EQ((std::vector<Argv>{{"sysdoze"}}), calls_after_wait(1));
    // The tick count is back at 0, so the next suspend starts a round of its own.
    EXPECT_EQ(0, g_task->state.suspend_time);
}
