// The tile registry (see registry.h).  Lists are plain singly linked lists
// of heap records; the registry owns every node.
#include "kvwm/registry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/debug.h"

KVTASK_TYPE *g_kvtask_first = nullptr;
KVTASK_TYPE *g_kvtask_invisible_first = nullptr;
KVTASK_TYPE *g_kvtask_all = nullptr;
GRecMutex g_kvtask_lock;

namespace {

struct RegistryLock {
    RegistryLock() { g_rec_mutex_lock(&g_kvtask_lock); }
    ~RegistryLock() { g_rec_mutex_unlock(&g_kvtask_lock); }
    RegistryLock(const RegistryLock &) = delete;
    RegistryLock &operator=(const RegistryLock &) = delete;
};

void print_no_task() { printf("There's no task\n"); }

void free_list(KVTASK_TYPE *head)
{
    while (head) {
        KVTASK_TYPE *next = head->next;
        g_free(head);
        head = next;
    }
}

int list_length(const KVTASK_TYPE *head)
{
    int n = 0;
    for (; head; head = head->next)
        ++n;
    return n;
}

const char *nz(const char *s) { return s ? s : ""; }

// Copies text into a field of `size` bytes; false when it does not fit.
bool fits(const char *field_name, const char *text, size_t size)
{
    size_t len = strlen(nz(text));
    if (len < size)
        return true;
    printf("[KVWM] register refused: %s is %zu bytes, at most %zu\n", field_name, len, size - 1);
    return false;
}

struct TaskArgs {
    int order;
    const char *name, *icon, *envi, *exec, *desc, *ctrl, *exit, *sort;
};

bool args_fit(const TaskArgs &a)
{
    return fits("name", a.name, KVTASK_TEXT_SIZE) && fits("icon", a.icon, KVTASK_TEXT_SIZE) &&
           fits("envi", a.envi, KVTASK_TEXT_SIZE) && fits("exec", a.exec, KVTASK_EXEC_SIZE) &&
           fits("desc", a.desc, KVTASK_TEXT_SIZE) && fits("ctrl", a.ctrl, KVTASK_TEXT_SIZE) &&
           fits("exit", a.exit, KVTASK_TEXT_SIZE) && fits("sort", a.sort, KVTASK_SORT_SIZE);
}

// New node from arguments that fit (checked by args_fit).
KVTASK_TYPE *make_node(const TaskArgs &a)
{
    KVTASK_TYPE *t = g_new0(KVTASK_TYPE, 1);
    t->kvtask_order = a.order;
    g_strlcpy(t->kvtask_name, nz(a.name), sizeof t->kvtask_name);
    g_strlcpy(t->kvtask_icon, nz(a.icon), sizeof t->kvtask_icon);
    g_strlcpy(t->kvtask_envi, nz(a.envi), sizeof t->kvtask_envi);
    g_strlcpy(t->kvtask_exec, nz(a.exec), sizeof t->kvtask_exec);
    g_strlcpy(t->kvtask_desc, nz(a.desc), sizeof t->kvtask_desc);
    g_strlcpy(t->kvtask_ctrl, nz(a.ctrl), sizeof t->kvtask_ctrl);
    g_strlcpy(t->kvtask_exit, nz(a.exit), sizeof t->kvtask_exit);
    g_strlcpy(t->kvtask_sort, nz(a.sort), sizeof t->kvtask_sort);
    t->next = nullptr;
    return t;
}

void print_register_block(const char *header, const TaskArgs &a)
{
    if (!j_debug)
        return;
    printf("==================================%s\n", header);
    printf("order=%d\n", a.order);
    printf("name=%s\n", nz(a.name));
    printf("icon=%s\n", nz(a.icon));
    printf("envi=%s\n", nz(a.envi));
    printf("exec=%s\n", nz(a.exec));
    printf("desc=%s\n", nz(a.desc));
    printf("ctrl=%s\n", nz(a.ctrl));
    printf("exit=%s\n", nz(a.exit));
    printf("sort=%s\n", nz(a.sort));
    printf("==================================\n");
}

bool name_in_list(const KVTASK_TYPE *head, const char *name)
{
    for (; head; head = head->next)
        if (strcmp(head->kvtask_name, nz(name)) == 0)
            return true;
    return false;
}

// Inserts before the first task of greater order (after equal orders).
void insert_sorted(KVTASK_TYPE **head, KVTASK_TYPE *node)
{
    KVTASK_TYPE **link = head;
    while (*link && (*link)->kvtask_order <= node->kvtask_order)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
}

int register_into(KVTASK_TYPE **head, const char *header, const TaskArgs &a, bool visible)
{
    RegistryLock lock;
    print_register_block(header, a);
    if (name_in_list(*head, a.name)) {
        printf("the kvtask name(%s) has be registed!\n", nz(a.name));
        return 0;
    }
    if (!args_fit(a))
        return 0;
    if (!*head) {
        if (visible)
            CreateFirstTask(a.order, a.name, a.icon, a.envi, a.exec, a.desc, a.ctrl, a.exit, a.sort);
        else
            CreateInvisibleFirstTask(a.order, a.name, a.icon, a.envi, a.exec, a.desc, a.ctrl,
                                     a.exit, a.sort);
    } else {
        insert_sorted(head, make_node(a));
    }
    if (visible && a.order <= KVTASK_MAX_REAL_ORDER)
        copy_all_kvtask(g_kvtask_first, &g_kvtask_all);
    return 1;
}

// Moves the first task to the end; the list has at least two tasks.
void rotate_forward_once(KVTASK_TYPE **head)
{
    KVTASK_TYPE *first = *head;
    KVTASK_TYPE *last = first;
    while (last->next)
        last = last->next;
    *head = first->next;
    first->next = nullptr;
    last->next = first;
}

// Moves the last task to the front; the list has at least two tasks.
void rotate_backward_once(KVTASK_TYPE **head)
{
    KVTASK_TYPE *prev = *head;
    while (prev->next->next)
        prev = prev->next;
    KVTASK_TYPE *last = prev->next;
    prev->next = nullptr;
    last->next = *head;
    *head = last;
}

} // namespace

