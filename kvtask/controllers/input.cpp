// Event handlers of the launcher's windows and widgets: idle resets,
// focus moves along the KvWidget graph, activation through the focused
// widget's callback, and the paging/filtering callbacks of the home screen.
// Everything runs on the GTK main thread.
#include "common/kv_paths.h"
#include "kvtask/controllers/input.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/debug.h"
#include "kvtask/controllers/launch.h"
#include "kvtask/screens/layout.h"
#include "kvtask/screens/layout_windows.h"
#include "kvtask/screens/navigation.h"
#include "kvtask/controllers/settings_apply.h"
#include "kvtask/screens/settings_panel.h"

#define INPUT_VOLUME_SHOW_FLAG KV_FLAG_VOLUME_SHOW

namespace {

// The windows whose "event" signal this module handles.
struct WindowHandler {
    // Name of the window in the glade file; kvtask_event_init skips a row whose window isn't found
    // there.
    const char *window;
    GCallback handler;
};
const WindowHandler kWindowHandlers[] = {
    {"window_lumbra", G_CALLBACK(on_event)},
    {"window_loading", G_CALLBACK(on_event_loading)},
    {"window_black_loading", G_CALLBACK(on_event_black_loading)},
    {"window_black", G_CALLBACK(on_event_black)},
    {"window_poweroff", G_CALLBACK(on_poweroff_event)},
    {"window_volume", G_CALLBACK(on_volume_event)},
    {"window_settings", G_CALLBACK(on_settings_event)},
    {"window_screensaver", G_CALLBACK(on_screensaver_event)},
};

// The three windows the remote navigates in.
enum class NavWindow { Lumbra, Poweroff, Settings };

// The launcher's state (the motion filter and the idle counts it resets).
KvLauncherState &state()
{
    return g_task->state;
}

// Twelve zeroed name buffers for the kvwm names reply.
struct PageNames {
    // The name getters write through ptr into buf. A copied PageNames would still point into the
    // original's buffers, so it is used as a local and not copied.
    char buf[KV_TILES_PER_PAGE][KV_NAME_BUF];
    char *ptr[KV_TILES_PER_PAGE];
    PageNames()
    {
        clear();
        for (int i = 0; i < KV_TILES_PER_PAGE; i++)
            ptr[i] = buf[i];
    }
    void clear() { memset(buf, 0, sizeof buf); }
};

int screen_w()
{
    // Screens reporting less than the minimum count as the minimum. The cast gives std::max two
    // arguments of the same type.
    return std::max(gdk_screen_width(), (int)KV_MIN_SCREEN_W);
}
int screen_h()
{
    return std::max(gdk_screen_height(), (int)KV_MIN_SCREEN_H);
}

// Null at any stage, whether no widget, no ui or no GTK widget, gives null, so callers need just
// one test.
GtkWidget *widget_of(KvWidget *w)
{
    return w && w->ui ? w->ui->any.gtk_widget : nullptr;
}

void queue_redraw(KvWidget *w)
{
    if (GtkWidget *gw = widget_of(w))
        gtk_widget_queue_draw(gw);
}

// Restarts the screensaver and app-hiding counts. The volume bar has its own count,
// hidding_volume_idle, which is handled in volume_key.
void reset_idle_counts()
{
    state().screensaver_idle = 0;
    state().hidding_app_idle = 0;
}

GtkWidget *window_named(KvTask *task, const char *name)
{
    // Accepts a null task or a missing glade tree, which is why callers test only the returned
    // widget.
    return task && task->xml ? glade_xml_get_widget(task->xml, name) : nullptr;
}

// Motion filter: only real movements reset the idle counts.
void filter_motion(GdkEvent *event)
{
    KvLauncherState &st = state();
    if (st.ignore_move_cur_event)
        return;
    int x = (int)event->motion.x_root;
    int y = (int)event->motion.y_root;
    // The distance is taken from the last movement that counted, not from the last event. The
    // stored point changes only below, so a slow drift of small steps adds up until it counts.
    if (!input_motion_counts(x - st.motion_x, y - st.motion_y, screen_w(), screen_h()))
        return;
    reset_idle_counts();
    st.motion_x = x;
    st.motion_y = y;
}

// One step along the widget graph. Null means there is no neighbour on that side, or that the key
// is not an arrow.
KvWidget *neighbour(KvWidget *w, guint key)
{
    switch (key) {
    case KV_KEY_LEFT: return w->w_left;
    case KV_KEY_UP: return w->w_top;
    case KV_KEY_RIGHT: return w->w_right;
    case KV_KEY_DOWN: return w->w_down;
    default: return nullptr;
    }
}

bool is_arrow(guint key)
{
    return key == KV_KEY_LEFT || key == KV_KEY_UP || key == KV_KEY_RIGHT || key == KV_KEY_DOWN;
}

void move_focus(KvTask *task, KvWidget *to)
{
    // At the edge of the graph the focus stays where it is.
    if (!to)
        return;
    printf("%s\n", to->name ? to->name->str : "");
    kvtask_focus_set(task, to);
}

// Step 4 of every key: the focused widget's callback, then its redraw.
void activate_focused(KvTask *task, guint key)
{
    // Read here and not passed in, because an arrow or Escape may just have moved the focus. The
    // callback therefore belongs to the newly focused widget and receives the same key; the paging
    // callbacks ignore anything but Return.
    KvWidget *f = task->ui.focused;
    if (f && f->on_click)
        f->on_click(f, (int)key, nullptr);
    // Reads the focus again, since the callback may have changed it; the widget to redraw is the
    // one focused now.
    queue_redraw(task->ui.focused);
}

// Escape opens the power-off window from the launcher and closes either of the other two. Each
// case then moves the focus to a widget by name, so the next key doesn't act on one in the window
// just left.
void escape_action(KvTask *task, NavWindow win)
{
    switch (win) {
    case NavWindow::Lumbra:
        launch_show_window(task, "window_poweroff");
        kvtask_focus_change_by_name(task, "return");
        break;
    case NavWindow::Poweroff:
        if (GtkWidget *w = window_named(task, "window_poweroff"))
            gtk_widget_hide(w);
        kvtask_focus_change_by_name(task, "powersetting");
        break;
    case NavWindow::Settings:
        if (GtkWidget *w = window_named(task, "window_settings"))
            gtk_widget_hide(w);
        kvtask_focus_change_by_name(task, "lumbrasetting");
        break;
    }
}

// A key (or a click taken as Return) with a focused widget.
void act_on_key(KvTask *task, guint key, NavWindow win)
{
    // Redraws the old widget before the focus moves, so its highlight is cleared; activate_focused
    // redraws the new one.
    queue_redraw(task->ui.focused);
    if (is_arrow(key)) {
        move_focus(task, neighbour(task->ui.focused, key));
    } else if (key == KV_KEY_ESCAPE) {
        // Volume and mute keys are tested only in the launcher window. In the other two they go
        // straight to the focused widget's callback.
        escape_action(task, win);
    } else if (win == NavWindow::Lumbra) {
        if (key == KV_KEY_VOLUME_DOWN)
            volume_up_down_cgi(0);
        else if (key == KV_KEY_VOLUME_UP)
            volume_up_down_cgi(1);
        else if (key == KV_KEY_MUTE)
            apply_volume_cgi(-1);
    }
    activate_focused(task, key);
}

// A key with nothing focused.  Returns true when the key goes on to be
// handled with the restored focus.
bool restore_focus(KvTask *task, NavWindow win)
{
    switch (win) {
    case NavWindow::Lumbra: {
        PageNames names;
        get_kvtask_names(names.ptr);
        const char *last = task->kvtask_last_name;
        if (last[0]) {
            for (int i = 0; i < KV_TILES_PER_PAGE; i++) {
                if (strcmp(names.buf[i], last) == 0) {
                    kvtask_focus_change_by_name(task, last);
                    // The focus change may not have taken effect, and act_on_key needs a focused
                    // widget, so the result is checked instead of assumed.
                    return task->ui.focused != nullptr;
                }
            }
        }
        kvtask_focus_change_by_name(task, names.buf[INPUT_RESTORE_POSITION]);
        // A page without that tile: the first filter tab, as at start-up.
        if (!task->ui.focused)
            kvtask_focus_change_by_name(task, NAV_FILTER_PREFIX "0");
        return false;
    }
    case NavWindow::Poweroff: kvtask_focus_change_by_name(task, "return"); return false;
    case NavWindow::Settings: kvtask_focus_change_by_name(task, "setting_return"); return false;
    }
    return false;
}

// Button presses of the navigating windows and the volume bar: button 3 is
// Escape and does nothing; any other is Return.  True when it counts as
// Return.
bool button_is_return(GdkEvent *event)
{
    if (event->button.button == 3) {
        printf("[KvTask-EVENT] on_event: mouse button escape\n");
        return false;
    }
    printf("[KvTask-EVENT] on_event: mouse button return\n");
    return true;
}

// Shared by the three navigating windows. Real motion passes through the filter, while a button or
// key press resets the idle counts at once, even if it then does nothing. FALSE lets GTK continue
// with its own handling.
gboolean nav_window_event(KvTask *task, GdkEvent *event, NavWindow win)
{
    if (!task)
        return FALSE;
    switch (event->type) {
    case GDK_MOTION_NOTIFY: filter_motion(event); break;
    case GDK_BUTTON_PRESS:
        reset_idle_counts();
        // A click never restores the focus: with nothing focused it is dropped, unlike a key.
        if (button_is_return(event) && task->ui.focused)
            act_on_key(task, KV_KEY_RETURN, win);
        break;
    case GDK_KEY_PRESS:
        reset_idle_counts();
        // The order of the tests matters: restore_focus runs only when nothing is focused, and
        // act_on_key is reached only with a focused widget.
        if (!task->ui.focused && !restore_focus(task, win))
            break;
        act_on_key(task, event->key.keyval, win);
        break;
    default: break;
    }
    return FALSE;
}

// Needs a focused widget, which on_volume_event checks first, because the volume keys follow its
// links directly.
void volume_key(KvTask *task, guint key)
{
    queue_redraw(task->ui.focused);
    if (key == KV_KEY_VOLUME_DOWN || key == KV_KEY_VOLUME_UP) {
        KvWidget *f = task->ui.focused;
        // Volume down goes to the left neighbour and volume up to the right one. At either end the
        // focus stays, but the idle count is still reset and the callback still runs.
        if (KvWidget *to = key == KV_KEY_VOLUME_DOWN ? f->w_left : f->w_right)
            kvtask_focus_set(task, to);
        state().hidding_volume_idle = 0;
    } else if (key == KV_KEY_MUTE) {
        apply_volume_cgi(-1);
        state().hidding_volume_idle = 0;
    } else if (is_arrow(key)) {
        // An arrow closes the bar: the flag file goes, the idle count is set to its closed value
        // and the window is hidden. The early return keeps the arrow from the focused widget's
        // callback.
        unlink(INPUT_VOLUME_SHOW_FLAG);
        state().hidding_volume_idle = INPUT_VOLUME_CLOSED_IDLE;
        if (GtkWidget *w = window_named(task, "window_volume"))
            gtk_widget_hide(w);
        return;
    }
    activate_focused(task, key);
}

// For windows that take no input: with j_debug set it prints key and button presses, and otherwise
// it does nothing. Idle counts are left alone, and Escape or button 3 only adds a line of output.
gboolean quiet_window_event(GdkEvent *event)
{
    if (!j_debug)
        return FALSE;
    if (event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS) {
        printf("loading event_type: type = %d\n", (int)event->type);
        if ((event->type == GDK_KEY_PRESS && event->key.keyval == KV_KEY_ESCAPE) ||
            (event->type == GDK_BUTTON_PRESS && event->button.button == 3))
            printf("    bye\n");
    }
    return FALSE;
}

// Index of the picture child of a combobox row under the pointer, -1 when
// none; bounds inclusive, positions relative to the row.
int combo_picture_under_pointer(GtkWidget *row)
{
    int px, py;
    gtk_widget_get_pointer(row, &px, &py);
    GtkAllocation ra;
    // Child allocations use the same origin as the row's, so subtracting the row's position makes
    // them comparable with the pointer. With the row at x 100 and a picture at x 140, 20 wide, the
    // picture covers pointer x 40 to 60.
    gtk_widget_get_allocation(row, &ra);
    int found = -1;
    int index = 0;
    GList *children = gtk_container_get_children(GTK_CONTAINER(row));
    for (GList *l = children; l; l = l->next) {
        GtkWidget *child = GTK_WIDGET(l->data);
        // Children that aren't images are skipped without raising index, so the result counts
        // pictures only and can be compared with the combobox's focus.
        if (!GTK_IS_IMAGE(child))
            continue;
        GtkAllocation a;
        gtk_widget_get_allocation(child, &a);
        int x = a.x - ra.x;
        int y = a.y - ra.y;
        if (px >= x && px <= x + a.width && py >= y && py <= y + a.height) {
            // Bounds are inclusive, so two touching pictures share an edge; stopping at the first
            // hit gives it to the earlier one.
            found = index;
            break;
        }
        index++;
    }
    // Frees the list alone; the children still belong to the row.
    g_list_free(children);
    return found;
}

KvTask *task_of(gpointer data)
{
    return static_cast<KvTask *>(data);
}

}  // namespace

