// Objects a thread keeps for itself, made on its first use and destroyed when the thread ends, without
// the C library's registration of a thread_local destructor: that registration allocates a record at
// the thread's first use of the object, and ends the process when it cannot (a worker may first use
// one as memory runs out, where the program otherwise ends with a message).
#ifndef VORN_CORE_VORN_THREAD_OWN_H
#define VORN_CORE_VORN_THREAD_OWN_H

#include <new>

// One of a thread's objects, in the thread's list of them.
struct VornThreadOwnLink {
    VornThreadOwnLink* next;
    void (*destroy)(VornThreadOwnLink* link);
};

// Links an object made on this thread into the thread's list, destroyed when the thread ends (the
// process's first thread never ends that way: its objects go with the process).
void vorn_thread_own_link(VornThreadOwnLink* link);

// The thread's own T for Tag (any type naming one use). Its storage is trivially destructible, so the
// compiler registers nothing for it.
template <class Tag, class T>
T& vorn_thread_own()
{
    struct Slot {
        VornThreadOwnLink link;
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    thread_local Slot slot;
    if (!slot.link.destroy) {
        new (slot.bytes) T();
        slot.link.destroy = [](VornThreadOwnLink* link) {
            reinterpret_cast<T*>(reinterpret_cast<Slot*>(link)->bytes)->~T();
        };
        vorn_thread_own_link(&slot.link);
    }
    return *reinterpret_cast<T*>(slot.bytes);
}

#endif
