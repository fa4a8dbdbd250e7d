// Power buttons, the suspend timer and the command lines of the settings
// apply, as plain decisions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kvtask/service/outside_settings.h"
#include "kvtask/controllers/power.h"
#include "kvtask/controllers/settings_apply.h"

typedef std::vector<std::string> Argv;

TEST(PowerLogic, Buttons)
{
    EXPECT_EQ(POWER_OFF, power_action_for("poweroff"));
    EXPECT_EQ(POWER_REBOOT, power_action_for("reboot"));
    EXPECT_EQ(POWER_SUSPEND, power_action_for("suspend"));
    EXPECT_EQ(POWER_RETURN, power_action_for("return"));
    // A name that is no button, like an empty one, leads to no action.
    EXPECT_EQ(POWER_NOTHING, power_action_for("powersetting"));
    EXPECT_EQ(POWER_NOTHING, power_action_for(""));
    EXPECT_STREQ("poweroff", power_command(POWER_OFF));
    EXPECT_STREQ("reboot", power_command(POWER_REBOOT));
    // Suspend has no command of its own here; the suspend timer starts the script instead. Callers
    // have to expect null.
    EXPECT_EQ(nullptr, power_command(POWER_SUSPEND));
}

TEST(PowerLogic, SuspendTimerStartsTheScriptOnceAndStopsOnTheFourthTick)
{
    // Ticks every 2 s: the script at 2 s, the windows close at 8 s.
    int count = 0;
    std::vector<bool> starts, keeps;
    for (int tick = 0; tick < 4; tick++) {
        bool start = false;
        // The caller keeps the count between ticks and the step updates it. start is set to false
        // before each step, so the list shows just what the step itself reports.
        keeps.push_back(power_suspend_step(&count, &start));
        starts.push_back(start);
    }
    EXPECT_EQ(std::vector<bool>({true, false, false, false}), starts);
    EXPECT_EQ(std::vector<bool>({true, true, true, false}), keeps);
    // Back at zero after the fourth tick, ready for another suspend.
    EXPECT_EQ(0, count);
}

TEST(SettingsLogic, HiddenItemsList)
{
    static const char *const all[] = {"chk_nqm",     "chk_chrome",  "chk_chromium", "chk_netflix",
                                      "chk_youtube", "chk_ip",      "chk_hostname", "chk_timer",
                                      "chk_power",   "chk_hide_app"};
    std::map<std::string, int> state;
    // Answers 1 for on, 0 for off and -1 for an item that does not exist. The map is captured by
    // reference, so the changes below are seen without making a new lookup.
    auto lookup = [&state](const char *id) {
        auto it = state.find(id);
        return it == state.end() ? -1 : it->second;
    };
    for (const char *id : all)
        state[id] = 0;
    // The order is fixed by the function: the map is sorted by id and would put chk_chrome before
    // chk_nqm.
    const std::string every = "nqm,chrome,chromium,netflix,youtube,ip,host,timer,power,app";
    EXPECT_EQ(every, settings_hidden_list(lookup));
    // The whole list goes out as one argument.
    EXPECT_EQ(every, outside_general_set_hidding(settings_hidden_list(lookup)).back());

    for (const char *id : all)
        state[id] = 1;
    // With nothing to hide, the word "none" is sent in place of an empty argument.
    EXPECT_EQ("none", settings_hidden_list(lookup));

    state["chk_ip"] = 0;
    state["chk_hide_app"] = 0;
    // Items keep their place in the full list, and the shown ones between them leave no extra
    // comma.
    EXPECT_EQ("ip,app", settings_hidden_list(lookup));

    // Items that do not exist send nothing.
    state.clear();
    // The other nine items are now missing. They are left out of the list, unlike items that are
    // off, which are named as hidden.
    state["chk_timer"] = 0;
    EXPECT_EQ("timer", settings_hidden_list(lookup));
    state.clear();
    EXPECT_EQ("none", settings_hidden_list(lookup));
}

TEST(SettingsLogic, VirtualBoxCommands)
{
    const std::string vm = "Win \"10\" $HOME `x`";  // one argument, whatever it holds
    const std::string tool = SETTINGS_VBOXMANAGE;
    struct Case {
        int action;
        Argv argv;
    } cases[] = {
        {VM_ACT_POWER_ON, {tool, "startvm", "--type", "headless", vm}},
        {VM_ACT_POWER_OFF, {tool, "controlvm", vm, "poweroff"}},
        {VM_ACT_PAUSE, {tool, "controlvm", vm, "pause"}},
        {VM_ACT_SAVE, {tool, "controlvm", vm, "savestate"}},
        {VM_ACT_RESTART, {tool, "controlvm", vm, "reset"}},
        {VM_ACT_RESUME, {tool, "controlvm", vm, "resume"}},
        {-1, {}},
        {6, {}},
    };
    // -1, nothing selected, and 6, one past the last of the six actions, give an empty command, so
    // there is nothing to run. startvm takes the machine's name last, while controlvm takes it
    // before the action word.
    for (const Case &c : cases)
        EXPECT_EQ(c.argv, settings_vm_action_argv(c.action, vm)) << c.action;
    EXPECT_EQ(Argv({tool, "showvminfo", vm}), settings_vm_info_argv(vm));
}

