// MerloP21AttReadManager: the attributes read for an entity written under an older keyword without "name".
#include "merlo/MerloP21AttReadManager.h"

#include "vorn/core/VornDomain.h"
#include "vorn/core/vorn_text.h"

// Picks the attribute list that fits the keyword an entity was written under, building the list
// without "name" once per domain and keeping it there under this manager kind.
uint32_t MerloP21AttReadManager::kind()
{
    static const uint32_t k = vorn_next_serial();
    return k;
}

std::vector<VornAttribute*>* merlo_p21_att_read(VornDomain* domain, VornObject* object, const char* keyword)
{
    if (!domain) return nullptr;
    auto* all = const_cast<std::vector<VornAttribute*>*>(domain->attributes());
    if (!keyword || vorn_strcasecmp(keyword, domain->name() ? domain->name() : "") == 0 ||
        vorn_strcasecmp(keyword, domain->shortName() ? domain->shortName() : "") == 0)
        return all;
    // The keyword is no part of the lookup, so one list serves every older keyword of the domain.
    auto* manager = static_cast<MerloP21AttReadManager*>(domain->findManager(MerloP21AttReadManager::kind()));
    if (!manager) {
        manager = new MerloP21AttReadManager();
        domain->addManager(manager);
        if (all)
            for (VornAttribute* a : *all)
                if (!a->name() || vorn_strcasecmp(a->name(), "name") != 0) manager->attributes.push_back(a);
    }
    // Set on each such call, also when the list already existed, because the reader gets no "name"
    // to fill.
    if (object) object->putString("", "name", 0);
    return &manager->attributes;
}
