// Placeholder bodies for the modules listed in pending.h that are not
// written yet.  Each says once on standard output that its module is
// missing, so a log shows what the running launcher lacks.  The settings
// item name is kept for real, since the volume bar and the settings apply
// already use it.
#include "kvtask/pending.h"

#include <stdio.h>

#include <set>
#include <string>

static void not_built(const char *what)
{
    static std::set<std::string> told;
    if (told.insert(what).second)
        printf("[KVTASK] %s: not built in this version\n", what);
}

// ------------------------------------------------------------ screensaver window
void layout_init_screensaver_panel(KvTask *task)
{
    (void)task;
    not_built("screensaver window (layout_init_screensaver_panel)");
}

// ------------------------------------------------------------ settings panel
char g_last_settings[128] = "";
GArray *g_language = NULL;
GArray *g_input = NULL;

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
