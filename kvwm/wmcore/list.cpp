/*
 * Implements the list on plain nodes that it allocates and frees itself, while the data pointers
 * stay the caller's to manage. Callers must store the returned head, since adding or removing at
 * the front changes it. Allocation uses nothrow new, so running out of memory yields the old list
 * instead of an exception.
 */
#include "kvwm/wmcore/list.h"

#include <new>

static struct list *new_node(void *data, struct list *next)
{
    struct list *n = new (std::nothrow) struct list;
    if (n) {
        n->next = next;
        n->data = data;
    }
    return n;
}

struct list *list_prepend(struct list *l, void *data)
{
    struct list *n = new_node(data, l);
    return n ? n : l;
}

struct list *list_append(struct list *l, void *data)
{
    struct list *n = new_node(data, nullptr);
    if (!n)
        return l;
    if (!l)
        return n;
    struct list *t = l;
    while (t->next)
        t = t->next;
    t->next = n;
    return l;
}

struct list *list_insert_before(struct list *l, struct list *before, void *data)
{
    // The walk keeps the address of the pointer to change, starting with the local head, so
    // inserting before the first node needs no special case.
    struct list **link = &l;
    while (*link && *link != before)
        link = &(*link)->next;
    struct list *n = new_node(data, *link);
    if (!n)
        return l;
    *link = n;
    return l;
}

struct list *list_delete(struct list *l, void *data)
{
    if (!data)
        return l;
    for (struct list **link = &l; *link; link = &(*link)->next) {
        if ((*link)->data == data) {
            struct list *gone = *link;
            *link = gone->next;
            delete gone;
            break;
        }
    }
    return l;
}

struct list *list_to_head(struct list *l, void *data)
{
    if (!data)
        return l;
    return list_prepend(list_delete(l, data), data);
}

struct list *list_to_tail(struct list *l, void *data)
{
    if (!data)
        return l;
    return list_append(list_delete(l, data), data);
}