// ------------------------------------------------------------ set-up
void kvtask_event_init(KvTask *task)
{
    KV_TRACE();
    if (!task)
        return;
    // Comes before the test for xml, so the lock paging depends on is ready even without a glade
    // tree.
    g_mutex_init(&task->state.mutex);
    if (!task->xml)
        return;
    for (const WindowHandler &h : kWindowHandlers) {
        if (GtkWidget *w = window_named(task, h.window))
            g_signal_connect(w, "event", h.handler, task);
    }
    if (!task->ui.widgets)
        return;
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, task->ui.widgets);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        auto *w = static_cast<KvWidget *>(value);
        if (!w || !w->name)
            continue;
        // Event boxes are found by name: the widget "combo_vmName" looks for "combo_vmName_event".
        // A widget without such a box gets no pointer handling of its own.
        gchar *box_name = g_strdup_printf("%s_event", w->name->str);
        GtkWidget *box = glade_xml_get_widget(task->xml, box_name);
        g_free(box_name);
        if (!box)
            continue;
        // The binding stores plain pointers, so the task and the widget have to live as long as
        // the signal is connected.
        KvEventBinding *b = g_new0(KvEventBinding, 1);  // kept for the whole run
        b->task = task;
        b->widget = w;
        g_signal_connect(box, "event", G_CALLBACK(on_eventbox), b);
    }
}

