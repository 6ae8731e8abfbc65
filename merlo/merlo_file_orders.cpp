// Files of an older protocol that write an entity's attributes in another order than the merged schema.
#include "merlo/merlo_file_orders.h"

#include <cstring>

#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_protocols.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornSelectTree.h"

namespace {

// The domain's attribute declared by `owner` under `name`, or null.
VornAttribute* attributeOf(VornDomain* domain, const char* owner, const char* name)
{
    // The name alone is not enough, since attributes declared by different entities can share one;
    // the declaring entity must match too. Missing names or declarations count as no match.
    const std::vector<VornAttribute*>* all = domain->attributes();
    if (!all) return nullptr;
    for (VornAttribute* a : *all) {
        VornAttribute* declared = a->declaring();
        VornDomain* by = declared ? declared->owner() : nullptr;
        if (a->name() && std::strcmp(a->name(), name) == 0 && by && by->name() && std::strcmp(by->name(), owner) == 0)
            return a;
    }
    return nullptr;
}

MerloFileOrderManager* managerOf(VornDomain* domain)
{
    // The cast relies on the manager having been found under this class's own kind number.
    return static_cast<MerloFileOrderManager*>(domain->findManager(MerloFileOrderManager::kind()));
}

}  // namespace

uint32_t MerloFileOrderManager::kind()
{
    // Drawn once, on the first call, so the number stays the same for the rest of the run.
    static const uint32_t k = vorn_next_serial();
    return k;
}

void merlo_install_file_orders(VornDesign* schema)
{
    if (!schema) return;
    const MerloFileOrderRow* rows = merlo_schema_file_orders;
    for (size_t i = 0; i < merlo_schema_file_order_count;) {
        // A group is a run of neighbouring rows with the same entity and protocol. Rows of one
        // group must stay adjacent, or each part is judged as a separate order.
        size_t end = i + 1;
        while (end < merlo_schema_file_order_count && std::strcmp(rows[end].entity, rows[i].entity) == 0 &&
               std::strcmp(rows[end].protocol, rows[i].protocol) == 0)
            ++end;
        const uint32_t key = merlo_ap_key_of_header_name(rows[i].protocol);
        VornDomain* domain = vorn_find_named_object(schema, rows[i].entity);
        std::vector<VornAttribute*> order;
        for (size_t r = i; domain && r < end; ++r)
            if (VornAttribute* a = attributeOf(domain, rows[r].owner, rows[r].attribute)) order.push_back(a);
        // Accepted only if every row found its attribute and the count equals the domain's: for
        // five attributes, four rows, or five with one unmatched, install nothing.
        const bool whole = domain && domain->attributes() && order.size() == end - i &&
                           order.size() == domain->attributes()->size();
        // A hook set by other code is left in place. Finding this one already there is fine: it
        // means another protocol's order was installed for the same domain.
        if (whole && key != 0 && key != kMerloApUnknown &&
            (!domain->readAttributeListHook || domain->readAttributeListHook == &merlo_p21_file_order_read)) {
            MerloFileOrderManager* manager = managerOf(domain);
            if (!manager) {
                manager = new MerloFileOrderManager();
                domain->addManager(manager);
            }
            manager->orders.emplace_back(key, std::move(order));
            domain->readAttributeListHook = &merlo_p21_file_order_read;
        }
        i = end;
    }
}

// Picks the order by the protocol of the object's schema set; the first entry with that key wins.
// The result points into the manager, not to a copy, and is null when no order applies.
std::vector<VornAttribute*>* merlo_p21_file_order_read(VornDomain* domain, VornObject* object, const char*)
{
    VornSchemaSet* set = merlo_schema_set_of(object);
    MerloFileOrderManager* manager = set && domain ? managerOf(domain) : nullptr;
    if (!manager) return nullptr;
    const uint32_t protocol = merlo_ap_protocol_key(set);
    for (auto& [key, order] : manager->orders)
        if (key == protocol) return &order;
    return nullptr;
}
