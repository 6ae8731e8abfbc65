// VornObjectExtras: the words of arena objects in their pages' arrays; those of other objects in a hash
// table split into shards, each with its own lock, so threads seldom wait for each other.
#include "vorn/core/VornObjectExtras.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "vorn/core/VornObjectArena.h"

namespace {

constexpr unsigned kShardBits = 4;

struct Shard {
    std::mutex lock;
    std::unordered_map<const VornObject*, uintptr_t> words;
};

// Made on first use and kept for the process: objects may go in static destructors.
Shard& shardOf(const VornObject* object)
{
    static Shard* shards = new Shard[size_t(1) << kShardBits];
    // Objects are at least 8-byte aligned; the multiplication spreads neighbours over the shards.
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object) >> 3) * 0x9E3779B97F4A7C15ull;
    return shards[key >> (64 - kShardBits)];
}

}  // namespace

uintptr_t vorn_object_extras(const VornObject* object)
{
    bool inArena = false;
    if (uintptr_t* word = vorn_arena_extras_word(object, false, &inArena)) return *word;
    if (inArena) return 0;
    Shard& shard = shardOf(object);
    std::lock_guard<std::mutex> hold(shard.lock);
    auto found = shard.words.find(object);
    return found == shard.words.end() ? 0 : found->second;
}

bool vorn_object_set_extras(const VornObject* object, uintptr_t word)
{
    bool inArena = false;
    if (uintptr_t* slot = vorn_arena_extras_word(object, word != 0, &inArena)) {
        *slot = word;
        return true;
    }
    if (inArena) return word == 0;
    Shard& shard = shardOf(object);
    std::lock_guard<std::mutex> hold(shard.lock);
    if (!word) {
        shard.words.erase(object);
        return true;
    }
    try {
        shard.words[object] = word;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
