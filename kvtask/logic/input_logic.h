// Plain decisions of the remote-control input, apart from GTK: the
// activation guard on the launcher's state, the pointer-motion filter,
// choice-box stepping and the numbers in widget names.
#pragma once

#include <glib.h>

#include "kvtask/state/launcher_state.h"

enum {
    INPUT_PAGING_GUARD_MS = 500,   // a paging action holds the guard this long
    INPUT_PAGE_AMOUNT = 12,        // one arrow press rotates one whole page
    INPUT_MOTION_JITTER = 4,       // pointer moves of up to this many pixels do not count
    INPUT_RESTORE_POSITION = 6,    // tile focused when a key comes with no focus
    INPUT_VOLUME_CLOSED_IDLE = 2,  // volume idle count after an arrow closed the bar
};

// Paging actions of do_click_action.
enum { INPUT_ACTION_ARROW = 0, INPUT_ACTION_PAGE = 1, INPUT_ACTION_FILTER = 2 };

// ------------------------------------------------------------ plain logic
// With st.mutex held: FALSE when the guard st.last_cmd already holds `name`
// (the same widget was just activated); else stores it and returns TRUE.
gboolean input_guard_claim(KvLauncherState &st, const char *name);
// One-shot timer (data: the KvLauncherState): empties the guard; returns FALSE.
gboolean reset_cmd(gpointer data);

// Does a pointer move by (dx, dy) on a W x H screen count as a movement?
// Jitter of up to 4 pixels and jumps of a third of the screen do not.
bool input_motion_counts(int dx, int dy, int screen_w, int screen_h);
// Selection after Return on a choice box of `count` items: one step right
// (or left), wrapping at both ends; -1 when the box is empty.
int input_combo_step(int index, int count, bool right);
// The number after a prefix ("page_3" -> 3); -1 when the name does not
// begin with the prefix or no digits follow.
int input_number_after(const char *name, const char *prefix);
