// The tile registry: three singly linked lists of fixed-size task records,
// guarded by one lock.  `g_kvtask_first` is the visible list (its first 12
// tasks are the launcher's page), `g_kvtask_invisible_first` the hidden
// tasks, `g_kvtask_all` the snapshot from which filters rebuild the visible
// list.  Every operation takes the lock for its whole run.
#ifndef KVWM_REGISTRY_H
#define KVWM_REGISTRY_H

#include <glib.h>

#include <string>
#include <vector>

// Field widths (bytes, terminating zero included).
constexpr int KVTASK_TEXT_SIZE = 2048;
constexpr int KVTASK_EXEC_SIZE = 8192;
constexpr int KVTASK_SORT_SIZE = 128;

constexpr int KVTASK_PAGE_SIZE = 12;          // tiles a page
constexpr int KVTASK_MAX_REAL_ORDER = 72;     // orders 0..72 count as real tiles
constexpr int KVTASK_MAX_PADDED = 72;         // no padding above this many tasks
constexpr int KVTASK_PLACEHOLDER_ORDER = 73;  // first order of "empty_%d"
constexpr int KVTASK_ORDER_COLUMN_WIDTH = 4;  // digits of the order column
#define KVTASK_PLACEHOLDER_ICON "/usr/local/Stallhouse/kvlumbra/server/image/add.png"

typedef struct kvtask_task {
    int kvtask_order;
    char kvtask_name[KVTASK_TEXT_SIZE];
    char kvtask_icon[KVTASK_TEXT_SIZE];
    char kvtask_envi[KVTASK_TEXT_SIZE];
    char kvtask_exec[KVTASK_EXEC_SIZE];
    char kvtask_desc[KVTASK_TEXT_SIZE];
    char kvtask_ctrl[KVTASK_TEXT_SIZE];
    char kvtask_exit[KVTASK_TEXT_SIZE];
    char kvtask_sort[KVTASK_SORT_SIZE];
    struct kvtask_task *next;
} KVTASK_TYPE;

extern KVTASK_TYPE *g_kvtask_first;
extern KVTASK_TYPE *g_kvtask_invisible_first;
extern KVTASK_TYPE *g_kvtask_all;
// The registry lock (recursive: operations call each other).
extern GRecMutex g_kvtask_lock;

// 1 added; 0 refused (name already in that list, or a text longer than
// its field).
int kvtask_register(int order, const char *name, const char *icon, const char *envi,
                    const char *exec, const char *desc, const char *ctrl, const char *exit,
                    const char *sort);
int kvtask_invisible_register(int order, const char *name, const char *icon, const char *envi,
                              const char *exec, const char *desc, const char *ctrl,
                              const char *exit, const char *sort);
// First node of an empty visible / invisible list (used by the two above).
int CreateFirstTask(int order, const char *name, const char *icon, const char *envi,
                    const char *exec, const char *desc, const char *ctrl, const char *exit,
                    const char *sort);
int CreateInvisibleFirstTask(int order, const char *name, const char *icon, const char *envi,
                             const char *exec, const char *desc, const char *ctrl,
                             const char *exit, const char *sort);
// Removes the first visible task with that order; 0 when the list is empty.
int kvtask_remove_by_order(int order);
// Pads the visible list with "empty_%d" placeholders to whole pages.
int add_empty_channels(void);
// Filter: 0 all, 1 video, 2 social (others: that number).  0 when the
// rebuilt list is empty and sort is not 0.
int kvtask_sort_by(int sort);
// Unlinks the first visible task whose category differs from sort.
int kvtask_remove_by_sort(int sort);
// Rotates the visible list by `amount` steps ("forward" / "backward").
int kvtask_switch(const char *sequence, int amount);
// Rotates until the first task has the order (page - 1) * 12.
int kvtask_switch2page(int page);
// Deep copy of src onto *dst (replacing and releasing what *dst held); an
// empty source leaves *dst as it is.
void copy_all_kvtask(const KVTASK_TYPE *src, KVTASK_TYPE **dst);

// Reads for the D-Bus service.
int kvtask_count(bool invisible);
int kvtask_first_order(void);                 // -1 when empty
std::string kvtask_names_reply(void);         // first 12 visible names
void kvtask_list_reply(bool invisible, std::string cols[9]);
// envi and exec of the first task whose name is a prefix of `name` (ASCII
// case ignored); false (both empty) when none.
bool kvtask_lookup_environment(bool invisible, const char *name, std::string *envi,
                               std::string *exec);

// Pure helpers (no lock): category of a sort text, reply formatting.
int kvtask_sort_value(const char *sort);
std::string kvtask_format_names(const KVTASK_TYPE *head);
void kvtask_format_columns(const KVTASK_TYPE *head, std::string cols[9]);
// Number of single steps equivalent to `amount` on a list of n tasks.
long kvtask_rotation_steps(long amount, long n);

// Releases every list (start-up state); for tests and kvwm_free.
void kvtask_registry_clear(void);

#endif
