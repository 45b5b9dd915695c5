// The heap and its failure hook, shared by both platform halves.
//
// alloc() and the global operator new take memory through the table entry
// services.malloc (and that through the system's malloc in dos::os), so a test
// can make any allocation fail. When it fails, the
// hook (set_new_handler) is called with the requested size: a non-zero result
// makes the allocator try again, 0 gives up. alloc() then returns null; the
// throwing forms of operator new never return null: without a hook, or when
// the hook gives up, they end the program with exit code 255 (memory
// exhausted). The nothrow forms return null instead.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/services.h"

namespace dos {

// The table's raw allocation, the same on every platform.
void* service::malloc(size_t size) {
    void* p = os.malloc(size);
    if (p == nullptr) set_error(ENOMEM);
    return p;
}

namespace {

NewHandler newHandler = nullptr;

constexpr int kExitNoMemory = 255;

// One allocation with the hook's retries; null when the hook gives up.
inline void* Allocate(size_t size) {
    // malloc(0) may return null; a zero-size request still gets a block.
    if (size == 0) size = 1;
    for (;;) {
        void* p = services.malloc(size);
        if (p != nullptr) return p;
        if (newHandler == nullptr || newHandler(size) == 0) return nullptr;
    }
}

void* AllocateOrExit(size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) dos::exit(kExitNoMemory);
    return p;
}

}  // namespace

NewHandler set_new_handler(NewHandler handler) {
    NewHandler old = newHandler;
    newHandler = handler;
    return old;
}

void* alloc(size_t size) {
    return Allocate(size);
}

void release(void* p) {
    std::free(p);
}

}  // namespace dos

void* operator new(std::size_t size) {
    return dos::AllocateOrExit(size);
}
void* operator new[](std::size_t size) {
    return dos::AllocateOrExit(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return dos::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return dos::Allocate(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
