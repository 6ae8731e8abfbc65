// Intrusive property lists: push, remove, free, copy by clone, type numbers.
#include "vorn/mesh/store/VornProperty.h"

#include <atomic>

// Keeps lists threaded through the properties' own next pointers, so a property can be in one list
// at a time. Removal and copying work on the address of a link rather than on a node, which spares
// them a special case for the head.
void vorn_property_list_init(VornPropertyList* list) {
  if (list) *list = nullptr;
}

VornProperty* vorn_property_list_push(VornPropertyList* list, VornProperty* property) {
  if (!list) return nullptr;
  VornProperty* old = *list;
  if (property) {
    property->next = old;
    *list = property;
  }
  return old;
}

void vorn_property_list_remove(VornPropertyList* list, VornProperty* property) {
  if (!list || !property) return;
  for (VornProperty** link = list; *link; link = &(*link)->next) {
    if (*link == property) {
      *link = property->next;
      delete property;
      return;
    }
  }
}

void vorn_property_list_free(VornPropertyList* list) {
  if (!list) return;
  // The head is detached before the destructors run, so one that reads the list finds it empty.
  VornProperty* p = *list;
  *list = nullptr;
  while (p) {
    VornProperty* next = p->next;
    delete p;
    p = next;
  }
}

void vorn_property_list_copy(VornPropertyList* target, const VornPropertyList* source) {
  if (!target) return;
  // Clone first: the source may be the target itself.
  VornPropertyList copies = nullptr;
  VornProperty** tail = &copies;
  for (const VornProperty* p = source ? *source : nullptr; p; p = p->next) {
    VornProperty* c = p->clone();
    if (!c) continue;
    // A clone made by copy construction would still point into the source list.
    c->next = nullptr;
    *tail = c;
    tail = &c->next;
  }
  vorn_property_list_free(target);
  *target = copies;
}

int vorn_property_new_type_id() {
  // Atomic, so threads registering types at once get different numbers.
  static std::atomic<int> counter{0};
  return ++counter;
}
