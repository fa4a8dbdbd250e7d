// The launcher pieces that the readers' source file also uses for its glue
// (widgets, the settings panel's state, starting programs).  The fuzzer
// calls only the reply readers, which need none of them: every stand-in
// here aborts when reached, and the globals stay empty.
#include <cstdlib>

#include "kvtask/service/children.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/window_system.h"

KvTask *g_task = nullptr;

pid_t signals_spawn_background(const std::vector<std::string> &, const std::string &)
{
    abort();
}
gboolean kv_togglebutton_check(KvWidget *, gboolean)
{
    abort();
}
void kv_combobox_add_item(KvWidget *, const char *)
{
    abort();
}
void kv_combobox_select(KvWidget *, int)
{
    abort();
}
void kv_combobox_hide_switch(KvWidget *)
{
    abort();
}
