// Files of an older protocol that write an entity's attributes in another order than the merged schema:
// their instances read each value into the attribute it stands for.
#ifndef MERLO_MERLO_FILE_ORDERS_H
#define MERLO_MERLO_FILE_ORDERS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "vorn/core/VornManager.h"

class VornAttribute;
class VornDesign;
class VornDomain;
class VornObject;

// Hangs on a domain that has file orders: per AP key, the domain's attributes in the order such a file
// writes them. The attributes belong to the domain.
class MerloFileOrderManager : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind();

    std::vector<std::pair<uint32_t, std::vector<VornAttribute*>>> orders;
};

// Gives every domain of the schema's file-order table its manager and the reading hook below. A row
// group whose protocol names no known AP key, or whose attributes the domain does not have, is left out.
void merlo_install_file_orders(VornDesign* schema);

// The reader's attribute-list hook: the file order of the protocol the object's file was read under
// (merlo_ap_protocol_key), or null (the domain's own order) when that protocol has none.
std::vector<VornAttribute*>* merlo_p21_file_order_read(VornDomain* domain, VornObject* object, const char* keyword);

#endif
