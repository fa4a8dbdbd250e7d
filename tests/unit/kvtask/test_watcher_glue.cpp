// The watcher against a real X server, bus and files: the active window and
// its placement, the pointer (warped, or stepped through the virtual-mouse
// file), the settings files, kvwm's overscan call and a whole tick with its
// notifications.  The test gives itself a private mount namespace (needs
// root; skipped otherwise) with empty /usr/local, /tmp and
// /sys/devices/platform, so the fixed paths are its own.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <glib-object.h>
#include <gtk/gtk.h>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/controllers/watcher.h"

namespace {

const char *const kKvwmLog = "/tmp/kvwm-peer.log";
const char *const kSubLog = "/tmp/sub-peer.log";

std::string read_all(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

bool contains_soon(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 100; i++) {
        if (read_all(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Private namespaces for the whole test process, entered before main: a
// PID namespace, so that process lookups by name see only this test's
// processes (other launchers may run on the machine), and a mount
// namespace with its own /proc, /usr/local, /tmp and /sys/devices/platform.
// The original process waits for the test and exits with its status.
bool g_private = false;

bool enter_private_world()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNS | CLONE_NEWPID) != 0)
        return false;
    fflush(stdout);
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the waiting process (a test time-out)
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", 0, nullptr) != 0)
        return false;
    for (const char *dir : {"/usr/local", "/tmp", "/sys/devices/platform"})
        if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0)
            return false;
    chmod("/tmp", 01777);
    return std::system("mkdir -p " KV_APP_CONF " /tmp/bin") == 0;
}

const bool g_entered = (g_private = enter_private_world());

// The test process is the first of its PID namespace, which a signal
// without a handler leaves alone: an alarm ends a hung test through this.
void fail_on_alarm(int)
{
    static const char msg[] = "hung: the alarm went off\n";
    if (write(STDERR_FILENO, msg, sizeof msg - 1) < 0) {
    }
    _exit(1);
}

// A process running under a program name of our choice (a copy of sleep).
class Named {
public:
    explicit Named(const std::string &name)
    {
        path_ = "/tmp/bin/" + name;
        if (std::system(("cp /bin/sleep '" + path_ + "'").c_str()) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            execl(path_.c_str(), path_.c_str(), "60", (char *)nullptr);
            _exit(127);
        }
        // Wait until it runs under its own name.
        for (int i = 0; i < 100; i++) {
            std::string comm = read_all("/proc/" + std::to_string(pid_) + "/comm");
            if (comm.compare(0, name.size(), name) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Named() { stop(); }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

private:
    std::string path_;
    pid_t pid_ = -1;
};

struct World {
    bool ok = false;
    kvtest::PrivateX x;
    kvtest::PrivateBus bus;
    kvtest::Peer kvwm;
    kvtest::Peer sub;
    Display *dpy = nullptr;
};
World *g_world = nullptr;

class WatcherGlue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_world = new World;
        World &w = *g_world;
        if (!g_private || !w.x.start(1920, 1080) || !w.bus.start())
            return;
        if (!gtk_init_check(nullptr, nullptr))
            return;
        write_file("/tmp/tiles",
                   "0\tAlpha\t\t\t/bin/true\tA\t\t\t0\n1\tBeta\t\t\t/bin/true\tB\t\t\t0\n");
        if (!w.kvwm.start(KVWM_BUS_NAME, kKvwmLog, "/tmp/tiles") ||
            !w.sub.start("org.test.Sub", kSubLog))
            return;
        w.dpy = XOpenDisplay(nullptr);
        g_task = (KvTask *)g_object_new(KVTASK_TYPE, nullptr);
        g_task->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
        g_task->config_w = 1920;
        g_task->config_h = 1080;
        w.ok = w.dpy != nullptr;
    }
    static void TearDownTestSuite()
    {
        if (g_world && g_world->dpy)
            XCloseDisplay(g_world->dpy);
        delete g_world;
        g_world = nullptr;
    }
    void SetUp() override
    {
        if (!g_world->ok)
            GTEST_SKIP() << "needs root (private namespaces), Xvfb and dbus-daemon";
        dpy = g_world->dpy;
    }

    // A top-level window with the given title and _NET_WM_PID (0: none).
    Window app_window(const char *title, long pid)
    {
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 300, 200, 0, 0, 0);
        XStoreName(dpy, w, "legacy name");
        Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        (const unsigned char *)title, (int)strlen(title));
        if (pid)
            XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, (const unsigned char *)&pid, 1);
        XSync(dpy, False);
        return w;
    }
    void set_active(Window w)
    {
        XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, (const unsigned char *)&w, 1);
        XSync(dpy, False);
    }
    std::pair<std::string, int> top()
    {
        char name[128] = "";
        int pid = 0;
        get_top_window(name, &pid);
        return {name, pid};
    }
    std::pair<int, int> pointer()
    {
        Window r, c;
        int x = 0, y = 0, wx, wy;
        unsigned m;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &c, &x, &y, &wx, &wy, &m);
        return {x, y};
    }

    Display *dpy = nullptr;
};

}  // namespace

