// Select trees, schema sets and the complex-type (AND/OR) lookup.
#include "vorn/core/VornSelectTree.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornVec.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_text.h"

namespace {

// Nested selects deeper than this are taken as a cycle in a broken schema.
constexpr int kMaxDepth = 64;

// The representative domain of a kind: integers -> int, reals -> double, enumerations -> VornEnum,
// aggregates -> VornAggregate; null: keep the domain.
VornDomain* representative(VornNodeType kind)
{
    switch (kind) {
    case kVornNodeInt: case kVornNodeShort: case kVornNodeLong: case kVornNodeUshort:
    case kVornNodeUint: case kVornNodeUlong: case kVornNodeChar:
        return vorn_type_domain(&vorn_type_int);
    case kVornNodeFloat: case kVornNodeDouble:
        return vorn_type_domain(&vorn_type_double);
    case kVornNodeBoolean: case kVornNodeLogical: case kVornNodeEnum:
        return vorn_type_domain(&vorn_type_VornEnum);
    case kVornNodeAggregate:
        return vorn_type_domain(&VornAggregate::s_type);
    default:
        return nullptr;
    }
}

std::vector<VornSchemaSet*>& schemaSets()
{
    static auto* sets = new std::vector<VornSchemaSet*>();  // never freed, like the sets
    return *sets;
}

}  // namespace

// ---- Nodes ----

VornDomain* VornSelectNode::domain() const
{
    if (domain_) return domain_;
    return defType ? defType->valueDomain() : nullptr;
}

const char* VornSelectNode::name() const
{
    if (domain_) return domain_->name();
    return defType ? defType->name : nullptr;
}

const char* VornSelectNode::shortName() const
{
    if (domain_) return domain_->shortName();
    return defType ? defType->shortName : nullptr;
}

VornAttribute* VornSelectNode::findAttribute(VornDomain* select) const
{
    const std::vector<VornAttribute*>* all = select ? select->attributes() : nullptr;
    if (!all) return nullptr;
    VornDomain* own = defType ? nullptr : domain();
    for (VornAttribute* a : *all)
        if (defType ? a->defType() == defType : a->domain() == own) return a;
    return nullptr;
}

VornSelectNode* VornSelectNode::findByAttribute(VornAttribute* attribute) const
{
    if (!attribute) return nullptr;
    VornDefType* t = attribute->defType();
    for (VornSelectNode* c : children)
        if (t ? c->defType == t : (!c->defType && c->domain() == attribute->domain())) return c;
    return nullptr;
}

VornSelectNode* VornSelectNode::findByName(const char* text) const
{
    if (!text) return nullptr;
    for (VornSelectNode* c : children) {
        VornDomain* d = c->domain_;
        const char* n = d ? d->name() : (c->defType ? c->defType->name : nullptr);
        if (n && vorn_strcasecmp(n, text) == 0) return c;
    }
    return nullptr;
}

VornSelectNode* VornSelectNode::firstMarkedParent() const
{
    VornSelectNode* firstMarked = nullptr;
    for (VornSelectNode* p : parents) {
        if (!p->mark) continue;
        VornDomain* d = p->domain();
        if (d && d->isSelect()) return p;
        if (!firstMarked) firstMarked = p;
    }
    return firstMarked;
}

// ---- Tree ----

VornSelectTree::~VornSelectTree()
{
    for (VornSelectNode* n : nodes) delete n;
}

VornSelectNode* VornSelectTree::newNode(VornDefType* defType, VornDomain* domain)
{
    auto* n = new VornSelectNode();
    n->defType = defType;
    n->domain_ = defType ? nullptr : domain;
    nodes.push_back(n);
    return n;
}

VornSelectNode* VornSelectTree::nodeOfDomain(VornDomain* domain) const
{
    for (VornSelectNode* n : nodes)
        if (n->domain_ == domain) return n;
    return nullptr;
}

void VornSelectTree::build(VornDomain* select)
{
    for (VornSelectNode* n : nodes) delete n;
    nodes.clear();
    root = newNode(nullptr, select);
    addChildren(root, select, 0);
    markFrom(root);
}

void VornSelectTree::addChildren(VornSelectNode* parent, VornDomain* select, int depth)
{
    if (depth > kMaxDepth) return;
    for (uint32_t i = 0, n = select->ownAttributeCount(); i < n; ++i) {
        VornAttribute* a = select->ownAttributeAt(i);
        VornSelectNode* child = a ? nodeFor(a, depth) : nullptr;
        if (!child) continue;
        parent->children.push_back(child);
        child->parents.push_back(parent);
    }
}

VornSelectNode* VornSelectTree::nodeFor(VornAttribute* member, int depth)
{
    VornDefType* defType = member->defType();
    VornDomain* domain = member->domain();
    for (VornSelectNode* n : nodes)
        if (defType ? n->defType == defType : (!n->defType && n->domain_ == domain)) return n;
    VornSelectNode* node = newNode(defType, domain);
    if (domain && domain->isSelect()) {
        node->domain_ = domain;
        addChildren(node, domain, depth + 1);
        return node;
    }
    if (!defType) return node;
    VornSelectNode* current = node;
    VornDefType* last = defType;
    for (VornDefType* next = last->definedAs(); next; next = next->definedAs()) {
        VornSelectNode* existing = nullptr;
        for (VornSelectNode* n : nodes)
            if (n->defType == next) existing = n;
        if (existing) {
            current->children.push_back(existing);
            existing->parents.push_back(current);
            return node;
        }
        VornSelectNode* link = newNode(next, nullptr);
        current->children.push_back(link);
        link->parents.push_back(current);
        current = link;
        last = next;
        if (nodes.size() > 100000) break;  // a defined type defined as itself
    }
    VornDomain* value = last->valueDomain();
    if (!value) return node;
    if (VornDomain* r = representative(value->nodeType())) value = r;
    VornSelectNode* holder = nodeOfDomain(value);
    if (!holder) holder = newNode(nullptr, value);
    current->children.push_back(holder);
    holder->parents.push_back(current);
    return node;
}

