// Rebuilds dictionary designs from compiled-in tables in two passes, each object under its fixed OID.
#include "merlo/merlo_embedded_loader.h"

#include <cstdlib>
#include <cstring>

#include "merlo/merlo_embedded_schemas.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

// Slot -k or the handle of row v; null when either is empty or out of range.
VornObject* rowValue(const MerloEmbeddedLoad& load, int32_t value)
{
    // The sign selects the source: -5 is built-in slot 5, while 5 is the handle of object row 5.
    // Zero means row 0, so slot 0 can't be addressed.
    if (value < 0) return -value < 44 ? load.builtins.slot[-value] : nullptr;
    return static_cast<size_t>(value) < load.handles.size() ? load.handles[value] : nullptr;
}

VornDomain* asDomain(VornObject* object)
{
    return object ? static_cast<VornDomain*>(vorn_cast(object, &VornDomain::s_type)) : nullptr;
}

// Calls apply(owner, row) for each row, in table order, whose owner lies in [first, end) and was made.
template <class Row, class Apply>
void eachOwnedRow(const MerloEmbeddedLoad& load, const Row* rows, size_t count, uint32_t first, uint32_t end,
                  Apply apply)
{
    // Scans the whole table for each range, so rows need not be grouped by owner. The handle index
    // is not checked against the vector: callers must keep end within the object count.
    for (size_t i = 0; i < count; ++i) {
        VornObject* owner = rows[i].owner >= first && rows[i].owner < end ? load.handles[rows[i].owner] : nullptr;
        if (owner) apply(owner, rows[i]);
    }
}

}  // namespace

void merlo_embedded_builtin_types(MerloBuiltinDomains& builtins)
{
    builtins.slot[0] = nullptr;
    for (int k = 1; k <= 43; ++k) {
        // Slots count from 1 and the name table from 0. The tables refer to these domains by slot
        // number, so the order of the names must not change.
        VornType* t = vorn_type_find(merlo_embedded_builtin_names[k - 1]);
        VornDomain* bound = t ? t->boundDomain() : nullptr;
        // The domain bound to the type wins; the domain looked up through the type's handle is
        // only the fallback.
        builtins.slot[k] = bound ? bound : t ? vorn_type_domain(t->handle()) : nullptr;
    }
}

uint32_t merlo_embedded_oid(const MerloEmbeddedTables& tables, int16_t prefix, uint16_t serial)
{
    VornOIDBlock* block = nullptr;
    // The sign is tested before the cast, since a negative prefix would otherwise turn into a huge
    // index.
    if (prefix >= 0 && static_cast<size_t>(prefix) < tables.prefixCount) {
        VornOIDPrefix key;
        for (size_t i = 0; i < key.size(); ++i) key[i] = tables.prefixes[prefix].bytes[i];
        VornOIDIndex* index = vorn_oid_index();
        block = index->findBlock(key);
        if (!block) block = index->block(key);
    }
    if (!block) {
        vorn_fatal(vorn_errors(), "embedded schema: Cannot get OID prefix\n");
        std::exit(3);
    }
    // The mask keeps the serial inside the block and acts as a remainder only if the block size is
    // a power of two: with a size of 256, serial 300 would become 44.
    return block->bits | (serial & (kVornOIDBlockSize - 1));
}

