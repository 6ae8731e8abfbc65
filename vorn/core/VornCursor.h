// VornCursor: walks the objects of a design or a section; stays valid while objects are deleted or moved.
#ifndef VORN_CORE_VORNCURSOR_H
#define VORN_CORE_VORNCURSOR_H

#include <cstdint>

class VornDesign;
class VornDesignSection;
class VornDomain;
class VornObject;
class VornObjectEntry;

// Order of a walk: sections in list order, entries newest first, objects in attach order.
class VornCursor {
public:
    VornCursor();
    ~VornCursor();
    VornCursor(const VornCursor&) = delete;
    VornCursor& operator=(const VornCursor&) = delete;

    void traverse(VornDesign* design);
    void traverseSection(VornDesignSection* section);
    // Only entries of this domain or its subtypes (null: any).
    void domain(VornDomain* filter);
    // Only sections of this kind when walking a design (0: any); 1 after construction.
    void sectionKind(int32_t kind);
    void reset();

    VornObject* next();
    VornObject* nextUnmarked(int32_t markSet);
    // Objects the walk covers, whatever the position.
    uint64_t size() const;

    VornObject* current() const { return current_; }
    bool finished() const { return finished_; }

    // Fix-ups run by the object store on every live cursor.
    static void objectLeaving(VornObject* object);
    static void entryDeleting(VornObjectEntry* entry);
    static void sectionLeaving(VornDesignSection* section);
    static void designDeleting(VornDesign* design);

private:
    bool qualifies(const VornObjectEntry* entry) const;
    bool qualifies(const VornDesignSection* section) const;
    VornObject* firstFromSection(VornDesignSection* section) const;
    // The object after `object` in the walk, or null.
    VornObject* after(VornObject* object) const;
    VornObject* afterEntry(VornObjectEntry* entry) const;
    VornObject* afterSection(VornDesignSection* section) const;

    VornCursor* previous_ = nullptr;
    VornCursor* next_ = nullptr;
    VornObject* current_ = nullptr;
    VornDomain* filter_ = nullptr;
    VornDesign* design_ = nullptr;
    VornDesignSection* section_ = nullptr;
    int32_t kind_ = 1;
    bool pending_ = false;
    bool finished_ = false;
};

#endif
