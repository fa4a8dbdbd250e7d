// The window and event-box handlers on a widget table without a screen:
// focus moves, the key handed to the focused widget's callback, clicks,
// focus restore in the power and settings windows, the volume keys, and
// the check-item callback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvtask/controllers/input.h"
#include "kvtask/screens/layout_windows.h"
#include "kvtask/screens/settings_panel.h"

namespace {

// Feeds hand-made GDK events straight to the window and event-box handlers and then checks where
// the focus went and which callback ran with which key. The fixture builds a table of linked image
// buttons whose on_click is a recorder, so an activation shows up as an entry in g_calls. Handlers
// find widgets by name in that table and keep the focus in the task's ui.focused, which tests also
// set directly to choose a starting point. The two recording vectors are global and outlive a
// test, so they are cleared before use.
struct Call {
    std::string widget;
    int key;
};
std::vector<Call> g_calls;

// The fixture attaches no user data to its widgets, so null is what the handlers have to pass on
// here.
void record(KvWidget *self, int key, gpointer data)
{
    EXPECT_EQ(data, nullptr);
    // The name is copied into a std::string, so an entry does not depend on the widget's GString
    // staying alive.
    g_calls.push_back({self->name->str, key});
}

class InputEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        task_ = std::make_unique<KvTask>();
        *task_ = KvTask{};
        // Made without destroy functions, the table owns neither keys nor values. Each key is the
        // character buffer of the widget's own GString, so a name must not be changed or freed
        // while its widget is in the table.
        task_->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
        // Callbacks such as on_click_togglebutton get no task in their arguments, so the global is
        // pointed at the task of the running test. TearDown clears it before that task is
        // destroyed.
        g_task = task_.get();
        for (const char *n : {"T0", "T1", "T4", "return", "poweroff", "setting_return",
                              "lumbrasetting", "powersetting", "volume_off", "volStep_1"})
            add(n);
        // The names after the first are the left, upper, right and lower neighbours. "filter_0"
        // was never added, so its lookup gives null and T0 ends up with T1 to the right, T4 below
        // and nothing above. Links can only be made once the widgets are in the table.
        link("T0", nullptr, "filter_0", "T1", "T4");
        link("T1", "T0", nullptr, nullptr, nullptr);
        link("volume_off", nullptr, nullptr, "volStep_1", nullptr);
        link("volStep_1", "volume_off", nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        g_task = nullptr;
        // The table goes first because its keys point into the names freed in the loop below. The
        // KvWidget structs themselves are released later, with widgets_.
        g_hash_table_destroy(task_->ui.widgets);
        for (auto &w : widgets_) {
            g_string_free(w->name, TRUE);
            delete w->ui;
        }
    }

    KvWidget *add(const char *name)
    {
        auto w = std::make_unique<KvWidget>();
        *w = KvWidget{};
        w->ui = new KvUiWidget{};
        w->ui->type = UI_IMAGEBUTTON;
        w->name = g_string_new(name);
        w->on_click = record;
        // The table keeps a raw pointer to the widget. Moving the unique_ptr into widgets_, or a
        // later growth of that vector, moves only the owner and not the widget, so the pointer
        // stays good.
        g_hash_table_insert(task_->ui.widgets, w->name->str, w.get());
        widgets_.push_back(std::move(w));
        return widgets_.back().get();
    }
    KvWidget *get(const char *name)
    {
        return static_cast<KvWidget *>(g_hash_table_lookup(task_->ui.widgets, name));
    }
    void link(const char *n, const char *l, const char *t, const char *r, const char *d)
    {
        // A null name has to be caught here: g_str_hash reads the string it is given, so null must
        // not reach the lookup.
        auto at = [this](const char *x) { return x ? get(x) : nullptr; };
        kv_navigate_button_set_directions(get(n), at(l), at(t), at(r), at(d));
    }
    // A dash stands for no focus; no widget of the fixture has that name.
    std::string focused() const { return task_->ui.focused ? task_->ui.focused->name->str : "-"; }

