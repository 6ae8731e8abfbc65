// VornAvlTreeEntry: base of the entries of an intrusive AVL tree keyed by an unsigned 32-bit number.
#ifndef VORN_CORE_VORNAVLTREEENTRY_H
#define VORN_CORE_VORNAVLTREEENTRY_H

#include <cstdint>

// A tree is referred to by its root entry; subclasses add their payload. Entries with an equal key that
// compare different (compare(entry) != 0) hang on the `next` chain of the entry in the tree.
class VornAvlTreeEntry {
public:
    VornAvlTreeEntry() = default;
    explicit VornAvlTreeEntry(uint32_t key) : number(key) {}
    virtual ~VornAvlTreeEntry() = default;
    VornAvlTreeEntry(const VornAvlTreeEntry&) = delete;
    VornAvlTreeEntry& operator=(const VornAvlTreeEntry&) = delete;

    // Lookups by text or entry and the argument-less comparison belong to subclasses:
    // the base reports message 1037 and answers null or 0.
    virtual VornAvlTreeEntry* find(const char* key);
    virtual VornAvlTreeEntry* find(VornAvlTreeEntry* entry);
    // The entry of this subtree whose number equals the key, null when none.
    virtual VornAvlTreeEntry* find(uint32_t key);
    virtual VornAvlTreeEntry* find_insensitive(const char* key);
    virtual int32_t compare();
    // Own number minus the other's, as a signed 32-bit value.
    virtual int32_t compare(VornAvlTreeEntry* other);
    virtual int32_t compare(uint32_t key);
    // Prints the subtree sideways on standard output, smaller keys above, each entry as number(balance).
    virtual void printTree(int indent, int side);
    virtual void print();
    // Prints the subtree in key order, without separators.
    virtual void printInOrder(int indent);
    virtual void printHook() { print(); }

    // Inserts the entry with rebalancing and answers the new root (the entry itself for a null root).
    // An entry whose key is present and that compares equal to an entry there is not inserted:
    // the caller keeps it.
    static VornAvlTreeEntry* insert(VornAvlTreeEntry* root, VornAvlTreeEntry* entry);
    // Deletes every entry of the tree, chains included.
    static void deleteTree(VornAvlTreeEntry* root);

    int32_t balance = -1;  // right height minus left height; -1 on construction, 0 once in a tree
    uint32_t number = 0;
    VornAvlTreeEntry* left = nullptr;
    VornAvlTreeEntry* next = nullptr;
    VornAvlTreeEntry* right = nullptr;
};

#endif
