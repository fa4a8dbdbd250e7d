// The navigation graph on the launcher's own widget table.
#include "kvtask/screens/navigation.h"

#include <cstring>

#include "common/debug.h"
#include "kvtask/state/kvtask.h"

// Remembers which tile stands at each position of the current page and turns that, with the page's
// names, into focus links on the launcher's widgets. The table must be filled through
// save_app_order before home or arrow links are built, since both read a row's end tiles from it.
// Without g_task, the link functions receive a null widget table and row 0.
static GHashTable *launcher_widgets()
{
    return g_task ? g_task->ui.widgets : nullptr;
}

// ------------------------------------------------------------ position table
// Tile name at each position of the current page, filled by the layout.
static char app_order_array[NAV_SLOTS][NAV_ORDER_NAME_BYTES];

void save_app_order(const char *app, int order)
{
    if (order < 0 || order >= NAV_SLOTS)
        return;
    // A null name is stored as "", and a name longer than NAV_ORDER_NAME_BYTES - 1 bytes is cut to
    // fit.
    g_strlcpy(app_order_array[order], app ? app : "", NAV_ORDER_NAME_BYTES);
}

int get_order_of_app(const char *app)
{
    if (!app)
        return -1;
    // Searching for "" finds the first empty position.
    for (int i = 0; i < NAV_SLOTS; i++)
        if (strcmp(app_order_array[i], app) == 0)
            return i;
    return -1;
}

const char *get_app_of_order(int order)
{
    if (order < 0 || order >= NAV_SLOTS)
        return "";
    // Points into the table itself, so a later save or clear changes the text the caller holds.
    return app_order_array[order];
}

void nav_clear_app_order(void)
{
    memset(app_order_array, 0, sizeof app_order_array);
}

// ------------------------------------------------------------ on the launcher's table
void nav_set_home_directions(GHashTable *widgets, char **kvtask_name, int total_page, int row)
{
    if (row < 0 || row >= NAV_ROWS)
        row = 0;
    // The arrows get the row's first and last tiles: row 1 gives positions NAV_COLUMNS and 2 *
    // NAV_COLUMNS - 1.
    nav_apply_links(widgets, nav_home_links(nav_page_names(kvtask_name), total_page,
                                            get_app_of_order(row * NAV_COLUMNS),
                                            get_app_of_order(row * NAV_COLUMNS + NAV_COLUMNS - 1)));
}

// Row of the tile last drawn focused (the arrows lead back into it).
static int last_app_row()
{
    return g_task ? g_task->state.last_app_row : 0;
}

static std::string first_tile(char **kvtask_name)
{
    // The null checks matter because a std::string must not be built from a null pointer.
    return kvtask_name && kvtask_name[0] ? kvtask_name[0] : "";
}

void init_to_set_directions(char **kvtask_name, int total_page)
{
    KV_TRACE();
    nav_set_home_directions(launcher_widgets(), kvtask_name, total_page, last_app_row());
}

void app_directions(char **kvtask_name, int total_page)
{
    nav_apply_links(launcher_widgets(), nav_app_links(nav_page_names(kvtask_name), total_page));
}

void backward_directions(int total_page)
{
    // Rebuilds just the arrow links, with the same fallback to row 0 as nav_set_home_directions.
    int row = last_app_row();
    if (row < 0 || row >= NAV_ROWS)
        row = 0;
    nav_apply_links(launcher_widgets(),
                    nav_arrow_links(total_page, get_app_of_order(row * NAV_COLUMNS),
                                    get_app_of_order(row * NAV_COLUMNS + NAV_COLUMNS - 1)));
}

void filter_directions(char **kvtask_name, int total_page)
{
    nav_apply_links(launcher_widgets(), nav_filter_links(total_page, first_tile(kvtask_name)));
}

void page_directions(char **kvtask_name, int total_page)
{
    nav_apply_links(launcher_widgets(), nav_page_links(total_page, first_tile(kvtask_name)));
}
