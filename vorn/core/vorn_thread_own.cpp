// The list of a thread's own objects, destroyed through a key of the thread library when the thread
// ends: a key's value is set without an allocation.
#include "vorn/core/vorn_thread_own.h"

#include <pthread.h>

namespace {

pthread_key_t g_key;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
bool g_keyMade = false;
thread_local VornThreadOwnLink* t_own = nullptr;

void destroy_own(void*)
{
    while (VornThreadOwnLink* link = t_own) {
        t_own = link->next;
        link->destroy(link);
        link->destroy = nullptr;
    }
}

}  // namespace

void vorn_thread_own_link(VornThreadOwnLink* link)
{
    pthread_once(&g_once, [] { g_keyMade = pthread_key_create(&g_key, destroy_own) == 0; });
    link->next = t_own;
    t_own = link;
    // Any value but null: the key's destructor runs for this thread when it ends.
    if (g_keyMade) pthread_setspecific(g_key, link);
}
