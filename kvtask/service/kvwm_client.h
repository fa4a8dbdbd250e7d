// The launcher's side of kvwm's D-Bus service com.korvane.kvwm: the reply
// parsers, the per-tile column buffers, the error report the call sites
// share and the calls themselves.
#pragma once

#include <glib.h>
#include <cstddef>
#include <vector>

// Time-outs of the calls to kvwm.
enum {
    KVWM_CALL_TIMEOUT_MS = 2000,
    KVWM_CROPPING_TIMEOUT_MS = 1000,
};

// Number of columns of a list reply (order, name, icon, envi, exec, desc,
// ctrl, exit, sort) and their entry widths in bytes.
enum { KV_TILE_COLUMNS = 9 };
extern const size_t kv_tile_column_width[KV_TILE_COLUMNS];

// Splits a kvtask_names reply at "\n" (empty pieces skipped) into up to
// `count` buffers of `width` bytes (cut on a character boundary); pieces past
// `count` are dropped, buffers without a piece keep their contents.  Returns
// the number of buffers filled.
int kv_parse_names_reply(const char *reply, char **names, int count, size_t width);

// Splits one column of a list reply the same way into `count` entries of
// `width` bytes.  In text columns (none_is_empty) a piece "NONE" stores "".
int kv_parse_column_reply(const char *reply, char **entries, int count, size_t width,
                          bool none_is_empty);

// Nine column arrays of `count` zeroed entries, the widths kvwm's list
// replies are read into.  col(i) is the array of column i in record order.
class KvTileColumns {
public:
    explicit KvTileColumns(int count);
    KvTileColumns(const KvTileColumns &) = delete;
    KvTileColumns &operator=(const KvTileColumns &) = delete;
    ~KvTileColumns();
    int count() const { return count_; }
    char **col(int i) { return cols_[i].data(); }
    char **order() { return col(0); }
    char **name() { return col(1); }
    char **icon() { return col(2); }
    char **envi() { return col(3); }
    char **exec() { return col(4); }
    char **desc() { return col(5); }
    char **ctrl() { return col(6); }
    char **exit() { return col(7); }
    char **sort() { return col(8); }

private:
    int count_;
    std::vector<char *> cols_[KV_TILE_COLUMNS];
};

// Fetches the visible (or hidden) list into cols, as many entries as it has.
void kvwm_fetch_list(bool invisible, KvTileColumns &cols);

// Prints the detail of a failed call on standard error: "Caught remote
// method exception %s: %s" for an error the peer raised, else "Error: %s\n".
void kv_print_call_error(const GError *error);

// ------------------------------------------------------------ calls
// One synchronous call to com.korvane.kvwm each (kvwm_client.cpp).
int get_kvtask_invisible_num(void);
int get_kvtask_num(void);
int get_kvtask_first_order(void);
// names: 12 zeroed buffers of KV_NAME_BUF bytes.  Also refreshes
// g_task->kvtask_num and g_task->kvtask_first_order.
void get_kvtask_names(char **names);
// Column arrays: one entry per task (g_task->kvtask_invisible_num or
// g_task->kvtask_num entries), KV_COL_SHORT bytes for order, name, ctrl,
// sort and KV_COL_LONG bytes for icon, envi, exec, desc, exit.
void get_kvtask_invisible_list(char **kvtask_order, char **kvtask_name, char **kvtask_icon,
                               char **kvtask_envi, char **kvtask_exec, char **kvtask_desc,
                               char **kvtask_ctrl, char **kvtask_exit, char **kvtask_sort);
void get_kvtask_list(char **kvtask_order, char **kvtask_name, char **kvtask_icon,
                     char **kvtask_envi, char **kvtask_exec, char **kvtask_desc, char **kvtask_ctrl,
                     char **kvtask_exit, char **kvtask_sort);
void switch_kvwm_task(const char *sequence, int amount);
void switch_kvwm_page(int page);
void filter_kvwm_kvtask(int sort);
void chang_kvwm_cropping(const char *cropping);
// GLib timer callback: data is the tile name; always FALSE.
gboolean execute_app(gpointer data);

// Prints the answer of a -t query ("task_number", "task_invisible_number",
// "task_list", "task_invisible_list").
struct KvTask;
void kvtask_command(KvTask *task, const char *cmd);
