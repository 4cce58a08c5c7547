#pragma once

// Memory for the completion handlers of one asynchronous operation that is started again and
// again (a timer's wait), set aside once so that starting it does not reach the heap. Asio
// keeps one spare block per thread, which the socket's own receive takes back at once, so a
// wait started from a receive completion would otherwise allocate.
//
// Two blocks, taken from the heap at construction with the alignment any allocation gets: a
// wait set anew while the one it replaces has not yet completed as aborted needs both. When
// both are in use, or a handler is larger than a block, the heap serves.
//
// Threads: used only from the thread that runs the operations' io_context, or when it no
// longer runs.

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace livecam {

class handler_memory {
public:
    handler_memory() {
        for (block& spare : blocks_) spare.bytes.reset(new unsigned char[block_size]);
    }
    handler_memory(const handler_memory&) = delete;
    handler_memory& operator=(const handler_memory&) = delete;

    void* allocate(std::size_t size) {
        if (size <= block_size) {
            for (block& spare : blocks_) {
                if (spare.in_use) continue;
                spare.in_use = true;
                return spare.bytes.get();
            }
        }
        return ::operator new(size);
    }

    void deallocate(void* pointer) noexcept {
        for (block& spare : blocks_) {
            if (pointer != spare.bytes.get()) continue;
            spare.in_use = false;
            return;
        }
        ::operator delete(pointer);
    }

private:
    static constexpr std::size_t block_size = 256;
    struct block {
        std::unique_ptr<unsigned char[]> bytes;
        bool in_use = false;
    };
    std::array<block, 2> blocks_{};
};

// The allocator Asio finds on a handler made by with_memory.
template <typename T>
class handler_allocator {
public:
    using value_type = T;

    explicit handler_allocator(handler_memory& memory) noexcept : memory_(&memory) {}
    template <typename U>
    handler_allocator(const handler_allocator<U>& other) noexcept : memory_(other.memory_) {}

    T* allocate(std::size_t count) { return static_cast<T*>(memory_->allocate(sizeof(T) * count)); }
    void deallocate(T* pointer, std::size_t) noexcept { memory_->deallocate(pointer); }

    template <typename U>
    bool operator==(const handler_allocator<U>& other) const noexcept {
        return memory_ == other.memory_;
    }

private:
    template <typename>
    friend class handler_allocator;
    handler_memory* memory_;
};

// A completion handler whose operation takes its memory from `memory`.
template <typename Handler>
class memory_bound_handler {
public:
    using allocator_type = handler_allocator<Handler>;

    memory_bound_handler(handler_memory& memory, Handler handler)
        : memory_(memory), handler_(std::move(handler)) {}

    allocator_type get_allocator() const noexcept { return allocator_type(memory_); }

    template <typename... Arguments>
    void operator()(Arguments&&... arguments) {
        handler_(std::forward<Arguments>(arguments)...);
    }

private:
    handler_memory& memory_;
    Handler handler_;
};

template <typename Handler>
memory_bound_handler<Handler> with_memory(handler_memory& memory, Handler handler) {
    return memory_bound_handler<Handler>(memory, std::move(handler));
}

}  // namespace livecam
