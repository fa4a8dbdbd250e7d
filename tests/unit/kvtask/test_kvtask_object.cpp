// The KvTask object: construction without a bus, run status, focus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"

namespace {

// Exercises the task object by itself: its defaults, the rules for status changes and focus by
// name. One test goes through kvtask_new, which also tries the session bus; the others use
// g_object_new and so leave the bus out of it. The status test applies its steps to a single
// object, so each result depends on the steps before it. The main-loop test starts a private X
// server because it runs gtk_main.
KvTask *new_task_without_bus()
{
    // No session bus: the object is made, the service is not.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvtask-test-bus", 1);
    return kvtask_new();
}

TEST(KvTaskObject, ConstructionDefaults)
{
    testing::internal::CaptureStderr();
    KvTask *t = new_task_without_bus();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              err.find("[KVTASK] Couldn't connect to session bus (kvtask_new)\n"));
    // Failing to reach the bus is reported on stderr but still yields a usable object.
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(t, KVTASK_TYPE));
    EXPECT_STREQ("KvTask", G_OBJECT_TYPE_NAME(t));
    EXPECT_EQ(STATUS_INIT, t->_status);
    EXPECT_EQ(-1, t->pid);
    EXPECT_EQ(-1, t->osd_hide_count);
    EXPECT_EQ(REQ_EMPTY, t->req_update);
    EXPECT_EQ(nullptr, t->xml);
    EXPECT_TRUE(t->ui.supports_alpha);
    EXPECT_EQ(nullptr, t->ui.focused);
    EXPECT_NE(nullptr, t->ui.widgets);
    EXPECT_EQ(0, t->config_w);
    EXPECT_EQ(0, t->kvtask_num);
    EXPECT_STREQ("", t->kvtask_last_ctrl);
}

TEST(KvTaskObject, StatusTransitions)
{
    KvTask *t = KVTASK(g_object_new(KVTASK_TYPE, nullptr));
    // A stop saves the status it replaces in exit_status, unless the task was already stopped.
    // Going from STATUS_RUN_INIT to STATUS_STOPPED saves STATUS_RUN_INIT, the unexpected stop
    // right after it changes nothing, and the last row saves 7.
    struct Step {
        int set;
        int status;
        int exit_status;
    };
    // Starting from 0, exit_status 0.
    const Step steps[] = {
        {5, 5, 0},
        {254, 254, 0},
        {STATUS_RUN_INIT, STATUS_RUN_INIT, 0},
        {STATUS_STOPPED, STATUS_STOPPED, STATUS_RUN_INIT},  // takes the current status
        {STATUS_STOP_UNEXPECTED, STATUS_STOP_UNEXPECTED, STATUS_RUN_INIT},  // already stopped
        {300, 300, STATUS_RUN_INIT},
        {7, 7, STATUS_RUN_INIT},
        {STATUS_STOP_UNEXPECTED, STATUS_STOP_UNEXPECTED, 7},
    };
    for (const Step &s : steps) {
        testing::internal::CaptureStdout();
        // Read before the call, since the log line names the old status as well as the new one.
        int before = t->_status;
        kvtask_set_status(t, s.set);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.status, kvtask_get_status(t)) << "set " << s.set;
        EXPECT_EQ(s.exit_status, t->exit_status) << "set " << s.set;
        char line[80];
        snprintf(line, sizeof line, "[KVTASK] status change 0x%08X -> 0x%08X\n", before, s.set);
        EXPECT_NE(std::string::npos, out.find(line)) << out;
    }
    // The status is STATUS_STOP_UNEXPECTED at this point, so the first call is a real change. The
    // second sets the same value again and must not log a transition.
    testing::internal::CaptureStdout();
    kvtask_set_status(t, 7);
    kvtask_set_status(t, 7);
    EXPECT_EQ(std::string::npos,
              testing::internal::GetCapturedStdout().find("0x00000007 -> 0x00000007"));
}

TEST(KvTaskObject, StopUnexpectedQuitsTheMainLoop)
{
    kvtest::PrivateX x;
    ASSERT_TRUE(x.start(640, 480));
    int argc = 0;
    ASSERT_TRUE(gtk_init_check(&argc, nullptr));
    KvTask *t = KVTASK(g_object_new(KVTASK_TYPE, nullptr));
    // Queued before gtk_main, the callback runs only once the loop is turning, when there is a
    // loop for the status change to quit. Returning FALSE removes the source after one run.
    g_idle_add(
        [](gpointer p) -> gboolean {
            kvtask_set_status((KvTask *)p, STATUS_STOP_UNEXPECTED);
            return FALSE;
        },
        t);
    // Safety net: the test fails instead of hanging.
    static bool timed_out = false;
    guint guard = g_timeout_add(
        5000,
        [](gpointer) -> gboolean {
            timed_out = true;
            gtk_main_quit();
            return FALSE;
        },
        nullptr);
    gtk_main();
    EXPECT_FALSE(timed_out);
    // If the guard has fired, its FALSE has already removed the source, and GLib complains about
    // removing an unknown id.
    if (!timed_out)
        g_source_remove(guard);
    EXPECT_EQ(STATUS_STOP_UNEXPECTED, t->_status);
    // The task was stopped straight from its initial status, so that is the one saved.
    EXPECT_EQ(STATUS_INIT, t->exit_status);
}

TEST(KvTaskObject, FocusByName)
{
    KvTask *t = KVTASK(g_object_new(KVTASK_TYPE, nullptr));
    t->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
    KvUiWidget ui_a = {}, ui_b = {};
    KvWidget a = {}, b = {};
    a.ui = &ui_a;
    b.ui = &ui_b;
    a.name = g_string_new("KODI");
    b.name = g_string_new("forward");
    // The table borrows the names and the widgets, which live on the stack, so it is of use only
    // within this test.
    g_hash_table_insert(t->ui.widgets, a.name->str, &a);
    g_hash_table_insert(t->ui.widgets, b.name->str, &b);

    EXPECT_FALSE(kvtask_focus_change_by_name(t, "unknown"));
    EXPECT_EQ(nullptr, t->ui.focused);
    EXPECT_TRUE(kvtask_focus_change_by_name(t, "KODI"));
    EXPECT_EQ(&a, t->ui.focused);
    EXPECT_TRUE(kvtask_focus_change_by_name(t, "KODI"));
    EXPECT_TRUE(kvtask_focus_change_by_name(t, "forward"));
    EXPECT_EQ(&b, t->ui.focused);
    // An unknown name is refused without touching the present focus.
    EXPECT_FALSE(kvtask_focus_change_by_name(t, "unknown"));
    EXPECT_EQ(&b, t->ui.focused);
    // A null name is a valid request to clear the focus, unlike an unknown one.
    EXPECT_TRUE(kvtask_focus_change_by_name(t, nullptr));
    EXPECT_EQ(nullptr, t->ui.focused);
}

}  // namespace
