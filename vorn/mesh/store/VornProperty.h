// VornProperty: objects in an intrusive singly linked property list (of a mesh or a face record).
#pragma once

class VornProperty {
public:
  virtual ~VornProperty() = default;
  // Type number of the property class, taken once from vorn_property_new_type_id.
  virtual int propertyType() const = 0;
  // A copy for another list; null (the base) means the property is not copied.
  virtual VornProperty* clone() const { return nullptr; }

  VornProperty* next = nullptr;
};

// A property list is its head pointer, null when empty; the list owns its properties.
using VornPropertyList = VornProperty*;

void vorn_property_list_init(VornPropertyList* list);
// Links the property in front; returns the old head.
VornProperty* vorn_property_list_push(VornPropertyList* list, VornProperty* property);
// Unlinks the property and destroys it; nothing when it is null or not in the list.
void vorn_property_list_remove(VornPropertyList* list, VornProperty* property);
// Destroys every property and empties the list.
void vorn_property_list_free(VornPropertyList* list);
// Destroys target's properties, then appends the clones of source's properties in order,
// skipping those whose clone is null.
void vorn_property_list_copy(VornPropertyList* target, const VornPropertyList* source);
// Next number of a process-wide counter (1, 2, ...).
int vorn_property_new_type_id();

// Base of a property class with a type number of its own, taken on first use: `Kind` is the class.
template <class Kind>
class VornPropertyOfKind : public VornProperty {
public:
  static int type() {
    static const int id = vorn_property_new_type_id();
    return id;
  }
  int propertyType() const override { return type(); }
};

// The first property of the list of class Kind (a VornPropertyOfKind), or null.
template <class Kind>
Kind* vorn_property_find(VornPropertyList list) {
  for (VornProperty* p = list; p; p = p->next) {
    if (p->propertyType() == Kind::type()) return static_cast<Kind*>(p);
  }
  return nullptr;
}
