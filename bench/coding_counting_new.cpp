// Replaces the global allocation functions so the coding benchmarks can count allocations.

#include <cstdlib>
#include <new>

#include "coding_measure.h"

void* operator new(std::size_t size) {
    ++livecam::bench::allocation_count;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
