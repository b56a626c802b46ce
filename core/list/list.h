/* A doubly linked list of untyped payload pointers with a separate iterator. The list owns its
 * elements; whether it also owns the payloads is decided when it is freed. */
#ifndef OVIX_CORE_LIST_LIST_H
#define OVIX_CORE_LIST_LIST_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

typedef struct list_element {
    struct list_element* prev;
    struct list_element* next;
    void* payload;
} list_element;

typedef struct list {
    list_element* head;
    list_element* tail;
} list;

typedef list* plist;

typedef struct {
    list_element* elem; /* what the next step returns; null when the walk is over */
    plist parent;
} iterator;

OVX_API plist ovx_int_create_list(void);
OVX_API void ovx_int_add_element(plist pl, void* payload);
OVX_API bool ovx_int_is_empty(plist pl);
OVX_API void ovx_int_init_iterator(plist pl, iterator* i);
OVX_API void ovx_int_init_rev_iterator(plist pl, iterator* i);
OVX_API void* ovx_int_get_next(iterator* i);
OVX_API void* ovx_int_get_prev(iterator* i);
OVX_API void* ovx_int_get_current(iterator* i);
OVX_API void* ovx_int_delete_current(plist pl, iterator* i);
OVX_API void ovx_int_free_list(plist list_ptr, bool free_payload);
OVX_API int ovx_int_list2string_list(plist l, char*** ids);
OVX_API void ovx_int_array_cleanup(char*** a);

OVX_EXTERN_C_END

#endif