TEST_F(WatcherGlue, ForegroundFromTheActiveWindow)
{
    Named launcher("kvtask");
    set_active(None);
    EXPECT_EQ(std::make_pair(std::string("kvlumbra"), (int)launcher.pid()), top());

    Window app = app_window("Ünïcode App", 4321);
    set_active(app);
    EXPECT_EQ(std::make_pair(std::string("Ünïcode App"), 4321), top());

    // The launcher's own window (titled kvtask) counts as the launcher.
    Window own = app_window("kvtask", launcher.pid());
    set_active(own);
    EXPECT_EQ(std::make_pair(std::string("kvlumbra"), (int)launcher.pid()), top());

    // A window that went away, then nothing at all.
    XDestroyWindow(dpy, app);
    set_active(app);
    EXPECT_EQ(std::make_pair(std::string("kvlumbra"), (int)launcher.pid()), top());
    launcher.stop();
    EXPECT_EQ(std::make_pair(std::string("unknow"), -99), top());

    // A media centre found by its process while its window says nothing.
    Named kodi("kodi-x11");
    Window silent = app_window("", 0);
    set_active(silent);
    EXPECT_EQ(std::make_pair(std::string("kodi-x11"), (int)kodi.pid()), top());
    EXPECT_TRUE(check_app_running());
    kodi.stop();
    EXPECT_FALSE(check_app_running());
    XDestroyWindow(dpy, own);
    XDestroyWindow(dpy, silent);
    set_active(None);
}

TEST_F(WatcherGlue, NewWindowIsPlacedInTheOverscanArea)
{
    Window app = app_window("Placed", 99);
    set_active(app);
    g_task->state.CROPPING = 0.05f;
    g_strlcpy(g_task->kvtask_last_exec, "/usr/local/Stallhouse/app/run",
              sizeof g_task->kvtask_last_exec);
    set_new_position("Placed", TRUE);
    XSync(dpy, False);
    Window root;
    int x, y;
    unsigned w, h, bw, depth;
    XGetGeometry(dpy, app, &root, &x, &y, &w, &h, &bw, &depth);
    EXPECT_EQ(96, x);
    EXPECT_EQ(54, y);
    EXPECT_EQ(1727u, w);
    EXPECT_EQ(971u, h);

    // Without resizing only the position changes.
    g_task->state.CROPPING = 0.10f;
    set_new_position("Placed", FALSE);
    XSync(dpy, False);
    XGetGeometry(dpy, app, &root, &x, &y, &w, &h, &bw, &depth);
    EXPECT_EQ(192, x);
    EXPECT_EQ(108, y);
    EXPECT_EQ(1727u, w);
    g_task->state.CROPPING = 0.0f;
    XDestroyWindow(dpy, app);
    set_active(None);
}