// Makes the objects of one range without their references, which merlo_embedded_fill_values puts
// in once all objects of the pass exist.
void merlo_embedded_create_objects(MerloEmbeddedLoad& load, VornDesign* design, uint32_t first, uint32_t end)
{
    VornOIDIndex* index = vorn_oid_index();
    for (uint32_t r = first; r < end; ++r) {
        const MerloEmbeddedObjectRow& row = load.tables->objects[r];
        // The domain must be a built-in or an object made already, in an earlier row or an earlier
        // pass; a row further on still has a null handle.
        VornObject* object = vorn_create_object(design, asDomain(rowValue(load, row.domain)), 0);
        load.handles[r] = object;
        // The handle stays null, so rows owned by this object are skipped later and references to
        // it resolve to null.
        if (!object) continue;
        uint32_t oid = merlo_embedded_oid(*load.tables, row.prefix, row.serial);
        object->setOID(oid);
        // Entered in the design's identifier table too, so a later load finds it by its OID.
        index->setObject(oid, design, object);
        // Sized now because the fill step puts elements by index; a count of zero leaves the size
        // alone.
        if (row.count) object->size(row.count, static_cast<uint32_t>(-1));
        if (row.name) design->addName(row.name, object);
    }
}

// Looks the objects up under the same OIDs that creation would have given them, so that other
// schemas' rows can refer into a reused design.
void merlo_embedded_find_objects(MerloEmbeddedLoad& load, VornDesign* design, uint32_t first, uint32_t end)
{
    for (uint32_t r = first; r < end; ++r) {
        const MerloEmbeddedObjectRow& row = load.tables->objects[r];
        load.handles[r] = vorn_find_by_oid(design, merlo_embedded_oid(*load.tables, row.prefix, row.serial));
    }
}

void merlo_embedded_fill_values(MerloEmbeddedLoad& load, uint32_t first, uint32_t end)
{
    // A nonzero attribute selects the attribute form and zero means an element index. An
    // unresolved value is still put, as null.
    eachOwnedRow(load, load.tables->refs, load.tables->refCount, first, end,
                 [&](VornObject* owner, const MerloEmbeddedRefRow& row) {
                     VornObject* value = rowValue(load, row.value);
                     if (row.attribute)
                         owner->putObject(value, row.attribute, 0);
                     else
                         owner->putObject(value, row.element);
                 });
}

namespace {

// Follows the same attribute-or-element rule as merlo_embedded_fill_values, for text values.
void fillStrings(MerloEmbeddedLoad& load, uint32_t first, uint32_t end)
{
    eachOwnedRow(load, load.tables->strings, load.tables->stringCount, first, end,
                 [](VornObject* owner, const MerloEmbeddedStringRow& row) {
                     if (row.attribute)
                         owner->putString(row.value, row.attribute, 0);
                     else
                         owner->putString(row.value, row.element);
                 });
}

// The named lists of a schema: its optional attributes, abstract and complex entity domains.
void applyNamedLists(MerloEmbeddedLoad& load, uint32_t first, uint32_t end)
{
    // Works from the reference rows rather than from the filled lists, so it needs the objects to
    // exist but not their contents.
    const MerloEmbeddedTables& t = *load.tables;
    for (uint32_t r = first; r < end; ++r) {
        const char* name = t.objects[r].name;
        int kind = !name ? 0 : !std::strcmp(name, "_____VORN_OPTIONALS") ? 1 : !std::strcmp(name, "_____VORN_ABSTRACT") ? 2
                           : !std::strcmp(name, "_____VORN_COMPLEX") ? 3 : 0;
        if (!kind) continue;
        for (size_t i = 0; i < t.refCount; ++i) {
            // Only element rows are members of the list; rows that set an attribute of the list
            // object are passed over.
            if (t.refs[i].owner != r || t.refs[i].attribute) continue;
            VornObject* value = rowValue(load, t.refs[i].value);
            if (kind == 1) {
                if (auto* a = value ? static_cast<VornAttribute*>(vorn_cast(value, &VornAttribute::s_type)) : nullptr)
                    a->setOptional(true);
            } else if (VornDomain* d = asDomain(value)) {
                if (kind == 2) d->setAbstract(1);
                else d->complex = 1;
            }
        }
    }
}

}  // namespace

