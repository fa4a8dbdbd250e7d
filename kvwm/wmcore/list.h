// Singly linked list of the window-manager core: the three client lists and
// the app-rule list are built from it.  Every operation takes the head and
// returns the new head.
#ifndef KVWM_WMCORE_LIST_H
#define KVWM_WMCORE_LIST_H

struct list {
    struct list *next;
    void *data;
};

// New node with the data at the head.
struct list *list_prepend(struct list *l, void *data);
// New node with the data at the tail.
struct list *list_append(struct list *l, void *data);
// New node with the data just before the node `before` (at the tail when
// `before` is not in the list).  When no node can be allocated the list is
// returned unchanged and the element is not added.
struct list *list_insert_before(struct list *l, struct list *before, void *data);
// Removes and frees the first node holding the data; null data or data not
// found leaves the list as it is.
struct list *list_delete(struct list *l, void *data);
// Deletes the data's node, then prepends / appends it; null data does nothing.
struct list *list_to_head(struct list *l, void *data);
struct list *list_to_tail(struct list *l, void *data);

#endif
