// The navigation graph on the launcher's own widget table.
#include "kvtask/navigation.h"

#include "common/debug.h"
#include "kvtask/kvtask.h"
#include "kvtask/layout.h"

// Null while g_task is unset, so the functions below pass on a null table instead of reading
// through g_task.
static GHashTable *launcher_widgets()
{
    return g_task ? g_task->ui.widgets : nullptr;
}

// A null list and one whose first entry is null both give "", and the filter and page links then
// get that as their tile name.
static std::string first_tile(char **kvtask_name)
{
    return kvtask_name && kvtask_name[0] ? kvtask_name[0] : "";
}

void init_to_set_directions(char **kvtask_name, int total_page)
{
    KV_TRACE();
    nav_set_home_directions(launcher_widgets(), kvtask_name, total_page, get_last_app_row());
}

void app_directions(char **kvtask_name, int total_page)
{
    nav_apply_links(launcher_widgets(), nav_app_links(nav_page_names(kvtask_name), total_page));
}

void backward_directions(int total_page)
{
    int row = get_last_app_row();
    // A row outside 0 to NAV_ROWS - 1 becomes row 0, so the two orders looked up next, the row's
    // first and last column, always belong to a row of the grid.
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
