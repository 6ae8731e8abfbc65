// Backing pages of mapped memory ahead of use, on a thread of its own.
#ifndef VORN_CORE_VORN_PAGE_BACKER_H
#define VORN_CORE_VORN_PAGE_BACKER_H

#include <cstddef>

// The system zero-fills a page of a fresh mapping when it is first backed: for a thread that fills
// hundreds of megabytes of new objects, a tenth of its time. A mapping's owner asks for the pages it
// will reach soon to be backed by another thread instead; a page not backed in time is backed on
// first touch, as always. Requests carry their owner, which withdraws them (and waits for the one
// being served) before it unmaps the memory.

// Queues the backing of `bytes` bytes from `from` for `owner`. False when no thread could be started:
// the caller then backs the pages itself.
bool vorn_back_pages_ahead(const void* owner, char* from, size_t bytes);
// Drops the owner's requests not yet served and waits for the one being served.
void vorn_back_pages_forget(const void* owner);

#endif