void VornSelectTree::markFrom(VornSelectNode* node)
{
    if (node->mark) return;
    node->mark = 1;
    for (VornSelectNode* c : node->children) {
        VornDomain* d = c->domain();
        bool chained = c->defType && c->defType->definedAs();
        if (!d || !d->isSelect() || chained)
            c->mark = 1;
        else
            markFrom(c);
    }
}

void VornSelectTree::pathFor(std::vector<VornSelectNode*>& path, VornDomain* valueDomain) const
{
    path.clear();
    if (!valueDomain) return;
    VornNodeType kind = valueDomain->nodeType();
    VornSelectNode* target = nullptr;
    if (VornDomain* r = representative(kind)) {
        target = nodeOfDomain(r);
    } else if (kind == kVornNodeEntity) {
        for (VornSelectNode* n : nodes) {
            VornDomain* d = n->domain();
            if (!n->children.empty() || !d) continue;
            if (d == valueDomain || (d->isEntity() && d->hasSubtype(valueDomain))) {
                target = n;
                break;
            }
        }
    } else {
        target = nodeOfDomain(valueDomain);
    }
    for (VornSelectNode* n = target; n && path.size() <= nodes.size(); n = n->parents.empty() ? nullptr : n->parents[0])
        path.push_back(n);
    std::reverse(path.begin(), path.end());
}

// ---- Schema sets ----

VornSchemaSet* vorn_schema_set_register(VornSchemaSet* record, const char* name, uint32_t key)
{
    if (!record) return nullptr;
    record->name = name;
    record->key = key;
    schemaSets().push_back(record);
    return record;
}

VornSchemaSet* vorn_schema_set_find(const char* name)
{
    if (!name) return nullptr;
    for (VornSchemaSet* s : schemaSets())
        if (s->name && vorn_strcasecmp(s->name, name) == 0) return s;
    return nullptr;
}

VornSchemaSet* vorn_schema_set_find_key(uint32_t key)
{
    for (VornSchemaSet* s : schemaSets())
        if (s->key == key) return s;
    return nullptr;
}

// ---- Complex types ----

bool vorn_domain_has_supertypes_exactly(VornDomain* domain, const std::vector<VornDomain*>& list)
{
    if (!domain || domain->superCount() != list.size()) return false;
    for (VornDomain* member : list) {
        bool found = false;
        for (uint32_t i = 0; i < domain->superCount() && !found; ++i) found = domain->superAt(i) == member;
        if (!found) return false;
    }
    return true;
}

void vorn_andor_leaves(const std::vector<VornDomain*>& set, std::vector<VornDomain*>& leaves)
{
    leaves.clear();
    // A member is a leaf unless it is an ancestor of another member. Marking the ancestors of each
    // member once keeps the work to the members and their ancestors: a crafted instance of 100,000
    // parts took minutes when every member was tested against every other.
    std::unordered_set<const VornDomain*> members, above;
    for (VornDomain* d : set) {
        if (!d || !members.insert(d).second || !d->isActive()) continue;
        for (VornDomain* a : d->ancestors()) above.insert(a);
    }
    members.clear();
    for (VornDomain* d : set)
        if (d && !above.count(d) && members.insert(d).second) leaves.push_back(d);
    std::sort(leaves.begin(), leaves.end(), [](VornDomain* a, VornDomain* b) {
        return vorn_strcasecmp_upper(a->name() ? a->name() : "", b->name() ? b->name() : "") < 0;
    });
}

VornDomain* vorn_andor_find(const std::vector<VornDomain*>& set, std::vector<VornDomain*>& leaves, VornDesign* design)
{
    vorn_andor_leaves(set, leaves);
    if (leaves.empty()) return nullptr;
    if (leaves.size() == 1) return leaves[0];
    for (VornDomain* sub : leaves[0]->subtypes()) {
        if (design && vorn_object_design(sub) != design) continue;
        if (sub->complex && vorn_domain_has_supertypes_exactly(sub, leaves)) return sub;
    }
    return nullptr;
}

VornDomain* vorn_andor_create(const std::vector<VornDomain*>& leaves, VornDesign* design)
{
    if (leaves.empty()) return nullptr;
    std::string name;
    for (VornDomain* leaf : leaves) {
        if (!name.empty()) name += "_and_";
        name += leaf->name() ? leaf->name() : "";
    }
    VornDesign* target = design && design->isSchema() ? design : vorn_object_design(leaves[0]);
    VornDomain* d = VornDomain::make(target, name.c_str());
    if (!d) return nullptr;
    d->setComplex(1);
    for (VornDomain* leaf : leaves) d->addSuper(leaf);
    d->activate();
    for (VornDomain* leaf : leaves) {
        const std::vector<VornAttribute*>* all = leaf->attributes();
        if (!all) continue;
        for (VornAttribute* a : *all) {
            if (!a->refinement) continue;
            VornAttribute* mine = d->attributeFor(a);
            if (mine && !mine->refinement) mine->setRefinement(a->refinement);
        }
    }
    return d;
}

VornDomain* vorn_andor_domain(const std::vector<VornDomain*>& set, VornDesign* design, int* created)
{
    std::vector<VornDomain*> leaves;
    VornDomain* d = vorn_andor_find(set, leaves, design);
    bool made = false;
    if (!d && !leaves.empty()) {
        d = vorn_andor_create(leaves, design);
        made = d != nullptr;
    }
    if (created) *created = made ? 1 : 0;
    return d;
}
