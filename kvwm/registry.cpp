// The tile registry (see registry.h).
#include "kvwm/registry.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/debug.h"
#include "common/kvstr.h"
#include "common/utf8.h"
#include "kvwm/common.h"

namespace {

void print_no_task()
{
    printf("There's no task\n");
}

// Stands in for a null text, so that strlen and the std::string assignments further down are never
// handed a null pointer.
const char *nz(const char *s)
{
    return s ? s : "";
}

// False (with a line saying why) when text is longer than a field of `size`
// bytes may hold.
bool fits(const char *field_name, const char *text, size_t size)
{
    // The size counts the terminating zero, so the test is strict: with a size of 2048 a text of
    // 2047 bytes passes and one of 2048 is refused. The message therefore names size - 1 as the
    // limit.
    size_t len = strlen(nz(text));
    if (len < size)
        return true;
    printf("[KVWM] register refused: %s is %zu bytes, at most %zu\n", field_name, len, size - 1);
    return false;
}

// The chain stops at the first text that is too long, so a refused registration prints one line
// even if several texts exceed their limits.
bool args_fit(const KvTaskArgs &a)
{
    return fits("name", a.name, KVTASK_TEXT_SIZE) && fits("icon", a.icon, KVTASK_TEXT_SIZE) &&
           fits("envi", a.envi, KVTASK_TEXT_SIZE) && fits("exec", a.exec, KVTASK_EXEC_SIZE) &&
           fits("desc", a.desc, KVTASK_TEXT_SIZE) && fits("ctrl", a.ctrl, KVTASK_TEXT_SIZE) &&
           fits("exit", a.exit, KVTASK_TEXT_SIZE) && fits("sort", a.sort, KVTASK_SORT_SIZE);
}

// False (with a line saying why) when a text that becomes part of a command,
// a path or a name holds a character that breaks a line of the list replies.
bool one_line(const char *field_name, const char *text)
{
    if (!kv_has_line_break(nz(text)))
        return true;
    printf("[KVWM] register refused: %s holds a control character\n", field_name);
    return false;
}

// desc and sort are left out on purpose: make_record folds their line ends into blanks, so they
// cannot be a reason to refuse.
bool args_one_line(const KvTaskArgs &a)
{
    return one_line("name", a.name) && one_line("icon", a.icon) && one_line("envi", a.envi) &&
           one_line("exec", a.exec) && one_line("ctrl", a.ctrl) && one_line("exit", a.exit);
}

// Reply form of a text column: valid UTF-8, "NONE" when empty.
std::string column_text(const std::string &text)
{
    return text.empty() ? std::string("NONE") : kv_utf8_clean(text);
}

// Expects arguments that have passed args_fit and args_one_line, as it checks nothing itself. The
// record copies every text, so the caller's pointers need not outlive the call.
KvTaskRecord make_record(const KvTaskArgs &a)
{
    KvTaskRecord t;
    t.order = a.order;
    t.name = nz(a.name);
    t.icon = nz(a.icon);
    t.envi = nz(a.envi);
    t.exec = nz(a.exec);
    t.desc = kv_one_line(nz(a.desc));
    t.ctrl = nz(a.ctrl);
    t.exit = nz(a.exit);
    t.sort = kv_one_line(nz(a.sort));
    // Only the printed column is cut: order 12345 gives "1234" here, while t.order keeps the full
    // number for sorting and searching.
    t.line[0] = std::to_string(t.order).substr(0, KVTASK_ORDER_COLUMN_WIDTH);
    // The sequence must match the reply columns, because texts[i - 1] fills line[i] and line[0] is
    // the order. names_reply relies on this when it takes the name from line[1].
    const std::string *texts[] = {&t.name, &t.icon, &t.envi, &t.exec,
                                  &t.desc, &t.ctrl, &t.exit, &t.sort};
    for (int i = 1; i < KVTASK_COLUMNS; ++i)
        t.line[i] = column_text(*texts[i - 1]);
    return t;
}

void print_register_block(const char *header, const KvTaskArgs &a)
{
    if (!j_debug)
        return;
    printf("==================================%s\n", header);
    printf("order=%d\n", a.order);
    printf("name=%s\n", kvwm_log_text(a.name).c_str());
    printf("icon=%s\n", kvwm_log_text(a.icon).c_str());
    printf("envi=%s\n", kvwm_log_text(a.envi).c_str());
    printf("exec=%s\n", kvwm_log_text(a.exec).c_str());
    printf("desc=%s\n", kvwm_log_text(a.desc).c_str());
    printf("ctrl=%s\n", kvwm_log_text(a.ctrl).c_str());
    printf("exit=%s\n", kvwm_log_text(a.exit).c_str());
    printf("sort=%s\n", kvwm_log_text(a.sort).c_str());
    printf("==================================\n");
}

// Compares whole names with case, unlike lookup_environment, which accepts a prefix in either
// case.
bool name_in(const KvTaskList &list, const char *name)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const KvTaskRecord &t) { return t.name == nz(name); });
}