    static GdkEvent key_event(guint keyval)
    {
        GdkEvent e{};
        e.key.type = GDK_KEY_PRESS;
        e.key.keyval = keyval;
        return e;
    }
    static GdkEvent button_event(GdkEventType type, guint button)
    {
        GdkEvent e{};
        e.button.type = type;
        e.button.button = button;
        return e;
    }

    std::unique_ptr<KvTask> task_;
    std::vector<std::unique_ptr<KvWidget>> widgets_;
};

TEST_F(InputEvents, ArrowMovesFocusThenEveryKeyGoesToTheFocusedCallback)
{
    task_->ui.focused = get("T0");
    GdkEvent right = key_event(KV_KEY_RIGHT);
    // FALSE lets GTK carry on with its own handling of the event after the focus has moved.
    EXPECT_FALSE(on_event(nullptr, &right, task_.get()));
    EXPECT_EQ(focused(), "T1");
    // Asserted rather than expected, since the next lines index into g_calls.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].widget, "T1");  // the newly focused widget gets the key
    EXPECT_EQ(g_calls[0].key, KV_KEY_RIGHT);

    // No neighbour that way: the focus stays, the key still reaches it.
    GdkEvent up = key_event(KV_KEY_UP);
    on_event(nullptr, &up, task_.get());
    EXPECT_EQ(focused(), "T1");
    // A neighbour that is not a widget of the table is no neighbour.
    task_->ui.focused = get("T0");
    on_event(nullptr, &up, task_.get());
    EXPECT_EQ(focused(), "T0");

    GdkEvent ret = key_event(KV_KEY_RETURN);
    on_event(nullptr, &ret, task_.get());
    EXPECT_EQ(g_calls.back().widget, "T0");
    EXPECT_EQ(g_calls.back().key, KV_KEY_RETURN);
    GdkEvent q = key_event(KV_KEY_QUIT);
    on_event(nullptr, &q, task_.get());
    EXPECT_EQ(g_calls.back().key, KV_KEY_QUIT);
}

// For a double click GDK sends two ordinary presses and then a GDK_2BUTTON_PRESS. The presses
// already act as Return, so acting on the extra event too would activate the widget a third time.
TEST_F(InputEvents, ClicksAreReturnExceptButtonThreeAndMultiClicks)
{
    task_->ui.focused = get("T4");
    GdkEvent left = button_event(GDK_BUTTON_PRESS, 1);
    on_event(nullptr, &left, task_.get());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].widget, "T4");
    EXPECT_EQ(g_calls[0].key, KV_KEY_RETURN);

    GdkEvent third = button_event(GDK_BUTTON_PRESS, 3);
    GdkEvent twice = button_event(GDK_2BUTTON_PRESS, 1);
    GdkEvent thrice = button_event(GDK_3BUTTON_PRESS, 1);
    // Each refused event goes to a different handler, and the count stays at the one call made by
    // the left click.
    on_event(nullptr, &third, task_.get());
    on_poweroff_event(nullptr, &twice, task_.get());
    on_settings_event(nullptr, &thrice, task_.get());
    EXPECT_EQ(g_calls.size(), 1u);

    // With nothing focused a click does nothing.
    task_->ui.focused = nullptr;
    on_poweroff_event(nullptr, &left, task_.get());
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(focused(), "-");
}

// When no widget has the focus, a key only puts it back on the window's own return button,
// "return" in the power window and "setting_return" in the settings window. The focus is cleared
// in between so that the second handler starts from the same state.
TEST_F(InputEvents, KeyWithoutFocusRestoresItAndEnds)
{
    GdkEvent ret = key_event(KV_KEY_RETURN);
    on_poweroff_event(nullptr, &ret, task_.get());
    EXPECT_EQ(focused(), "return");
    task_->ui.focused = nullptr;
    on_settings_event(nullptr, &ret, task_.get());
    EXPECT_EQ(focused(), "setting_return");
    EXPECT_TRUE(g_calls.empty()) << "the restoring key activates nothing";
}

