// Dictionaries: key list, lazily built hash index, and the typed value lists.
#include "vorn/core/VornDictionary.h"

#include "vorn/core/VornMessage.h"

// Keeps dictionary keys in a persistent list and finds them through a hash index derived from that
// list. The index is built on the first lookup, append or removal, and from then on appendKey()
// and removeAt() change both. The typed values are handled by the template in the header, which
// relies on value i belonging to key i.
VornTypePtr VornDictionary::s_type = nullptr;
VornTypePtr DictionaryOfVornObject::s_type = nullptr;
VornTypePtr DictionaryOfString::s_type = nullptr;
VornTypePtr DictionaryOfVornDesign::s_type = nullptr;
VornTypePtr DictionaryOfInteger::s_type = nullptr;
VornTypePtr DictionaryOfFloat::s_type = nullptr;
VornTypePtr DictionaryOfBoolean::s_type = nullptr;

VornDictionary::~VornDictionary()
{
    delete hashIndex;
    if (looseKeys && keyList && keyList != vorn_unresolved_in<ListOfString>()) delete keyList;
}

VornTypePtr* VornDictionary::classType() const { return &VornDictionary::s_type; }

uint32_t VornDictionary::size() const
{
    return keyList && keyList != vorn_unresolved_in<ListOfString>() ? keyList->count() : 0;
}

ListOfString* VornDictionary::keys() { return listField(keyList, looseKeys); }

VornDictHash* VornDictionary::index()
{
    if (hashIndex) return hashIndex;
    ListOfString* list = keys();
    uint32_t n = list ? list->count() : 0;
    hashIndex = new VornDictHash(n ? n : 200);
    hashIndex->caseSensitive = caseSensitive;
    for (uint32_t i = 0; i < n; ++i) {
        const char* key = list->get(i);
        // A null key is not indexed but still uses up its position.
        if (!key) continue;
        hashIndex->insert(key, i);  // a key listed twice keeps its later position
    }
    return hashIndex;
}

uint32_t VornDictionary::indexOf(const char* key)
{
    if (!key) return kVornEnd;
    return index()->indexOf(key);
}

void VornDictionary::removeAt(uint32_t position)
{
    ListOfString* list = keys();
    if (!list || position >= list->count()) return;
    // The index entry goes first because its text is read from the list at this position.
    index()->remove(list->get(position));
    list->removeAt(position);
}

void VornDictionary::setCaseSensitive(bool flag)
{
    caseSensitive = flag ? 1 : 0;
    if (hashIndex) hashIndex->caseSensitive = caseSensitive;
}

uint32_t VornDictionary::appendKey(const char* key)
{
    ListOfString* list = keys();
    uint32_t n = list->count();
    list->add(key);
    // If this call builds the index, the new key is already in at n and the insert repeats the
    // pair. The text is read back so that the index gets the list's copy, not the caller's
    // pointer.
    index()->insert(list->get(n), n);
    return n;
}