// Inserts before the first task of greater order (after equal orders).
void insert_sorted(KvTaskList &list, KvTaskRecord rec)
{
    // The strict comparison keeps tasks of equal order in the sequence they were registered: a new
    // 3 put into 1, 3, 3, 5 lands just before the 5.
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const KvTaskRecord &t) { return t.order > rec.order; });
    list.insert(at, std::move(rec));
}

}  // namespace

// ------------------------------------------------------------ changes

int KvTaskRegistry::register_locked(List &list, const char *header, const KvTaskArgs &a,
                                    bool visible)
{
    // The caller must hold mu_. The block is printed ahead of the checks, so the debug log also
    // shows registrations that are then refused.
    print_register_block(header, a);
    // Tiles are found by name prefix, and "" is a prefix of every name.
    if (!*nz(a.name)) {
        printf("[KVWM] register refused: empty name\n");
        return 0;
    }
    // While a filter is applied the tiles it hides still belong to the list.
    bool taken = name_in(list.tasks, a.name) ||
                 (visible && filtered_ && snapshot_ && name_in(*snapshot_, a.name));
    if (taken) {
        printf("the kvtask name(%s) has be registed!\n", kvwm_log_text(a.name).c_str());
        return 0;
    }
    if (!args_fit(a) || !args_one_line(a))
        return 0;
    // Nothing has been changed up to here, so a refusal leaves the lists, the snapshot and the
    // reply cache as they were.
    KvTaskRecord rec = make_record(a);
    // Under a filter the visible list is only a part, so the new tile is added to the full
    // snapshot by itself. This has to come before the next insertion, which moves rec away and
    // leaves its texts unusable.
    if (visible && a.order <= KVTASK_MAX_REAL_ORDER && filtered_ && snapshot_)
        insert_sorted(*snapshot_, rec);
    insert_sorted(list.tasks, std::move(rec));
    list.changed();
    // Without a filter the visible list is complete and simply becomes the new snapshot.
    // Placeholders start at order 73, above the limit of 72, so adding one does not touch the
    // snapshot.
    if (visible && a.order <= KVTASK_MAX_REAL_ORDER && !(filtered_ && snapshot_))
        snapshot_ = list.tasks;
    return 1;
}

int KvTaskRegistry::register_visible(const KvTaskArgs &a)
{
    std::lock_guard<std::mutex> lock(mu_);
    return register_locked(visible_, "register:", a, true);
}

int KvTaskRegistry::register_invisible(const KvTaskArgs &a)
{
    std::lock_guard<std::mutex> lock(mu_);
    return register_locked(invisible_, "invisible register:", a, false);
}

int KvTaskRegistry::remove_by_order(int order)
{
    std::lock_guard<std::mutex> lock(mu_);
    KvTaskList &l = visible_.tasks;
    if (l.empty()) {
        print_no_task();
        return 0;
    }
    auto it =
        std::find_if(l.begin(), l.end(), [&](const KvTaskRecord &t) { return t.order == order; });
    if (it != l.end()) {
        l.erase(it);
        visible_.changed();
    }
    // The result is 1 even if no task had that order; only an empty list gives 0.
    return 1;
}

