// Placeholder bodies for the modules listed in pending.h that are not
// written yet.  Each says once on standard output that its module is
// missing, so a log shows what the running launcher lacks.  Plain state
// (idle counters, flags, the settings item name) is kept for real, since
// the input handlers already use it.
#include "kvtask/pending.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

static void not_built(const char *what)
{
    static std::set<std::string> told;
    if (told.insert(what).second)
        printf("[KVTASK] %s: not built in this version\n", what);
}

// ------------------------------------------------------------ foreground watcher
float CROPPING = 0.0f;
int g_on_click_start_flag = 0;

static int g_screensaver_idle = 0;
static int g_hidding_app_idle = 0;
static int g_hidding_volume_idle = 0;
static gboolean g_ignore_move_cur_event = FALSE;

gboolean info_register_service(gpointer data)
{
    (void)data;
    not_built("foreground watcher (500 ms tick)");
    return TRUE;
}

void kvtask_move_cursor(int x, int y)
{
    (void)x;
    (void)y;
    not_built("pointer moves (kvtask_move_cursor)");
}

void kvtask_hide_cursor(gboolean hide)
{
    (void)hide;
    not_built("pointer parking (kvtask_hide_cursor)");
}

gboolean get_cropping_setting(void)
{
    not_built("overscan setting (get_cropping_setting)");
    return TRUE;
}

int get_vmhost_hide(void)
{
    not_built("VM tile switch (get_vmhost_hide)");
    return 0;
}

void reload_kvlumbra(void)
{
    not_built("launcher restart (reload_kvlumbra)");
}

gboolean check_app_running(void)
{
    not_built("app detection (check_app_running)");
    return FALSE;
}

gboolean get_top_window(char *name, int *pid)
{
    not_built("foreground lookup (get_top_window)");
    strcpy(name, "unknow");
    *pid = -99;
    return TRUE;
}

void kvlumbra_detect_list(void)
{
    not_built("page-list notification (kvlumbra_detect_list)");
}

void set_screensaver_idle_time(int ticks) { g_screensaver_idle = ticks; }
int get_screensaver_idle_time(void) { return g_screensaver_idle; }
void set_hide_app_idle_time(int ticks) { g_hidding_app_idle = ticks; }
int get_hide_app_idle_time(void) { return g_hidding_app_idle; }
void set_hide_volume_idle_time(int ticks) { g_hidding_volume_idle = ticks; }
int get_hide_volume_idle_time(void) { return g_hidding_volume_idle; }
void set_ignore_move_cur_event(gboolean ignore) { g_ignore_move_cur_event = ignore; }
gboolean get_ignore_move_cur_event(void) { return g_ignore_move_cur_event; }

// ------------------------------------------------------------ power and settings actions
void on_click_powerSetting(KvWidget *self, int key, gpointer p)
{
    (void)self;
    (void)key;
    (void)p;
    not_built("power actions (on_click_powerSetting)");
}

void on_click_volumeSetting(KvWidget *self, int key, gpointer p)
{
    // The volume steps act when they are drawn focused, not on a key.
    (void)self;
    (void)key;
    (void)p;
}

void on_click_lumbraSetting(KvWidget *self, int key, gpointer p)
{
    (void)self;
    (void)key;
    (void)p;
    not_built("settings apply (on_click_lumbraSetting)");
}

void do_vm_name_mapping_action(char *name)
{
    (void)name;
    not_built("VM state mapping (do_vm_name_mapping_action)");
}

// ------------------------------------------------------------ network address
void get_nas_ip(char *nas_ip)
{
    (void)nas_ip;
    not_built("network address lookup (get_nas_ip)");
}

// ------------------------------------------------------------ screensaver window
void layout_init_screensaver_panel(KvTask *task)
{
    (void)task;
    not_built("screensaver window (layout_init_screensaver_panel)");
}

// ------------------------------------------------------------ settings panel
char g_last_settings[128] = "";

void layout_init_settings_panel(KvTask *task)
{
    (void)task;
    not_built("settings panel (layout_init_settings_panel)");
}

gboolean widgets_settings(KvTask *task)
{
    (void)task;
    not_built("settings panel (widgets_settings)");
    return TRUE;
}

gboolean double_get(gpointer data)
{
    (void)data;
    g_last_settings[0] = '\0';
    return FALSE;
}

void get_select_item(char *item)
{
    g_strlcpy(item, g_last_settings, sizeof g_last_settings);
}
