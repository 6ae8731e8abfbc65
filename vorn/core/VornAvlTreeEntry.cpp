// VornAvlTreeEntry: insertion with single and double rotations, lookup by number, debug printing.
#include "vorn/core/VornAvlTreeEntry.h"

#include <cstdio>

#include "vorn/core/VornMessage.h"

namespace {

// Keeps caller-supplied entries in a height-balanced tree ordered by their unsigned number. insert
// walks down once, links the entry as a leaf, corrects the balances below the deepest unbalanced
// node and rotates at most once there, so the caller must go on with the root it returns. Entries
// that share a number but compare different sit on the next chain of one tree node; lookup by
// number and the printing stop at that node, while deleteTree also frees the chain.
constexpr uint32_t kMustOverride = 1037;

// Only reports: control returns to the caller, which then gets null or 0 as an ordinary answer.
void mustOverride(const char* function)
{
    vorn_report_code(vorn_errors(), kMustOverride, "VornAvlTreeEntry", function);
}

}  // namespace

VornAvlTreeEntry* VornAvlTreeEntry::find(const char*)
{
    mustOverride("find (char *)");
    return nullptr;
}

VornAvlTreeEntry* VornAvlTreeEntry::find(VornAvlTreeEntry*)
{
    mustOverride("find (VornAvlTreeEntry *)");
    return nullptr;
}

// Descends with the same unsigned comparison as insert. With several entries under one number the
// answer is the head of the chain, and the caller follows next for the others.
VornAvlTreeEntry* VornAvlTreeEntry::find(uint32_t key)
{
    VornAvlTreeEntry* p = this;
    while (p && p->number != key) p = key < p->number ? p->left : p->right;
    return p;
}

VornAvlTreeEntry* VornAvlTreeEntry::find_insensitive(const char*)
{
    mustOverride("find_insensitive()");
    return nullptr;
}

int32_t VornAvlTreeEntry::compare()
{
    mustOverride("compare()");
    return 0;
}

// The unsigned subtraction wraps and the cast restores the sign: 3 against 5 gives 4294967294,
// read as -2.
int32_t VornAvlTreeEntry::compare(VornAvlTreeEntry* other) { return static_cast<int32_t>(number - other->number); }

int32_t VornAvlTreeEntry::compare(uint32_t key) { return static_cast<int32_t>(number - key); }

void VornAvlTreeEntry::printTree(int indent, int side)
{
    // The left subtree goes first so that smaller keys come out above; side tells a child which
    // branch mark to print, and 0 prints none.
    if (left) left->printTree(indent + 2, -1);
    std::printf("%*s%s", indent, "", side < 0 ? "/--> " : side > 0 ? "\\--> " : "");
    print();
    std::printf("\n");
    if (right) right->printTree(indent + 2, 1);
}

void VornAvlTreeEntry::print() { std::printf("%u(%d)", number, balance); }

void VornAvlTreeEntry::printInOrder(int indent)
{
    // Children get indent 0, so only the entry the call started on is indented.
    if (left) left->printInOrder(0);
    std::printf("%*s", indent, "");
    printHook();
    if (right) right->printInOrder(0);
}

VornAvlTreeEntry* VornAvlTreeEntry::insert(VornAvlTreeEntry* root, VornAvlTreeEntry* entry)
{
    if (!entry) return root;
    if (!root) {
        entry->balance = 0;
        entry->left = entry->right = nullptr;
        return entry;
    }
    const uint32_t key = entry->number;

    // Walk down, remembering the deepest unbalanced node (the critical node) and its parent.
    VornAvlTreeEntry* critical = root;
    VornAvlTreeEntry* criticalParent = nullptr;
    VornAvlTreeEntry* parent = nullptr;
    for (VornAvlTreeEntry* p = root; p;) {
        if (p->number == key) {
            // compare is virtual: with the base version equal numbers always give 0, so chains
            // arise only when a subclass tells such entries apart.
            for (VornAvlTreeEntry* q = p; q; q = q->next) {
                if (q->compare(entry) == 0) return root;
            }
            // Linking behind the head leaves the tree links and heights untouched, so no
            // rebalancing is needed.
            entry->next = p->next;
            p->next = entry;
            return root;
        }
        // A leaning node either absorbs the growth or is rotated back to its former height, so
        // nothing above it needs a new balance.
        if (p->balance != 0) {
            critical = p;
            criticalParent = parent;
        }
        parent = p;
        p = key < p->number ? p->left : p->right;
    }

    entry->left = entry->right = nullptr;
    entry->balance = 0;
    if (key < parent->number) {
        parent->left = entry;
    } else {
        parent->right = entry;
    }

    // Equality is impossible here, since an equal key returned during the walk.
    const int dir = key > critical->number ? 1 : -1;
    VornAvlTreeEntry* d = dir > 0 ? critical->right : critical->left;
    // Every node between the critical node and the new leaf had balance 0, so each now leans
    // towards the leaf.
    for (VornAvlTreeEntry* q = d; q != entry; q = key > q->number ? q->right : q->left) {
        q->balance = key > q->number ? 1 : -1;
    }

    // Only the root can be critical with balance 0, when the whole path was even; the tree grows
    // by one level.
    if (critical->balance == 0) {
        critical->balance = dir;
        return root;
    }
    // The leaf went to the shorter side, which evens the node out without changing its height.
    if (critical->balance == -dir) {
        critical->balance = 0;
        return root;
    }

    VornAvlTreeEntry* top;
    // The taller side grew again. With 10 above 20, inserting 30 gives d = 20 leaning right like
    // 10, so 20 moves up with 10 and 30 below it.
    if (d->balance == dir) {
        // Single rotation: d moves up, the critical node takes d's inner child.
        if (dir > 0) {
            critical->right = d->left;
            d->left = critical;
        } else {
            critical->left = d->right;
            d->right = critical;
        }
        critical->balance = 0;
        d->balance = 0;
        top = d;
    } else {
        // Double rotation: d's inner child g moves up with d and the critical node as its children.
        VornAvlTreeEntry* g = dir > 0 ? d->left : d->right;
        // With 10 above 30, inserting 20 makes g the new leaf and h 0, so both neighbours end
        // even. Otherwise g's shorter subtree goes to either the critical node or d, and the one
        // that receives it leans away from it.
        const int h = g->balance;
        if (dir > 0) {
            d->left = g->right;
            critical->right = g->left;
            g->right = d;
            g->left = critical;
        } else {
            d->right = g->left;
            critical->left = g->right;
            g->left = d;
            g->right = critical;
        }
        critical->balance = h == dir ? -dir : 0;
        d->balance = h == -dir ? dir : 0;
        g->balance = 0;
        top = g;
    }

    // Without a parent the critical node was the root, so the rotated top replaces it for the
    // caller.
    if (!criticalParent) return top;
    if (criticalParent->left == critical) {
        criticalParent->left = top;
    } else {
        criticalParent->right = top;
    }
    return root;
}

void VornAvlTreeEntry::deleteTree(VornAvlTreeEntry* root)
{
    if (!root) return;
    // Subtrees go first because their links are read from the root entry, which the loop below
    // deletes. Entries must come from new.
    deleteTree(root->left);
    deleteTree(root->right);
    for (VornAvlTreeEntry* p = root; p;) {
        VornAvlTreeEntry* following = p->next;
        delete p;
        p = following;
    }
}