TEST_F(WatcherGlue, PointerIsWarpedOrSteppedThroughTheVirtualMouse)
{
    kvtask_move_cursor(100, 200);
    EXPECT_EQ(std::make_pair(100, 200), pointer());

    ASSERT_EQ(0,
              std::system("mkdir -p /sys/devices/platform/ghostptr && : > " WATCHER_PTRSTEP_FILE));
    kvtask_move_cursor(150, 150);
    EXPECT_EQ("50 -50 0 0\n", read_all(WATCHER_PTRSTEP_FILE));
    EXPECT_EQ(std::make_pair(100, 200), pointer());  // the device moves it, not us
    write_file(WATCHER_PTRSTEP_FILE, "");
    kvtask_move_cursor(100, 200);  // already there
    EXPECT_EQ("", read_all(WATCHER_PTRSTEP_FILE));
    ASSERT_EQ(0, std::system("rm -rf /sys/devices/platform/ghostptr"));

    // A device played by a FIFO: its reader gets the step line; without a
    // reader the launcher does not wait at the open (the alarm ends a test
    // that hangs there) and warps the pointer itself.
    ASSERT_EQ(
        0, std::system("mkdir -p /sys/devices/platform/ghostptr && mkfifo " WATCHER_PTRSTEP_FILE));
    int reader = open(WATCHER_PTRSTEP_FILE, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    kvtask_move_cursor(90, 210);
    char line[64] = "";
    ssize_t n = read(reader, line, sizeof line - 1);
    EXPECT_EQ("-10 10 0 0\n", std::string(line, n > 0 ? (size_t)n : 0));
    close(reader);
    signal(SIGALRM, fail_on_alarm);
    alarm(10);
    kvtask_move_cursor(300, 400);
    alarm(0);
    EXPECT_EQ(std::make_pair(300, 400), pointer());
    ASSERT_EQ(0, std::system("rm -rf /sys/devices/platform/ghostptr"));

    // Parking ignores pointer motion for 2 s.
    kvtask_hide_cursor(TRUE);
    EXPECT_TRUE(g_task->state.ignore_move_cur_event);
    EXPECT_EQ(std::make_pair(1919, 540), pointer());
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
    while (std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE),
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(g_task->state.ignore_move_cur_event);
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE),
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(g_task->state.ignore_move_cur_event);
    kvtask_hide_cursor(FALSE);
}

TEST_F(WatcherGlue, SettingsFiles)
{
    unlink(WATCHER_VMHOST_FILE);
    EXPECT_EQ(0, get_vmhost_hide());
    EXPECT_EQ("hidding_task = 0\n", read_all(WATCHER_VMHOST_FILE));
    write_file(WATCHER_VMHOST_FILE, "hidding_task = 1\n");
    EXPECT_EQ(1, get_vmhost_hide());

    unlink(WATCHER_SCREENSAVER_FILE);
    read_screensaver_conf();
    EXPECT_EQ(0, g_task->state.screensaver.screen_type);
    EXPECT_EQ(360, g_task->state.screensaver.screen_time);
    EXPECT_STREQ(WATCHER_WALLPAPER_DIR, g_task->state.screensaver.screen_path);
    write_file(WATCHER_SCREENSAVER_FILE,
               "screen_type = 3\nscreen_time = 30\nscreen_path = /data/pics\n");
    read_screensaver_conf();
    EXPECT_EQ(3, g_task->state.screensaver.screen_type);
    EXPECT_EQ(120, g_task->state.screensaver.screen_time);
    EXPECT_STREQ("/data/pics/", g_task->state.screensaver.screen_path);

    // The overscan goes to kvwm as the file's text.
    write_file(WATCHER_CROPPING_FILE, "3\n5\n\n");
    EXPECT_TRUE(get_cropping_setting());
    EXPECT_EQ(0.05f, g_task->state.CROPPING);
    EXPECT_TRUE(contains_soon(kKvwmLog, "|change_cropping|5\n"));
    unlink(WATCHER_CROPPING_FILE);
    get_cropping_setting();
    EXPECT_EQ(0.0f, g_task->state.CROPPING);
    EXPECT_TRUE(contains_soon(kKvwmLog, "|change_cropping|0\n"));
}

TEST_F(WatcherGlue, TickPublishesAndNotifies)
{
    write_file(KV_REGISTER_FILE, "org.test.Sub:/sub:Top:0\norg.test.Sub:/sub:List:1\n");
    unlink(WATCHER_SCREENSAVER_FILE);
    Named launcher("kvtask");
    Window app = app_window("My App", 777);
    set_active(app);
    write_file(WATCHER_VOLUME_SHOW_FLAG, "");

    info_register_service(nullptr);
    EXPECT_EQ("My App\n", read_all(WATCHER_TOPWINDOW_FILE));
    EXPECT_TRUE(contains_soon(kSubLog, "/sub|org.test.Sub|Top|My App|777\n"));
    EXPECT_TRUE(contains_soon(
        kSubLog, "/sub|org.test.Sub|List|Alpha\\nBeta\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\n"));
    EXPECT_NE(0, access(WATCHER_VOLUME_SHOW_FLAG, F_OK));

    // The launcher back in front.
    set_active(None);
    info_register_service(nullptr);
    EXPECT_EQ("Korvane Lumbra\n", read_all(WATCHER_TOPWINDOW_FILE));
    EXPECT_TRUE(contains_soon(kSubLog, "|Top|kvlumbra|" + std::to_string(launcher.pid()) + "\n"));
    XDestroyWindow(dpy, app);
}