// Needs mu_ held already: sort_by calls it under its own lock, and locking the non-recursive mutex
// a second time on the same thread is not allowed.
int KvTaskRegistry::add_empty_channels_locked()
{
    int n = (int)visible_.tasks.size();
    if (n == 0)
        print_no_task();
    if (n > KVTASK_MAX_PADDED)
        return 1;
    // Full pages need no padding. Zero is excluded from this test because an empty list is to get
    // a whole page of placeholders.
    if (n > 0 && n % KVTASK_PAGE_SIZE == 0)
        return 1;
    // With 17 tasks, 17 % 12 is 5, so k is 7 and the target is 24. With none, k is 12.
    int k = KVTASK_PAGE_SIZE - n % KVTASK_PAGE_SIZE;
    for (int i = 0; i < k; ++i) {
        // A buffer on the stack is enough, since register_locked copies the text into the record
        // before it returns.
        char name[32];
        snprintf(name, sizeof name, "empty_%d", i);
        KvTaskArgs a;
        // Counting up from 73 keeps the placeholders in sequence and behind the real tiles when
        // they are inserted.
        a.order = KVTASK_PLACEHOLDER_ORDER + i;
        a.name = name;
        a.icon = KVTASK_PLACEHOLDER_ICON;
        register_locked(visible_, "register:", a, true);
    }
    return 1;
}

int KvTaskRegistry::add_empty_channels()
{
    std::lock_guard<std::mutex> lock(mu_);
    return add_empty_channels_locked();
}

// Takes out one task per call and reports 0 once every remaining task has the wanted category,
// which is what ends the loop in sort_by. The snapshot stays untouched so that hidden tiles can be
// brought back. The caller holds mu_.
int KvTaskRegistry::remove_by_sort_locked(int sort)
{
    KvTaskList &l = visible_.tasks;
    auto it = std::find_if(l.begin(), l.end(), [&](const KvTaskRecord &t) {
        return kvtask_sort_value(t.sort.c_str()) != sort;
    });
    if (it == l.end())
        return 0;
    l.erase(it);
    visible_.changed();
    return 1;
}

int KvTaskRegistry::remove_by_sort(int sort)
{
    std::lock_guard<std::mutex> lock(mu_);
    return remove_by_sort_locked(sort);
}

int KvTaskRegistry::sort_by(int sort)
{
    std::lock_guard<std::mutex> lock(mu_);
    // Each filter starts again from the full snapshot, so filters do not add up: asking for 2
    // after 1 finds the tiles that 1 had hidden.
    if (snapshot_) {
        visible_.tasks = *snapshot_;
        visible_.changed();
    }
    // Set before the padding below, because register_locked reads it to decide whether names in
    // the snapshot count as taken. A sort of 0 ends here with the restored list, unpadded.
    filtered_ = sort != 0;
    if (sort == 0)
        return 1;
    if (visible_.tasks.empty()) {
        print_no_task();
        return 0;
    }
    // The loop ends because every successful call shortens the list. With sort texts "1", "2", "1"
    // and "", filter 1 drops the second and the fourth, and the padding then adds ten placeholders
    // to the two that stay.
    while (remove_by_sort_locked(sort)) {
    }
    add_empty_channels_locked();
    return 1;
}

// For 12 tasks an amount of 29 comes down to 5 steps. The test on n also keeps the division away
// from zero, and a negative amount means no movement.
long kvtask_rotation_steps(long amount, long n)
{
    if (amount <= 0 || n <= 1)
        return 0;
    return amount % n;
}

