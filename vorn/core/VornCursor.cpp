// VornCursor: ordered walks over designs and sections, and the fix-ups that keep live cursors valid.
#include "vorn/core/VornCursor.h"

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/vorn_mark.h"

namespace {
// Constructors link themselves in here and destructors unlink, because the static fix-ups at the
// end reach a cursor only by following this list. A cursor's address therefore has to stay fixed
// while it lives.
VornCursor* g_cursors = nullptr;  // live cursors, newest first
}

VornCursor::VornCursor()
{
    next_ = g_cursors;
    if (g_cursors) g_cursors->previous_ = this;
    g_cursors = this;
}

VornCursor::~VornCursor()
{
    // A cursor without a predecessor is the head, so the head pointer moves on to its successor.
    // The neighbours are joined directly and no search of the list is needed.
    if (previous_)
        previous_->next_ = next_;
    else if (g_cursors == this)
        g_cursors = next_;
    if (next_) next_->previous_ = previous_;
}

void VornCursor::traverse(VornDesign* design)
{
    // One of design_ and section_ is cleared whenever the other is set, since next() and size()
    // prefer section_ if both are present. The domain filter and the section kind survive a change
    // of target.
    design_ = design;
    section_ = nullptr;
    reset();
}

void VornCursor::traverseSection(VornDesignSection* section)
{
    section_ = section;
    design_ = nullptr;
    reset();
}

void VornCursor::domain(VornDomain* filter)
{
    filter_ = filter;
    reset();
}

void VornCursor::sectionKind(int32_t kind)
{
    kind_ = kind;
    reset();
}

void VornCursor::reset()
{
    current_ = nullptr;
    pending_ = false;
    finished_ = false;
}

// The filter's own domain matches even while inactive. Any other domain has to be active before
// its supertypes are consulted, and an entry without a domain passes only when no filter is set.
bool VornCursor::qualifies(const VornObjectEntry* entry) const
{
    if (!filter_) return true;
    VornDomain* d = entry->domain;
    if (!d) return false;
    if (d == filter_) return true;
    if (!d->isActive()) return false;
    // Also a filter that is another domain object of the same type (a stand-in made before the schema).
    return d->isSubtypeOf(filter_);
}

bool VornCursor::qualifies(const VornDesignSection* section) const
{
    // A walk bound to one section ignores kind_, so a header section can be walked while the kind
    // is still 1.
    if (section_) return section == section_;
    return section->entries && (kind_ == 0 || section->kind == kind_);
}

VornObject* VornCursor::firstFromSection(VornDesignSection* section) const
{
    for (VornDesignSection* s = section; s; s = section_ ? nullptr : s->next) {
        if (!qualifies(s)) continue;
        for (VornObjectEntry* e = s->entries; e; e = e->nextInSection)
            if (e->first && qualifies(e)) return e->first;
    }
    return nullptr;
}

VornObject* VornCursor::afterSection(VornDesignSection* section) const
{
    return section_ || !section ? nullptr : firstFromSection(section->next);
}

VornObject* VornCursor::afterEntry(VornObjectEntry* entry) const
{
    for (VornObjectEntry* e = entry->nextInSection; e; e = e->nextInSection)
        if (e->first && qualifies(e)) return e->first;
    // A section walk ends here, because afterSection() answers null whenever section_ is set. A
    // design walk carries on with the next qualifying section.
    return afterSection(entry->section);
}

VornObject* VornCursor::after(VornObject* object) const
{
    if (VornObject* n = object->nextInEntry()) return n;
    VornObjectEntry* entry = object->entry();
    return entry ? afterEntry(entry) : nullptr;
}

VornObject* VornCursor::next()
{
    if (current_) {
        // A fix-up has already stepped this cursor forward. With objects A, B, C and the cursor on
        // A, deleting A sets current_ to B with pending_ true, so this call answers B instead of
        // skipping to C.
        if (pending_) {
            pending_ = false;
            return current_;
        }
        current_ = after(current_);
    } else {
        if (finished_) return nullptr;
        current_ = firstFromSection(section_ ? section_ : design_ ? design_->firstSection() : nullptr);
    }
    // Without this flag a null current_ would look like a fresh cursor, and the call after the end
    // would start the walk again. reset() clears it.
    if (!current_) finished_ = true;
    return current_;
}

VornObject* VornCursor::nextUnmarked(int32_t markSet)
{
    VornObject* o = next();
    while (o && vorn_is_marked(o, markSet)) o = next();
    return o;
}

// Adds up the entry counts instead of visiting objects, so the cost follows the number of entries
// and the cursor's position is left alone.
uint64_t VornCursor::size() const
{
    uint64_t total = 0;
    VornDesignSection* start = section_ ? section_ : design_ ? design_->firstSection() : nullptr;
    for (VornDesignSection* s = start; s; s = section_ ? nullptr : s->next) {
        if (!qualifies(s)) continue;
        for (VornObjectEntry* e = s->entries; e; e = e->nextInSection)
            if (qualifies(e)) total += static_cast<uint32_t>(e->count);
    }
    return total;
}

// Moves a cursor to `to`, the object the walk answers next (none: finished).
static void moveTo(VornObject*& current, bool& pending, bool& finished, VornObject* to)
{
    current = to;
    pending = to != nullptr;
    finished = to == nullptr;
}

// Must run while the object is still linked, because after() reads its successor and its entry to
// find where the cursor goes.
void VornCursor::objectLeaving(VornObject* object)
{
    for (VornCursor* c = g_cursors; c; c = c->next_)
        if (c->current_ == object) moveTo(c->current_, c->pending_, c->finished_, c->after(object));
}

void VornCursor::entryDeleting(VornObjectEntry* entry)
{
    for (VornCursor* c = g_cursors; c; c = c->next_)
        if (c->current_ && c->current_->entry() == entry)
            moveTo(c->current_, c->pending_, c->finished_, c->afterEntry(entry));
}

// Must run before the section is unlinked, because afterSection() follows its next pointer. A
// cursor bound to the section loses its target and finishes, while a design walk standing in it
// resumes in a later section.
void VornCursor::sectionLeaving(VornDesignSection* section)
{
    for (VornCursor* c = g_cursors; c; c = c->next_) {
        if (c->section_ == section) {
            c->section_ = nullptr;
            moveTo(c->current_, c->pending_, c->finished_, nullptr);
        } else if (c->current_ && c->current_->entry() && c->current_->entry()->section == section) {
            moveTo(c->current_, c->pending_, c->finished_, c->afterSection(section));
        }
    }
}

// Cursors bound to a section hold a null design_ and are passed over here. They are ended by
// sectionLeaving() when the design detaches that section.
void VornCursor::designDeleting(VornDesign* design)
{
    for (VornCursor* c = g_cursors; c; c = c->next_) {
        if (c->design_ != design) continue;
        c->design_ = nullptr;
        moveTo(c->current_, c->pending_, c->finished_, nullptr);
    }
}