// ------------------------------------------------------------ window handlers
gboolean on_event(GtkWidget *, GdkEvent *event, gpointer data)
{
    return nav_window_event(task_of(data), event, NavWindow::Lumbra);
}

gboolean on_poweroff_event(GtkWidget *, GdkEvent *event, gpointer data)
{
    return nav_window_event(task_of(data), event, NavWindow::Poweroff);
}

gboolean on_settings_event(GtkWidget *, GdkEvent *event, gpointer data)
{
    return nav_window_event(task_of(data), event, NavWindow::Settings);
}

// Unlike the navigating windows, this one leaves the shared idle counts alone. The first key with
// nothing focused only puts the focus on "volume_off"; the next one acts.
gboolean on_volume_event(GtkWidget *, GdkEvent *event, gpointer data)
{
    KvTask *task = task_of(data);
    if (!task)
        return FALSE;
    if (event->type == GDK_BUTTON_PRESS) {
        if (button_is_return(event) && task->ui.focused) {
            queue_redraw(task->ui.focused);
            activate_focused(task, KV_KEY_RETURN);
        }
    } else if (event->type == GDK_KEY_PRESS) {
        if (!task->ui.focused)
            kvtask_focus_change_by_name(task, "volume_off");
        else
            volume_key(task, event->key.keyval);
    }
    return FALSE;
}

