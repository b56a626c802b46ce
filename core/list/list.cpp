// Doubly linked list of untyped payloads. The list owns its elements; payloads belong to the
// caller unless the list is freed with free_payload.
#include "core/list/list.h"

#include <cstdlib>

#include "common/utils/check.h"
#include "common/utils/utils.h"

namespace {

constexpr const char* module = "list";

// A head without a tail means the links are corrupt; walking on would read freed memory.
void check_list(plist pl) {
    OVX_CHECK(module, pl != nullptr);
    OVX_CHECK(module, pl->head == nullptr || pl->tail != nullptr);
}

void check_iterator(const iterator* i) {
    OVX_CHECK(module, i != nullptr);
    OVX_CHECK(module, i->parent != nullptr);
}

} // namespace

extern "C" {

plist ovx_int_create_list(void) {
    auto* pl = static_cast<plist>(ovx_int_my_malloc(sizeof(list)));
    pl->head = nullptr;
    pl->tail = nullptr;
    return pl;
}

void ovx_int_add_element(plist pl, void* payload) {
    check_list(pl);
    auto* elem = static_cast<list_element*>(ovx_int_my_malloc(sizeof(list_element)));
    elem->prev = pl->tail;
    elem->next = nullptr;
    elem->payload = payload;
    if (pl->tail != nullptr)
        pl->tail->next = elem;
    else
        pl->head = elem;
    pl->tail = elem;
}

bool ovx_int_is_empty(plist pl) {
    check_list(pl);
    return pl->head == nullptr;
}

void ovx_int_init_iterator(plist pl, iterator* i) {
    check_list(pl);
    OVX_CHECK(module, i != nullptr);
    i->elem = pl->head;
    i->parent = pl;
}

void ovx_int_init_rev_iterator(plist pl, iterator* i) {
    check_list(pl);
    OVX_CHECK(module, i != nullptr);
    i->elem = pl->tail;
    i->parent = pl;
}

void* ovx_int_get_next(iterator* i) {
    check_iterator(i);
    if (i->elem == nullptr)
        return nullptr;
    void* payload = i->elem->payload;
    i->elem = i->elem->next;
    return payload;
}

void* ovx_int_get_prev(iterator* i) {
    check_iterator(i);
    if (i->elem == nullptr)
        return nullptr;
    void* payload = i->elem->payload;
    i->elem = i->elem->prev;
    return payload;
}

void* ovx_int_get_current(iterator* i) {
    check_iterator(i);
    return i->elem != nullptr ? i->elem->payload : nullptr;
}

// Removes the element that the last forward step returned.
void* ovx_int_delete_current(plist pl, iterator* i) {
    check_list(pl);
    check_iterator(i);
    OVX_CHECK(module, i->parent == pl);
    if (pl->head == nullptr) {
        ovx_int_log_message("Attempted to delete from empty list!\n");
        return nullptr;
    }
    list_element* victim = nullptr;
    if (i->elem == nullptr)
        victim = pl->tail; // a walk that ran to its end last returned the tail
    else if (i->elem == pl->head)
        victim = pl->head;
    else
        victim = i->elem->prev;
    if (victim == nullptr) {
        ovx_int_log_message("Can't determine which element to delete!\n");
        return nullptr;
    }
    if (victim == pl->head)
        pl->head = victim->next;
    if (victim == pl->tail)
        pl->tail = victim->prev;
    if (victim->prev != nullptr)
        victim->prev->next = victim->next;
    if (victim->next != nullptr)
        victim->next->prev = victim->prev;
    // The iterator must never keep pointing at freed memory: when it stood on the element
    // removed, it moves on to the element that followed.
    if (i->elem == victim)
        i->elem = victim->next;
    void* payload = victim->payload;
    std::free(victim);
    return payload;
}

void ovx_int_free_list(plist list_ptr, bool free_payload) {
    check_list(list_ptr);
    list_element* elem = list_ptr->head;
    while (elem != nullptr) {
        list_element* next = elem->next;
        if (free_payload)
            std::free(elem->payload);
        std::free(elem);
        elem = next;
    }
    std::free(list_ptr);
}

int ovx_int_list2string_list(plist l, char*** ids) {
    check_list(l);
    OVX_CHECK(module, ids != nullptr);
    int count = 0;
    for (const list_element* e = l->head; e != nullptr && e->payload != nullptr; e = e->next)
        ++count;
    auto** strings = static_cast<char**>(ovx_int_my_malloc((count + 1) * sizeof(char*)));
    iterator it;
    ovx_int_init_iterator(l, &it);
    for (int n = 0; n < count; ++n)
        strings[n] = static_cast<char*>(ovx_int_get_next(&it));
    strings[count] = nullptr;
    ovx_int_free_list(l, false);
    *ids = strings;
    return count;
}

void ovx_int_array_cleanup(char*** a) {
    OVX_CHECK(module, a != nullptr);
    if (*a == nullptr)
        return;
    for (char** s = *a; *s != nullptr; ++s)
        std::free(*s);
    std::free(*a);
    *a = nullptr;
}

} // extern "C"
