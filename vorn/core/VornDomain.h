// VornDomain: the dictionary entry of one type; holds the object entries of its objects.
#ifndef VORN_CORE_VORNDOMAIN_H
#define VORN_CORE_VORNDOMAIN_H

#include "vorn/core/VornObject.h"

// The data dictionary extends this class; objects need only its chain of entries.
class VornDomain : public virtual VornStructure {
public:
    VornTypePtr* classType() const override;

    VornObjectEntry* entries = nullptr;  // one per section holding objects of the domain, newest first

    static VornTypePtr s_type;
};

#endif
