// The tile registry: the visible list (its first 12 tasks are the
// launcher's page), the hidden tasks, and the snapshot from which filters
// rebuild the visible list.  One object (kvtask_registry()) owns the three
// lists and guards them with its own lock; every operation holds it for its
// whole run and nothing else is done under it.  The free functions below are
// the operations the D-Bus service and the starter call.
#ifndef KVWM_REGISTRY_H
#define KVWM_REGISTRY_H

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/kv_paths.h"

// Longest texts a task accepts (bytes, terminating zero included): a
// registration with a longer text is refused.
constexpr int KVTASK_TEXT_SIZE = 2048;
constexpr int KVTASK_EXEC_SIZE = 8192;
constexpr int KVTASK_SORT_SIZE = 128;

constexpr int KVTASK_PAGE_SIZE = 12;          // tiles a page
constexpr int KVTASK_MAX_REAL_ORDER = 72;     // orders 0..72 count as real tiles
constexpr int KVTASK_MAX_PADDED = 72;         // no padding above this many tasks
constexpr int KVTASK_PLACEHOLDER_ORDER = 73;  // first order of "empty_%d"
constexpr int KVTASK_ORDER_COLUMN_WIDTH = 4;  // digits of the order column
constexpr int KVTASK_COLUMNS = 9;  // order, name, icon, envi, exec, desc, ctrl, exit, sort
#define KVTASK_PLACEHOLDER_ICON KV_PATH_PLACEHOLDER_ICON

// The nine texts of a registration, in column order after the order.
struct KvTaskArgs {
    int order = 0;
    const char *name = "", *icon = "", *envi = "", *exec = "", *desc = "", *ctrl = "", *exit = "",
               *sort = "";
};

// One task.  `line` holds the reply form of every column, made once at
// registration: the order cut to its column width, every text valid UTF-8
// and "NONE" for an empty one.
struct KvTaskRecord {
    int order = 0;
    std::string name, icon, envi, exec, desc, ctrl, exit, sort;
    std::array<std::string, KVTASK_COLUMNS> line;
};

using KvTaskList = std::vector<KvTaskRecord>;
using KvTaskColumns = std::array<std::string, KVTASK_COLUMNS>;

class KvTaskRegistry {
public:
    // 1 added; 0 refused (the name is empty or already in that list, a text
    // is longer than it may be, or name, icon, envi, exec, ctrl or exit holds
    // a character that breaks a line, kv_breaks_line).  In desc and sort each
    // line end becomes a blank (kv_one_line): the list replies hold one line
    // per task.
    int register_visible(const KvTaskArgs &a);
    int register_invisible(const KvTaskArgs &a);
    // Removes the first visible task with that order; 0 when the list is empty.
    int remove_by_order(int order);
    // Pads the visible list with "empty_%d" placeholders to whole pages.
    int add_empty_channels();
    // Filter: 0 all, 1 video, 2 social (others: that number).  0 when the
    // rebuilt list is empty and sort is not 0.
    int sort_by(int sort);
    // Unlinks the first visible task whose category differs from sort.
    int remove_by_sort(int sort);
    // Rotates the visible list by `amount` steps ("forward" / "backward").
    int switch_tasks(const char *sequence, int amount);
    // Rotates until the first task has the order (page - 1) * 12.
    int switch2page(int page);

    int count(bool invisible) const;
    int first_order() const;          // -1 when empty
    std::string names_reply() const;  // first 12 visible names
    // The nine reply columns; built once after each change of the list.
    KvTaskColumns list_reply(bool invisible) const;
    // envi and exec of the first task whose name is a prefix of `name`
    // (ASCII case ignored); false (both empty) when none.
    bool lookup_environment(bool invisible, const char *name, std::string *envi,
                            std::string *exec) const;

    // Copies of the lists, for tests.
    KvTaskList visible() const;
    KvTaskList invisible() const;
    std::optional<KvTaskList> snapshot() const;
    // How many times the reply columns of a list were built (tests).
    int columns_builds() const;
    // Empties everything (start-up state).
    void clear();

private:
    struct List {
        KvTaskList tasks;
        mutable std::optional<KvTaskColumns> columns;  // reply cache
        void changed() { columns.reset(); }
    };

    int register_locked(List &list, const char *header, const KvTaskArgs &a, bool visible);
    int add_empty_channels_locked();
    int remove_by_sort_locked(int sort);
    const List &list_of(bool invisible) const { return invisible ? invisible_ : visible_; }

    mutable std::mutex mu_;
    List visible_, invisible_;
    std::optional<KvTaskList> snapshot_;  // none until a real tile is registered
    // The visible list is a non-zero filter of the snapshot: registrations
    // then go into the snapshot too instead of replacing it.
    bool filtered_ = false;
    mutable int columns_builds_ = 0;
};

// The registry of this process.
KvTaskRegistry &kvtask_registry();

// The operations of the D-Bus service on kvtask_registry().
int kvtask_register(int order, const char *name, const char *icon, const char *envi,
                    const char *exec, const char *desc, const char *ctrl, const char *exit,
                    const char *sort);
int kvtask_invisible_register(int order, const char *name, const char *icon, const char *envi,
                              const char *exec, const char *desc, const char *ctrl,
                              const char *exit, const char *sort);
int kvtask_remove_by_order(int order);
int add_empty_channels(void);
int kvtask_sort_by(int sort);
int kvtask_remove_by_sort(int sort);
int kvtask_switch(const char *sequence, int amount);
int kvtask_switch2page(int page);
int kvtask_count(bool invisible);
int kvtask_first_order(void);
std::string kvtask_names_reply(void);
void kvtask_list_reply(bool invisible, std::string cols[KVTASK_COLUMNS]);
bool kvtask_lookup_environment(bool invisible, const char *name, std::string *envi,
                               std::string *exec);
void kvtask_registry_clear(void);

// Pure helpers (no lock): category of a sort text; number of single steps
// equivalent to `amount` on a list of n tasks.
int kvtask_sort_value(const char *sort);
long kvtask_rotation_steps(long amount, long n);

#endif
