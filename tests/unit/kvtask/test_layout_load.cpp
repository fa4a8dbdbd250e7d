// An interface description that cannot be loaded: the layout refuses to
// build the screens, so that the launcher ends with an error.
#include <gtest/gtest.h>

#include <unistd.h>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/screens/layout.h"
#include "kvtask/controllers/startup.h"

namespace {

class LayoutLoad : public ::testing::Test {
protected:
    // Runs once for all tests here. The private display has to be up before gtk_init_check, which
    // opens a display and fails without one.
    static void SetUpTestSuite()
    {
        x_ = new kvtest::PrivateX;
        ASSERT_TRUE(x_->start(1280, 720));
        int argc = 0;
        ASSERT_TRUE(gtk_init_check(&argc, nullptr));
        glade_init();
    }
    static void TearDownTestSuite() { delete x_; }

    // A KvTask without its D-Bus service, working in a fresh folder.
    void SetUp() override
    {
        ASSERT_EQ(0, getcwd(old_cwd_, sizeof old_cwd_) == nullptr);
        // Makes the fresh folder current, so a kvtask.glade written by a test lies at that
        // relative path.
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
        task_ = KVTASK(g_object_new(KVTASK_TYPE, nullptr));
        // The table is created without free functions, so destroying it releases neither keys nor
        // widgets.
        task_->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
        task_->config_w = 1280;
        task_->config_h = 720;
    }
    void TearDown() override
    {
        g_hash_table_destroy(task_->ui.widgets);
        g_object_unref(task_);
        // Goes back before the fixture is destroyed and its temporary folder with it.
        ASSERT_EQ(0, chdir(old_cwd_));
    }

    static kvtest::PrivateX *x_;
    kvtest::TempDir dir_;
    char old_cwd_[4096];
    KvTask *task_ = nullptr;
};

kvtest::PrivateX *LayoutLoad::x_ = nullptr;

// The folder is empty here, so there is no description to find.
TEST_F(LayoutLoad, MissingDescriptionIsRefused)
{
    KvTileColumns tiles(0);
    EXPECT_FALSE(kvtask_layout(task_, tiles));
}

TEST_F(LayoutLoad, BrokenDescriptionIsRefused)
{
    kvtest::write_file(dir_ / "kvtask.glade", "this is not an interface description\n");
    KvTileColumns tiles(0);
    EXPECT_FALSE(kvtask_layout(task_, tiles));
}

// Well-formed XML is not enough: the window the layout needs is absent. After the refusal the task
// must not keep the loaded description.
TEST_F(LayoutLoad, DescriptionWithoutTheHomeWindowIsRefused)
{
    kvtest::write_file(dir_ / "kvtask.glade",
                       "<?xml version=\"1.0\"?>\n<glade-interface><widget class=\"GtkWindow\" "
                       "id=\"window_other\"/></glade-interface>\n");
    KvTileColumns tiles(0);
    EXPECT_FALSE(kvtask_layout(task_, tiles));
    EXPECT_EQ(nullptr, task_->xml);
}

}  // namespace