int CreateFirstTask(int order, const char *name, const char *icon, const char *envi,
                    const char *exec, const char *desc, const char *ctrl, const char *exit,
                    const char *sort)
{
    RegistryLock lock;
    TaskArgs a{order, name, icon, envi, exec, desc, ctrl, exit, sort};
    if (g_kvtask_first || !args_fit(a))
        return 0;
    g_kvtask_first = make_node(a);
    return 1;
}

int CreateInvisibleFirstTask(int order, const char *name, const char *icon, const char *envi,
                             const char *exec, const char *desc, const char *ctrl,
                             const char *exit, const char *sort)
{
    RegistryLock lock;
    TaskArgs a{order, name, icon, envi, exec, desc, ctrl, exit, sort};
    if (g_kvtask_invisible_first || !args_fit(a))
        return 0;
    g_kvtask_invisible_first = make_node(a);
    return 1;
}

int kvtask_register(int order, const char *name, const char *icon, const char *envi,
                    const char *exec, const char *desc, const char *ctrl, const char *exit,
                    const char *sort)
{
    TaskArgs a{order, name, icon, envi, exec, desc, ctrl, exit, sort};
    return register_into(&g_kvtask_first, "register:", a, true);
}

int kvtask_invisible_register(int order, const char *name, const char *icon, const char *envi,
                              const char *exec, const char *desc, const char *ctrl,
                              const char *exit, const char *sort)
{
    TaskArgs a{order, name, icon, envi, exec, desc, ctrl, exit, sort};
    return register_into(&g_kvtask_invisible_first, "invisible register:", a, false);
}

int kvtask_remove_by_order(int order)
{
    RegistryLock lock;
    if (!g_kvtask_first) {
        print_no_task();
        return 0;
    }
    for (KVTASK_TYPE **link = &g_kvtask_first; *link; link = &(*link)->next) {
        if ((*link)->kvtask_order == order) {
            KVTASK_TYPE *victim = *link;
            *link = victim->next;
            g_free(victim);
            break;
        }
    }
    return 1;
}

int add_empty_channels(void)
{
    RegistryLock lock;
    int n = list_length(g_kvtask_first);
    if (n == 0)
        print_no_task();
    if (n > KVTASK_MAX_PADDED)
        return 1;
    if (n > 0 && n % KVTASK_PAGE_SIZE == 0)
        return 1;
    int k = KVTASK_PAGE_SIZE - n % KVTASK_PAGE_SIZE;
    for (int i = 0; i < k; ++i) {
        char name[32];
        snprintf(name, sizeof name, "empty_%d", i);
        kvtask_register(KVTASK_PLACEHOLDER_ORDER + i, name, KVTASK_PLACEHOLDER_ICON, "", "", "",
                        "", "", "");
    }
    return 1;
}

