// Focus navigation of the home screen on the launcher's own widget table:
// the table of the tile names at the 12 positions of the current page, and
// the links of navigation_graph.h applied to the launcher's widgets.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "kvtask/logic/navigation_graph.h"
#include "kvtask/base/window_system.h"

// ------------------------------------------------------------ position table
// Tile name at each position 0-11 of the current page, filled by the layout.
void save_app_order(const char *app, int order);  // other orders ignored
int get_order_of_app(const char *app);            // first position, else -1
const char *get_app_of_order(int order);          // "" outside 0-11
// Empties the table (start of a test, or a new screen).
void nav_clear_app_order(void);

// ------------------------------------------------------------ on the launcher's table
// Links the home screen for the page whose 12 names are given (position
// order); called by the layout at the end of every page layout.
void init_to_set_directions(char **kvtask_name, int total_page);
void app_directions(char **kvtask_name, int total_page);
// Arrows lead back into the row of the tile last drawn focused.
void backward_directions(int total_page);
void filter_directions(char **kvtask_name, int total_page);
void page_directions(char **kvtask_name, int total_page);

// The same on a given table (used by the functions above; row is the row
// the arrows lead back into).
void nav_set_home_directions(GHashTable *widgets, char **kvtask_name, int total_page, int row);