// The data argument isn't needed, since the motion filter reaches the state through g_task.
gboolean on_screensaver_event(GtkWidget *, GdkEvent *event, gpointer)
{
    if (event->type == GDK_MOTION_NOTIFY)
        filter_motion(event);
    else if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS)
        reset_idle_counts();
    return FALSE;
}

gboolean on_event_loading(GtkWidget *, GdkEvent *event, gpointer)
{
    return quiet_window_event(event);
}

gboolean on_event_black_loading(GtkWidget *, GdkEvent *event, gpointer)
{
    return quiet_window_event(event);
}

gboolean on_event_black(GtkWidget *, GdkEvent *event, gpointer)
{
    return quiet_window_event(event);
}

gboolean on_eventbox(GtkWidget *, GdkEvent *event, gpointer data)
{
    auto *b = static_cast<KvEventBinding *>(data);
    if (!b || !b->widget)
        return FALSE;
    KvWidget *w = b->widget;
    const char *name = w->name ? w->name->str : "";
    switch (event->type) {
    case GDK_EXPOSE:
    // FALSE lets an expose draw as usual and lets a press travel up to the window, whose handler
    // takes it as Return for the focused widget.
    case GDK_BUTTON_PRESS: return FALSE;
    case GDK_ENTER_NOTIFY: kvtask_focus_change_by_name(b->task, name); return TRUE;
    // Passes null instead of a name when the pointer leaves the box.
    case GDK_LEAVE_NOTIFY: kvtask_focus_change_by_name(b->task, nullptr); return TRUE;
    case GDK_MOTION_NOTIFY: {
        // Only a combobox needs motion inside its box, as it holds several pictures; for other
        // types, entering the box has already set the focus.
        if (!w->ui || w->ui->type != UI_COMBOXBOX)
            return TRUE;
        GtkWidget *row = w->ui->combobox.gtk_widget;
        if (!row || !GTK_IS_CONTAINER(row))
            return kvtask_focus_change_by_name(b->task, name);
        int index = combo_picture_under_pointer(row);
        // Acts only when the pointer reaches a picture other than the focused one. Without this
        // test, each motion event over the same picture would switch the focus again.
        if (index >= 0 && index != w->ui->combobox.focus) {
            kv_combobox_focus_switch(w);
            kvtask_focus_change_by_name(b->task, name);
            queue_redraw(w);
        }
        return TRUE;
    }
    default: return TRUE;
    }
}