// Returns 1 on every path, so the result does not tell whether anything moved; an unknown or null
// sequence is ignored without a message.
int KvTaskRegistry::switch_tasks(const char *sequence, int amount)
{
    std::lock_guard<std::mutex> lock(mu_);
    bool forward = sequence && strcmp(sequence, "forward") == 0;
    bool backward = sequence && strcmp(sequence, "backward") == 0;
    if (!forward && !backward)
        return 1;
    KvTaskList &l = visible_.tasks;
    if (amount > 0 && l.empty()) {
        print_no_task();
        return 1;
    }
    // Rotating a list of n tasks by n steps gives the same list, so only
    // the remainder is done.
    long steps = kvtask_rotation_steps(amount, (long)l.size());
    if (steps == 0)
        return 1;
    // One step forward turns A, B, C, D into B, C, D, A; one step backward gives D, A, B, C. steps
    // is between 1 and size - 1 here, so both middle iterators lie inside the list.
    if (forward)
        std::rotate(l.begin(), l.begin() + steps, l.end());
    else
        std::rotate(l.begin(), l.end() - steps, l.end());
    visible_.changed();
    return 1;
}

int KvTaskRegistry::switch2page(int page)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (page <= 0)
        return 1;
    KvTaskList &l = visible_.tasks;
    if (l.empty()) {
        print_no_task();
        return 1;
    }
    // Page 3 looks for order 24. This is the order number of a task, not its position in the list.
    // The arithmetic is done in long long because a large page times 12 would overflow an int.
    long long target = ((long long)page - 1) * KVTASK_PAGE_SIZE;
    // Moving the first task to the end until the target comes first is a
    // rotation to the first task of that order; without one nothing moves.
    auto it =
        std::find_if(l.begin(), l.end(), [&](const KvTaskRecord &t) { return t.order == target; });
    // If the task is already in front, nothing moves and the cached reply columns stay valid.
    if (it != l.end() && it != l.begin()) {
        std::rotate(l.begin(), it, l.end());
        visible_.changed();
    }
    return 1;
}

void KvTaskRegistry::clear()
{
    std::lock_guard<std::mutex> lock(mu_);
    visible_.tasks.clear();
    visible_.changed();
    invisible_.tasks.clear();
    invisible_.changed();
    snapshot_.reset();
    filtered_ = false;
    columns_builds_ = 0;
}

// ------------------------------------------------------------ reads

int KvTaskRegistry::count(bool invisible) const
{
    std::lock_guard<std::mutex> lock(mu_);
    return (int)list_of(invisible).tasks.size();
}

int KvTaskRegistry::first_order() const
{
    std::lock_guard<std::mutex> lock(mu_);
    // Follows rotation: after a successful switch2page(2) this is 12.
    return visible_.tasks.empty() ? -1 : visible_.tasks.front().order;
}

std::string KvTaskRegistry::names_reply() const
{
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    int n = 0;
    for (const KvTaskRecord &t : visible_.tasks) {
        // Compares before counting, so the thirteenth task ends the loop and twelve names are
        // written.
        if (n++ == KVTASK_PAGE_SIZE)
            break;
        if (!t.name.empty())
            out += t.line[1];
        out += '\n';
    }
    return out;
}

// Row n of every column belongs to the same task, since each task adds exactly one line to all
// nine. The cache is mutable and filled under mu_ by the first read after a change, so any code
// that alters a list must call changed() or old columns are served. The caller gets a copy it can
// use after the lock is released.
KvTaskColumns KvTaskRegistry::list_reply(bool invisible) const
{
    std::lock_guard<std::mutex> lock(mu_);
    const List &l = list_of(invisible);
    if (!l.columns) {
        KvTaskColumns cols;
        for (const KvTaskRecord &t : l.tasks) {
            for (int i = 0; i < KVTASK_COLUMNS; ++i) {
                cols[i] += t.line[i];
                cols[i] += '\n';
            }
        }
        l.columns = std::move(cols);
        ++columns_builds_;
    }
    return *l.columns;
}

// The given name may be longer than the task's: a task "boxee" is found for "Boxee-main". The
// first match in list order wins, even if a later task matches more closely. The texts returned
// are the raw ones, so an empty envi comes back empty and not as "NONE".
bool KvTaskRegistry::lookup_environment(bool invisible, const char *name, std::string *envi,
                                        std::string *exec) const
{
    std::lock_guard<std::mutex> lock(mu_);
    envi->clear();
    exec->clear();
    if (!name)
        return false;
    for (const KvTaskRecord &t : list_of(invisible).tasks) {
        if (strlen(name) >= t.name.size() &&
            g_ascii_strncasecmp(name, t.name.c_str(), t.name.size()) == 0) {
            *envi = t.envi;
            *exec = t.exec;
            return true;
        }
    }
    return false;
}

