// Select trees: the members of a select type through nested selects and defined-type chains.
#ifndef VORN_CORE_VORNSELECTTREE_H
#define VORN_CORE_VORNSELECTTREE_H

#include <cstdint>
#include <vector>

class VornAttribute;
class VornDefType;
class VornDomain;

class VornSelectNode {
public:
    // Its domain, or the value domain of its defined type; null when neither resolves.
    VornDomain* domain() const;
    const char* name() const;
    const char* shortName() const;
    // The attribute of a select domain's attributes that stands for this node.
    VornAttribute* findAttribute(VornDomain* select) const;
    // The child standing for an attribute (same defined type when it has one, else same domain).
    VornSelectNode* findByAttribute(VornAttribute* attribute) const;
    // The first child whose domain name (or defined-type name) equals the name, case ignored.
    VornSelectNode* findByName(const char* text) const;
    // The parent to climb to: the first marked parent that is a select, else the first marked one.
    VornSelectNode* firstMarkedParent() const;

    uint32_t mark = 0;  // 1: a place a value can be named from (the root, members of selects)
    VornDefType* defType = nullptr;
    VornDomain* domain_ = nullptr;
    std::vector<VornSelectNode*> parents;
    std::vector<VornSelectNode*> children;
};

class VornSelectTree {
public:
    VornSelectTree() = default;
    ~VornSelectTree();
    VornSelectTree(const VornSelectTree&) = delete;
    VornSelectTree& operator=(const VornSelectTree&) = delete;

    void build(VornDomain* select);
    // The nodes from the root down to the node holding a value of that domain; empty when none.
    void pathFor(std::vector<VornSelectNode*>& path, VornDomain* valueDomain) const;

    VornSelectNode* root = nullptr;
    std::vector<VornSelectNode*> nodes;  // every node, in creation order; owned

private:
    void addChildren(VornSelectNode* parent, VornDomain* select, int depth);
    VornSelectNode* nodeFor(VornAttribute* member, int depth);
    VornSelectNode* newNode(VornDefType* defType, VornDomain* domain);
    VornSelectNode* nodeOfDomain(VornDomain* domain) const;
    void markFrom(VornSelectNode* node);
};

// Schema sets: named identifiers of the schemas a file may declare, kept for the whole process.
struct VornSchemaSet {
    const char* name = nullptr;
    uint32_t word = 0;
    uint32_t key = 0;  // application-protocol number; 0 for a name no protocol claims
};
VornSchemaSet* vorn_schema_set_register(VornSchemaSet* record, const char* name, uint32_t key);
VornSchemaSet* vorn_schema_set_find(const char* name);
VornSchemaSet* vorn_schema_set_find_key(uint32_t key);

// Complex types: the AND/OR domain that combines exactly a set of entity leaves.
// The leaves of the set (members none of whose subtypes is in the set), sorted by name.
void vorn_andor_leaves(const std::vector<VornDomain*>& set, std::vector<VornDomain*>& leaves);
// The existing complex domain for the set (the leaf itself for one leaf), or null; `leaves` receives them.
VornDomain* vorn_andor_find(const std::vector<VornDomain*>& set, std::vector<VornDomain*>& leaves,
                            class VornDesign* design);
// A new complex domain named by joining the leaves' names with "_and_".
VornDomain* vorn_andor_create(const std::vector<VornDomain*>& leaves, class VornDesign* design);
// Found or created; *created (when given) is 1 for a created domain.
VornDomain* vorn_andor_domain(const std::vector<VornDomain*>& set, class VornDesign* design, int* created);
// True when the domain's direct supertypes are exactly the listed domains.
bool vorn_domain_has_supertypes_exactly(VornDomain* domain, const std::vector<VornDomain*>& list);

#endif