// ------------------------------------------------------------ paging and filtering
void do_click_action(KvWidget *self, int key, int action)
{
    KV_TRACE();
    if (key != KV_KEY_RETURN || !self || !self->name)
        return;
    KvTask *task = g_task;
    const char *name = self->name->str;

    KvLauncherState &st = task->state;
    g_mutex_lock(&st.mutex);
    // A refused claim means the action is dropped, not queued. The lock has to be released on this
    // path too.
    if (!input_guard_claim(st, name)) {
        g_mutex_unlock(&st.mutex);
        return;
    }

    PageNames names;
    get_kvtask_names(names.ptr);
    // Hiding uses the names of the page still showing, so it must come before the switch;
    // afterwards the same query describes the new page.
    app_layout_position_hide(task, names.ptr);

    switch (action) {
    case INPUT_ACTION_ARROW: switch_kvwm_task(name, INPUT_PAGE_AMOUNT); break;
    case INPUT_ACTION_PAGE: {
        int page = input_number_after(name, NAV_PAGE_PREFIX);
        // The widget names count pages from zero and kvwm from one: the number 2 in the name asks
        // for page 3. A negative result leaves the page as it is.
        if (page >= 0)
            switch_kvwm_page(page + 1);
        break;
    }
    case INPUT_ACTION_FILTER: {
        int filter = input_number_after(name, NAV_FILTER_PREFIX);
        if (filter >= 0) {
            // Filter numbers go to kvwm unchanged, without the shift that pages need.
            filter_kvwm_kvtask(filter);
            filter_layout_position(task, filter);
        }
        break;
    }
    default: break;
    }

    // Without clearing, a new page with fewer tiles could leave names of the old one in the unused
    // buffers, and those would be laid out again.
    names.clear();
    get_kvtask_names(names.ptr);
    app_layout_position(task, names.ptr);

    // The guard outlives this call: reset_cmd is scheduled for INPUT_PAGING_GUARD_MS later. The
    // timer gets the address of the state, so the state has to exist until then.
    g_timeout_add(INPUT_PAGING_GUARD_MS, reset_cmd, &st);
    g_mutex_unlock(&st.mutex);
}