KvTaskList KvTaskRegistry::visible() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return visible_.tasks;
}

KvTaskList KvTaskRegistry::invisible() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return invisible_.tasks;
}

std::optional<KvTaskList> KvTaskRegistry::snapshot() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return snapshot_;
}

int KvTaskRegistry::columns_builds() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return columns_builds_;
}

// ------------------------------------------------------------ the process's registry

KvTaskRegistry &kvtask_registry()
{
    // Built on the first call; C++ guarantees that threads arriving together construct it once.
    static KvTaskRegistry registry;
    return registry;
}

// The result only borrows the caller's pointers, so they must stay valid until the registration
// call returns.
static KvTaskArgs args_of(int order, const char *name, const char *icon, const char *envi,
                          const char *exec, const char *desc, const char *ctrl, const char *exit,
                          const char *sort)
{
    KvTaskArgs a;
    a.order = order;
    a.name = nz(name);
    a.icon = nz(icon);
    a.envi = nz(envi);
    a.exec = nz(exec);
    a.desc = nz(desc);
    a.ctrl = nz(ctrl);
    a.exit = nz(exit);
    a.sort = nz(sort);
    return a;
}

int kvtask_register(int order, const char *name, const char *icon, const char *envi,
                    const char *exec, const char *desc, const char *ctrl, const char *exit,
                    const char *sort)
{
    return kvtask_registry().register_visible(
        args_of(order, name, icon, envi, exec, desc, ctrl, exit, sort));
}

int kvtask_invisible_register(int order, const char *name, const char *icon, const char *envi,
                              const char *exec, const char *desc, const char *ctrl,
                              const char *exit, const char *sort)
{
    return kvtask_registry().register_invisible(
        args_of(order, name, icon, envi, exec, desc, ctrl, exit, sort));
}

int kvtask_remove_by_order(int order)
{
    return kvtask_registry().remove_by_order(order);
}
int add_empty_channels(void)
{
    return kvtask_registry().add_empty_channels();
}
int kvtask_sort_by(int sort)
{
    return kvtask_registry().sort_by(sort);
}
int kvtask_remove_by_sort(int sort)
{
    return kvtask_registry().remove_by_sort(sort);
}
int kvtask_switch(const char *sequence, int amount)
{
    return kvtask_registry().switch_tasks(sequence, amount);
}
int kvtask_switch2page(int page)
{
    return kvtask_registry().switch2page(page);
}
int kvtask_count(bool invisible)
{
    return kvtask_registry().count(invisible);
}
int kvtask_first_order(void)
{
    return kvtask_registry().first_order();
}
std::string kvtask_names_reply(void)
{
    return kvtask_registry().names_reply();
}

// cols must have room for all nine columns. Moving out of c is fine, because it is this function's
// own copy and not the registry's cache.
void kvtask_list_reply(bool invisible, std::string cols[KVTASK_COLUMNS])
{
    KvTaskColumns c = kvtask_registry().list_reply(invisible);
    for (int i = 0; i < KVTASK_COLUMNS; ++i)
        cols[i] = std::move(c[i]);
}

bool kvtask_lookup_environment(bool invisible, const char *name, std::string *envi,
                               std::string *exec)
{
    return kvtask_registry().lookup_environment(invisible, name, envi, exec);
}

void kvtask_registry_clear(void)
{
    kvtask_registry().clear();
}

// Reads the leading number and ignores what follows, so "2abc" gives 2. Null, empty and
// non-numeric texts give 0, and such tasks are dropped by every non-zero filter.
int kvtask_sort_value(const char *sort)
{
    if (!sort)
        return 0;
    errno = 0;
    char *end = nullptr;
    long v = strtol(sort, &end, 10);
    if (end == sort)
        return 0;
    // A long can be wider than an int, so the value is clamped before the cast: where long has 64
    // bits, "3000000000" gives INT_MAX instead of a wrapped number.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}
