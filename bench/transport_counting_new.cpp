// Replaces the global allocation functions so the transport benchmark can count allocations.

#include <cstdlib>
#include <new>

#include "transport_measure.h"

std::atomic<std::uint64_t> livecam::bench::transport_allocations{0};

void* operator new(std::size_t size) {
    livecam::bench::transport_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
