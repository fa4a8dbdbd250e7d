// KvTask: the launcher's single GObject.  kvtask_new() creates it and
// brings up its D-Bus service (dbus_service.cpp); the rest of this file is
// the run status, the remote's focus and the answers to -t queries.
#include "kvtask/state/kvtask.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/debug.h"

KvTask *g_task = nullptr;

// Installs the object description on the type, claims the bus name and
// registers the object (dbus_service.cpp).
void kvtask_dbus_service_init(KvTask *task);

G_DEFINE_TYPE(KvTask, kvtask, G_TYPE_OBJECT)

// The instance memory comes zeroed from GObject: the state is constructed
// in place here and destroyed in finalize.
static void kvtask_init(KvTask *task)
{
    new (&task->state) KvLauncherState();
}

static void kvtask_finalize(GObject *object)
{
    KVTASK(object)->state.~KvLauncherState();
    G_OBJECT_CLASS(kvtask_parent_class)->finalize(object);
}

static void kvtask_class_init(KvTaskClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = kvtask_finalize;
}

KvTask *kvtask_new(void)
{
    KvTask *task = KVTASK(g_object_new(KVTASK_TYPE, nullptr));
    task->_status = STATUS_INIT;
    task->req_update = REQ_EMPTY;
    task->osd_hide_count = -1;
    task->xml = nullptr;
    task->config_x = task->config_y = task->config_w = task->config_h = 0;
    task->pid = -1;
    task->ui.supports_alpha = TRUE;
    task->ui.focused = nullptr;
    // Keys are the records' own names, which live as long as the process.
    task->ui.widgets = g_hash_table_new(g_str_hash, g_str_equal);
    task->kvtask_invisible_num = task->kvtask_num = task->kvtask_first_order = 0;
    g_mutex_init(&task->mutex);
    kvtask_dbus_service_init(task);
    return task;
}

int kvtask_get_status(KvTask *task)
{
    KV_DEBUG("[kvtask] 0x%08x\n", task->_status);
    return task->_status;
}

static void kvtask_quit_main_loop(void)
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void kvtask_set_status(KvTask *task, int status)
{
    int current = task->_status;
    if (status != current)
        g_print("[KVTASK] status change 0x%08X -> 0x%08X\n", current, status);
    if (status <= STATUS_RUN_INIT - 1) {
        task->_status = status;
    } else if (status == STATUS_STOPPED) {
        KV_DEBUG("[kvtask] kvtask_set_status = STATUS_STOPPED\n");
        if (current <= STATUS_RUN_INIT)
            kvtask_quit_main_loop();
        task->exit_status = current;
        task->_status = STATUS_STOPPED;
    } else if (status == STATUS_STOP_UNEXPECTED) {
        g_print("[kvtask] kvtask_set_status = STATUS_STOP_UNEXPECTED\n");
        if (current <= STATUS_RUN_INIT) {
            task->exit_status = current;
            kvtask_quit_main_loop();
        }
        task->_status = STATUS_STOP_UNEXPECTED;
    } else {
        task->_status = status;
    }
}

static void kvtask_redraw(KvWidget *w)
{
    if (w && w->ui && w->ui->any.gtk_widget)
        gtk_widget_queue_draw(w->ui->any.gtk_widget);
}

void kvtask_focus_set(KvTask *task, KvWidget *w)
{
    if (w == task->ui.focused)
        return;
    task->ui.focused = w;
    kvtask_focus_arrived(task);
}

void kvtask_focus_arrived(KvTask *task)
{
    KvWidget *w = task->ui.focused;
    if (w && w->on_focus)
        w->on_focus(task, w);
}

gboolean kvtask_focus_change_by_name(KvTask *task, const char *name)
{
    if (!name) {
        kvtask_redraw(task->ui.focused);
        kvtask_focus_set(task, nullptr);
        return TRUE;
    }
    KvWidget *w =
        task->ui.widgets ? (KvWidget *)g_hash_table_lookup(task->ui.widgets, name) : nullptr;
    if (!w)
        return FALSE;
    if (w == task->ui.focused)
        return TRUE;
    kvtask_redraw(task->ui.focused);
    kvtask_redraw(w);
    kvtask_focus_set(task, w);
    return TRUE;
}