// Escape moves the focus to the button that stands for the window, and the callback of that button
// then receives the Escape key. Two windows give two calls, the second being the one from the
// settings window.
TEST_F(InputEvents, EscapeLeavesThePowerAndSettingsWindows)
{
    GdkEvent esc = key_event(KV_KEY_ESCAPE);
    task_->ui.focused = get("poweroff");
    on_poweroff_event(nullptr, &esc, task_.get());
    EXPECT_EQ(focused(), "powersetting");
    task_->ui.focused = get("setting_return");
    on_settings_event(nullptr, &esc, task_.get());
    EXPECT_EQ(focused(), "lumbrasetting");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].widget, "lumbrasetting");
    EXPECT_EQ(g_calls[1].key, KV_KEY_ESCAPE);
}

// Four keys give three calls: the first up key only takes the focus, the second moves to
// volStep_1, the third stays there but is still delivered, and the down key returns to volume_off.
TEST_F(InputEvents, VolumeKeysStepAlongTheBar)
{
    GdkEvent n = key_event(KV_KEY_VOLUME_UP);
    GdkEvent b = key_event(KV_KEY_VOLUME_DOWN);
    on_volume_event(nullptr, &n, task_.get());
    EXPECT_EQ(focused(), "volume_off");  // first key only focuses the mute position
    EXPECT_TRUE(g_calls.empty());
    on_volume_event(nullptr, &n, task_.get());
    EXPECT_EQ(focused(), "volStep_1");
    on_volume_event(nullptr, &n, task_.get());  // no step beyond: stays
    EXPECT_EQ(focused(), "volStep_1");
    on_volume_event(nullptr, &b, task_.get());
    EXPECT_EQ(focused(), "volume_off");
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].widget, "volume_off");
    EXPECT_EQ(task_->state.hidding_volume_idle, 0);
}

TEST_F(InputEvents, EventBoxEnterFocusesAndLeaveClears)
{
    // The binding pairs the task with the widget an event box stands for, and on_eventbox receives
    // it as its data pointer. It has to live as long as events can arrive, here until the end of
    // the test.
    KvEventBinding bind{task_.get(), get("T4")};
    GdkEvent enter{};
    enter.crossing.type = GDK_ENTER_NOTIFY;
    // TRUE ends the propagation for enter, motion and leave; only the button press is passed on
    // with FALSE.
    EXPECT_TRUE(on_eventbox(nullptr, &enter, &bind));
    EXPECT_EQ(focused(), "T4");
    GdkEvent press = button_event(GDK_BUTTON_PRESS, 1);
    EXPECT_FALSE(on_eventbox(nullptr, &press, &bind));  // the window handles clicks
    GdkEvent motion{};
    motion.motion.type = GDK_MOTION_NOTIFY;
    EXPECT_TRUE(on_eventbox(nullptr, &motion, &bind));
    GdkEvent leave{};
    leave.crossing.type = GDK_LEAVE_NOTIFY;
    EXPECT_TRUE(on_eventbox(nullptr, &leave, &bind));
    EXPECT_EQ(focused(), "-");
}

// What a screen does when the focus arrives on one of its items runs once
// per focus change, whichever path moves the focus, and not for keys,
// clicks or redraws that leave the focus where it is.
std::vector<std::string> g_arrivals;

void arrived(KvTask *task, KvWidget *self)
{
    EXPECT_EQ(task->ui.focused, self) << "runs with the focus already moved";
    g_arrivals.push_back(self->name->str);
}