TEST(SettingsLogic, VmStateWordAndMapping)
{
    struct Case {
        const char *output;
        const char *word;
        int st, act;
    } cases[] = {
        {"Name: a\nState:           paused (since 2024)\nMemory: 1\n", "paused", VM_STATE_PAUSE,
         VM_ACT_PAUSE},
        {"State:  running (since x)\n", "running", VM_STATE_ON, VM_ACT_POWER_ON},
        {"State:  powered off (since x)\n", "powered", VM_STATE_OFF, VM_ACT_POWER_OFF},
        {"State:  saved (since x)\r\n", "saved", VM_STATE_SAVE, VM_ACT_POWER_OFF},
        {"", "", VM_STATE_ON, VM_ACT_POWER_ON},
        // Lines of nested listings do not count; the last State line wins.
        {"State: paused\n| State: running\n\\ State: saved\n", "paused", VM_STATE_PAUSE,
         VM_ACT_PAUSE},
        {"State: paused\nVRDE State: off\n", "State:", VM_STATE_ON, VM_ACT_POWER_ON},
        {"State:\n", "", VM_STATE_ON, VM_ACT_POWER_ON},
        {"State: averyveryverylongstateword\n", "averyveryverylo", VM_STATE_ON, VM_ACT_POWER_ON},
    };
    // The word is the second one on the matching line, cut to 15 characters: "powered off" gives
    // "powered", and "VRDE State: off" gives "State:". A word that is not recognised, or an empty
    // one, maps to on and "Power on".
    for (const Case &c : cases) {
        std::string word = settings_vm_state_word(c.output);
        EXPECT_EQ(c.word, word) << c.output;
        // Start values outside the valid choices, so that a result the mapping failed to write
        // would show.
        int st = -1, act = -1;
        settings_vm_mapping(true, word, &st, &act);
        EXPECT_EQ(c.st, st) << c.output;
        EXPECT_EQ(c.act, act) << c.output;
    }
    int st = -1, act = -1;
    // The first argument says whether the query worked. When it did not, the word is ignored, so
    // even "paused" gives the unknown state and "Power off".
    settings_vm_mapping(false, "paused", &st, &act);
    EXPECT_EQ(VM_STATE_UNKNOWN, st);
    EXPECT_EQ(VM_ACT_POWER_OFF, act);
}

TEST(SettingsLogic, VmTilesSwitch)
{
    // Stored 1 = hidden; the check item on = shown.  Only a change is sent.
    EXPECT_TRUE(settings_vmhost_changes(1, true));
    // Stored 0 means shown and the check is now off, so this is a change. The two calls after it
    // have matching values and send nothing.
    EXPECT_TRUE(settings_vmhost_changes(0, false));
    EXPECT_FALSE(settings_vmhost_changes(0, true));
    EXPECT_FALSE(settings_vmhost_changes(1, false));
    EXPECT_STREQ("none", settings_vmhost_word(true));
    EXPECT_STREQ("task", settings_vmhost_word(false));
    EXPECT_EQ(Argv({SETTINGS_VMHOST_CGI, "--act", "set", "--hidding", "task"}),
              settings_vmhost_argv("task"));
}

TEST(SettingsLogic, PageCommands)
{
    std::string res;
    // The texts for automatic and none are passed in because the box shows them translated.
    // Choosing the none text gives false, meaning there is nothing to send.
    EXPECT_FALSE(settings_resolution_value("Keine", "Automatisch", "Keine", &res));
    ASSERT_TRUE(settings_resolution_value("Automatisch", "Automatisch", "Keine", &res));
    // The program gets "auto" whatever the language of the box, while a mode such as 1920x1080p60
    // passes through unchanged.
    EXPECT_EQ("auto", res);
    ASSERT_TRUE(settings_resolution_value("1920x1080p60", "auto", "None", &res));
    EXPECT_EQ("1920x1080p60", res);
    EXPECT_EQ(Argv({SETTINGS_SCREENMODE_CGI, "--act", "set_res", "--res", "1920x1080p60"}),
              settings_screenmode_argv(res));

    // "2%" is index 2; "Photo" (3) with wait "5" is 300 s.
    EXPECT_EQ(Argv({SETTINGS_CROPPING_CGI, "--act", "set", "--cropping", "2"}),
              settings_cropping_argv(2));
    // The choice is text in minutes and the program wants seconds: 5 x 60 = 300.
    EXPECT_EQ(300, settings_wait_seconds("5"));
    EXPECT_EQ(600, settings_wait_seconds("10"));
    EXPECT_EQ(Argv({SETTINGS_SCREENSAVER_CGI, "--act", "set", "--type", "3", "--time", "300"}),
              settings_screensaver_argv(3, settings_wait_seconds("5")));
}

TEST(SettingsLogic, ConfirmationMessagePosition)
{
    int x = 0, y = 0;
    // x is half the width. y stays 270 lines of a 1080-line screen above the bottom, scaled to the
    // height: 1080 - 270 = 810 and 720 - 180 = 540.
    settings_ok_msg_position(1920, 1080, &x, &y);
    EXPECT_EQ(960, x);
    EXPECT_EQ(810, y);
    settings_ok_msg_position(1280, 720, &x, &y);
    EXPECT_EQ(640, x);
    EXPECT_EQ(540, y);
    settings_ok_msg_position(640, 481, &x, &y);
    EXPECT_EQ(361, y);  // 481 - trunc(481 * 270 / 1080)
}