void on_click_backward_forward(KvWidget *self, int key, gpointer)
{
    do_click_action(self, key, INPUT_ACTION_ARROW);
}

void on_click_page(KvWidget *self, int key, gpointer)
{
    do_click_action(self, key, INPUT_ACTION_PAGE);
}

void on_click_filter(KvWidget *self, int key, gpointer)
{
    do_click_action(self, key, INPUT_ACTION_FILTER);
}

// ------------------------------------------------------------ settings rows
void on_click_setting_cycle(KvWidget *self, int key, gpointer)
{
    if (!self || !self->ui || self->ui->type != UI_COMBOXBOX)
        return;
    KvComboBox &box = self->ui->combobox;
    if (key == KV_KEY_LEFT) {
        // A non-zero picture focus means Left stays within the row. At zero, Left leaves it for
        // the menu item whose name get_select_item writes.
        if (kv_combo_focus_now(self)) {
            kv_combobox_focus_switch(self);
        } else {
            char item[128] = "";
            get_select_item(item);
            kvtask_focus_change_by_name(g_task, item);
        }
    } else if (key == KV_KEY_RIGHT) {
        kv_combobox_focus_switch(self);
    } else if (key == KV_KEY_RETURN) {
        int count = box.array ? (int)box.array->len : 0;
        // The step depends on the current index, the number of entries and the focused picture. A
        // missing array counts as zero entries, and a negative result leaves the selection alone.
        int next = input_combo_step(box.index, count, kv_combo_focus_now(self));
        if (next >= 0)
            kv_combobox_select(self, next);
    }

    // box is a reference, so after Return this reads the index just selected. The range tests
    // matter because g_array_index does no checking of its own.
    if (self->name && strcmp(self->name->str, "combo_vmName") == 0 && box.array &&
        box.array->len > 0 && box.index >= 0 && box.index < (int)box.array->len) {
        GString *item = g_array_index(box.array, GString *, box.index);
        // The action gets a private copy, freed right after the call, and a null entry becomes an
        // empty string.
        gchar *vm = g_strdup(item ? item->str : "");
        do_vm_name_mapping_action(vm);
        g_free(vm);
    }
}

void on_click_togglebutton(KvWidget *self, int key, gpointer)
{
    if (key != KV_KEY_RETURN || !self || !self->ui || self->ui->type != UI_TOGGLEBUTTON)
        return;
    // Inverts the stored status, so a status of 1 asks for 0; kv_togglebutton_check is then called
    // with the new value.
    gboolean on = !self->ui->toggle_button.status;
    kv_togglebutton_check(self, on);
}