TEST_F(InputEvents, FocusArrivalRunsOncePerFocusChange)
{
    g_arrivals.clear();
    for (KvWidget *w :
         {get("T0"), get("T1"), get("T4"), get("volume_off"), get("volStep_1"), get("return")})
        w->on_focus = arrived;
    // The focus is set through the function because a plain assignment to ui.focused does not run
    // on_focus. The assignment of T0 further down accordingly leaves no entry in the expected
    // list.
    kvtask_focus_set(task_.get(), get("T0"));
    GdkEvent right = key_event(KV_KEY_RIGHT);
    GdkEvent up = key_event(KV_KEY_UP);
    GdkEvent ret = key_event(KV_KEY_RETURN);
    on_event(nullptr, &right, task_.get());  // T0 -> T1
    on_event(nullptr, &up, task_.get());     // no neighbour: stays
    on_event(nullptr, &ret, task_.get());    // activation: stays
    GdkEvent click = button_event(GDK_BUTTON_PRESS, 1);
    on_event(nullptr, &click, task_.get());
    // TRUE says that the name was found, not that the focus moved, so no arrival is recorded for
    // T1 here.
    EXPECT_TRUE(kvtask_focus_change_by_name(task_.get(), "T1"));  // already focused
    EXPECT_TRUE(kvtask_focus_change_by_name(task_.get(), "T4"));
    EXPECT_FALSE(kvtask_focus_change_by_name(task_.get(), "nosuch"));

    KvEventBinding bind{task_.get(), get("T4")};
    GdkEvent leave{}, enter{};
    leave.crossing.type = GDK_LEAVE_NOTIFY;
    enter.crossing.type = GDK_ENTER_NOTIFY;
    on_eventbox(nullptr, &leave, &bind);  // no focus: nothing arrives
    on_eventbox(nullptr, &enter, &bind);  // back on T4: arrives again
    on_eventbox(nullptr, &enter, &bind);

    // Without a focus the first volume key lands on volume_off, which counts as an arrival
    // although it activates nothing.
    task_->ui.focused = nullptr;
    GdkEvent n = key_event(KV_KEY_VOLUME_UP);
    GdkEvent b = key_event(KV_KEY_VOLUME_DOWN);
    on_volume_event(nullptr, &n, task_.get());  // focuses volume_off
    on_volume_event(nullptr, &n, task_.get());  // volStep_1
    on_volume_event(nullptr, &n, task_.get());  // no step beyond: stays
    on_volume_event(nullptr, &b, task_.get());  // volume_off

    GdkEvent esc = key_event(KV_KEY_ESCAPE);
    task_->ui.focused = get("T0");
    on_event(nullptr, &esc, task_.get());  // the power window opens on "return"

    EXPECT_EQ(g_arrivals, (std::vector<std::string>{"T0", "T1", "T4", "T4", "volume_off",
                                                    "volStep_1", "volume_off", "return"}));
    // A window shown anew with the focus already on its item runs it again.
    kvtask_focus_arrived(task_.get());
    EXPECT_EQ(g_arrivals.back(), "return");
    EXPECT_EQ(g_arrivals.size(), 9u);
}

TEST_F(InputEvents, CheckItemFlipsOnReturnOnly)
{
    KvWidget *chk = add("chk_ip");
    // add makes every widget an image button, so the type is changed before the toggle state is
    // used.
    chk->ui->type = UI_TOGGLEBUTTON;
    on_click_togglebutton(chk, KV_KEY_RIGHT, nullptr);
    EXPECT_FALSE(chk->ui->toggle_button.status);
    on_click_togglebutton(chk, KV_KEY_RETURN, nullptr);
    EXPECT_TRUE(chk->ui->toggle_button.status);
    on_click_togglebutton(chk, KV_KEY_RETURN, nullptr);
    EXPECT_FALSE(chk->ui->toggle_button.status);
}

TEST_F(InputEvents, PagingCallbacksIgnoreKeysOtherThanReturn)
{
    // Anything but Return leaves the guard untouched (no kvwm call either).
    reset_cmd(&task_->state);
    // A claimed guard keeps the name of the last widget in last_cmd, so an accepted key would
    // leave text there instead of the empty string.
    on_click_backward_forward(get("T0"), KV_KEY_LEFT, nullptr);
    on_click_page(get("T0"), KV_KEY_ESCAPE, nullptr);
    on_click_filter(get("T0"), KV_KEY_DOWN, nullptr);
    EXPECT_STREQ(task_->state.last_cmd, "");
}

}  // namespace