// Three full sweeps over the pass's schemas: create or find, fill, activate. Finishing each sweep
// before the next lets schemas of one pass refer to each other in either direction, and no design
// is activated before all of them are filled.
void merlo_embedded_schema_pass(MerloEmbeddedLoad& load, uint32_t pass)
{
    const MerloEmbeddedTables& t = *load.tables;
    auto each = [&](auto step) {
        // Ranges are given by their ends alone: ends 10 and 25 mean rows 0 to 9 and 10 to 24. The
        // start must therefore move on even past schemas that are skipped.
        uint32_t first = 0;
        for (size_t s = 0; s < t.schemaCount; ++s) {
            uint32_t end = t.schemas[s].objectEnd;
            if (t.schemas[s].pass == pass && load.designs[s]) step(s, first, end);
            first = end;
        }
    };
    each([&](size_t s, uint32_t first, uint32_t end) {
        if (load.reused[s])
            merlo_embedded_find_objects(load, load.designs[s], first, end);
        else
            merlo_embedded_create_objects(load, load.designs[s], first, end);
    });
    each([&](size_t s, uint32_t first, uint32_t end) {
        // A design found in memory already has its contents and is left unchanged.
        if (load.reused[s]) return;
        merlo_embedded_fill_values(load, first, end);
        fillStrings(load, first, end);
        applyNamedLists(load, first, end);
    });
    each([&](size_t s, uint32_t, uint32_t) {
        if (!load.reused[s]) load.designs[s]->activate();
    });
}

std::vector<VornDesign*> merlo_embedded_load(const MerloEmbeddedTables& tables)
{
    MerloEmbeddedLoad load;
    load.tables = &tables;
    // Must come before the passes, because negative values in the rows read these slots.
    merlo_embedded_builtin_types(load.builtins);
    load.handles.assign(tables.objectCount, nullptr);
    // The step expression reads the current schema's end and then advances s, and it also runs on
    // continue, so a schema left out still moves the start.
    for (size_t s = 0, first = 0; s < tables.schemaCount; first = tables.schemas[s++].objectEnd) {
        const char* name = tables.schemas[s].name;
        // A schema whose rows lie outside the object table is left out rather than read past its end.
        if (tables.schemas[s].objectEnd < first || tables.schemas[s].objectEnd > tables.objectCount) {
            vorn_message(vorn_errors(), "embedded schema: object rows out of range: %s\n", name);
            // Both vectors get an entry even here, since they are indexed by schema number; the
            // null design makes the later steps skip it.
            load.reused.push_back(false);
            load.designs.push_back(nullptr);
            continue;
        }
        VornDesign* design = VornEnvironment::findDesignInMemory(name);
        if (design) vorn_message(vorn_errors(), "embedded schema: reusing initialized schema: %s\n", name);
        load.reused.push_back(design != nullptr);
        // A new schema design does not become the default design: objects made without a design must
        // not land in a schema.
        load.designs.push_back(design ? design : new VornDesign(name, VornEnvironment::builtinSchema()));
    }
    // Pass 0 is complete and activated before pass 1 starts, so pass 1 rows may use its objects as
    // domains; a pass 0 row that refers to pass 1 gets null.
    merlo_embedded_schema_pass(load, 0);
    merlo_embedded_schema_pass(load, 1);
    uint32_t first = 0;
    for (size_t s = 0; s < tables.schemaCount; ++s) {
        uint32_t end = tables.schemas[s].shortNameEnd;
        // Reused designs keep the names they have; an empty range or one past the table's end is
        // skipped.
        if (!load.reused[s] && load.designs[s] && end > first && end <= tables.shortNameCount) {
            VornDesign* design = load.designs[s];
            if (DictionaryOfString* names = merlo_schema_name_map(design)) {
                for (uint32_t i = first; i < end; ++i) names->put(tables.shortNames[i].shortName, tables.shortNames[i].longName);
                vorn_design_apply_short_names(design, names);
            }
        }
        first = end;
    }
    // Holds null at the place of each schema that was left out, so callers must check the entries.
    return load.designs;
}