int kvtask_sort_value(const char *sort)
{
    if (!sort)
        return 0;
    errno = 0;
    char *end = nullptr;
    long v = strtol(sort, &end, 10);
    if (end == sort)
        return 0;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

int kvtask_remove_by_sort(int sort)
{
    RegistryLock lock;
    for (KVTASK_TYPE **link = &g_kvtask_first; *link; link = &(*link)->next) {
        if (kvtask_sort_value((*link)->kvtask_sort) != sort) {
            KVTASK_TYPE *victim = *link;
            *link = victim->next;
            g_free(victim);
            return 1;
        }
    }
    return 0;
}

int kvtask_sort_by(int sort)
{
    RegistryLock lock;
    if (g_kvtask_all) {
        KVTASK_TYPE *copy = nullptr;
        copy_all_kvtask(g_kvtask_all, &copy);
        free_list(g_kvtask_first);
        g_kvtask_first = copy;
    }
    if (sort == 0)
        return 1;
    if (!g_kvtask_first) {
        print_no_task();
        return 0;
    }
    int others = 0;
    for (const KVTASK_TYPE *t = g_kvtask_first; t; t = t->next)
        if (kvtask_sort_value(t->kvtask_sort) != sort)
            ++others;
    for (int i = 0; i < others; ++i)
        kvtask_remove_by_sort(sort);
    add_empty_channels();
    return 1;
}

long kvtask_rotation_steps(long amount, long n)
{
    if (amount <= 0 || n <= 1)
        return 0;
    return amount % n;
}

int kvtask_switch(const char *sequence, int amount)
{
    RegistryLock lock;
    bool forward = sequence && strcmp(sequence, "forward") == 0;
    bool backward = sequence && strcmp(sequence, "backward") == 0;
    if (!forward && !backward)
        return 1;
    if (amount > 0 && !g_kvtask_first) {
        print_no_task();
        return 1;
    }
    // Rotating a list of n tasks by n steps gives the same list, so only
    // the remainder is done: a huge amount cannot hold the lock for long.
    long steps = kvtask_rotation_steps(amount, list_length(g_kvtask_first));
    for (long i = 0; i < steps; ++i) {
        if (forward)
            rotate_forward_once(&g_kvtask_first);
        else
            rotate_backward_once(&g_kvtask_first);
    }
    return 1;
}

int kvtask_switch2page(int page)
{
    RegistryLock lock;
    if (page <= 0)
        return 1;
    if (!g_kvtask_first) {
        print_no_task();
        return 1;
    }
    long long target = ((long long)page - 1) * KVTASK_PAGE_SIZE;
    int n = list_length(g_kvtask_first);
    for (int i = 0; i < n && g_kvtask_first->kvtask_order != target; ++i) {
        if (n > 1)
            rotate_forward_once(&g_kvtask_first);
    }
    return 1;
}

void copy_all_kvtask(const KVTASK_TYPE *src, KVTASK_TYPE **dst)
{
    RegistryLock lock;
    if (!src)
        return;
    KVTASK_TYPE *head = nullptr, **tail = &head;
    for (; src; src = src->next) {
        KVTASK_TYPE *node = (KVTASK_TYPE *)g_memdup2(src, sizeof *src);
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    free_list(*dst);
    *dst = head;
}

int kvtask_count(bool invisible)
{
    RegistryLock lock;
    return list_length(invisible ? g_kvtask_invisible_first : g_kvtask_first);
}

int kvtask_first_order(void)
{
    RegistryLock lock;
    return g_kvtask_first ? g_kvtask_first->kvtask_order : -1;
}

std::string kvtask_format_names(const KVTASK_TYPE *head)
{
    std::string out;
    for (int i = 0; head && i < KVTASK_PAGE_SIZE; head = head->next, ++i) {
        out += head->kvtask_name;
        out += '\n';
    }
    return out;
}

void kvtask_format_columns(const KVTASK_TYPE *head, std::string cols[9])
{
    for (int i = 0; i < 9; ++i)
        cols[i].clear();
    auto add = [](std::string &col, const char *value) {
        col += *value ? value : "NONE";
        col += '\n';
    };
    for (; head; head = head->next) {
        std::string order = std::to_string(head->kvtask_order).substr(0, KVTASK_ORDER_COLUMN_WIDTH);
        cols[0] += order + "\n";
        add(cols[1], head->kvtask_name);
        add(cols[2], head->kvtask_icon);
        add(cols[3], head->kvtask_envi);
        add(cols[4], head->kvtask_exec);
        add(cols[5], head->kvtask_desc);
        add(cols[6], head->kvtask_ctrl);
        add(cols[7], head->kvtask_exit);
        add(cols[8], head->kvtask_sort);
    }
}

std::string kvtask_names_reply(void)
{
    RegistryLock lock;
    return kvtask_format_names(g_kvtask_first);
}

void kvtask_list_reply(bool invisible, std::string cols[9])
{
    RegistryLock lock;
    kvtask_format_columns(invisible ? g_kvtask_invisible_first : g_kvtask_first, cols);
}

bool kvtask_lookup_environment(bool invisible, const char *name, std::string *envi,
                               std::string *exec)
{
    RegistryLock lock;
    envi->clear();
    exec->clear();
    if (!name)
        return false;
    for (const KVTASK_TYPE *t = invisible ? g_kvtask_invisible_first : g_kvtask_first; t;
         t = t->next) {
        size_t len = strlen(t->kvtask_name);
        if (g_ascii_strncasecmp(name, t->kvtask_name, len) == 0 && strlen(name) >= len) {
            *envi = t->kvtask_envi;
            *exec = t->kvtask_exec;
            return true;
        }
    }
    return false;
}

void kvtask_registry_clear(void)
{
    RegistryLock lock;
    free_list(g_kvtask_first);
    free_list(g_kvtask_invisible_first);
    free_list(g_kvtask_all);
    g_kvtask_first = g_kvtask_invisible_first = g_kvtask_all = nullptr;
}
