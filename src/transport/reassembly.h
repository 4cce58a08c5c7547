#pragma once

// Collects the video fragments of a few frames at once (four unless told) and decides, for
// every frame that completes, whether it may be shown: a key frame always, any other frame
// only when it directly follows the last frame shown. Frames older than a completed one are
// given up when it is taken. A frame known to be missing before any of its fragments came
// may hold a slot of its own, so that the frames after it wait for it.
// Sequence numbers are compared wrap-aware in 16 bits.
//
// Not thread-safe: one thread stores and takes; the counters are atomics any thread may read.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "transport/datagram_header.h"

namespace livecam {

// The largest frame a sender is ever given (the encoder's output buffer).
inline constexpr int slot_capacity = 65536;

enum class store_result {
    stored,
    malformed,  // count 0, index not below count, payload over 988, a short inner fragment,
                // or a fragment count that differs from the frame's
    too_long,   // the frame does not fit a slot
    duplicate,  // this fragment of the frame is already stored
};

struct reassembly_counters {
    std::uint64_t frames_completed = 0;
    std::uint64_t frames_accepted = 0;
    std::uint64_t frames_rejected = 0;  // complete, but neither a key frame nor the next one
    std::uint64_t frames_given_up = 0;  // incomplete when cleared, evicted or given up
};

// A frame being collected, as the repair logic sees it.
struct pending_frame {
    std::int32_t sequence = 0;
    int fragment_count = 0;  // 0 while none of its fragments has come
    std::bitset<max_fragment_count> received;
    bool complete = false;
    bool key = false;  // known once complete
};

class reassembly {
public:
    explicit reassembly(int slot_count = 4);

    store_result store(const datagram_header& header, std::span<const unsigned char> payload);

    // Holds a free slot for a frame none of whose fragments has come; false when the frame
    // has a slot already or no slot is free.
    bool expect(std::int32_t sequence);
    // Gives up a pending frame; false when there is none with this sequence.
    bool give_up(std::int32_t sequence);

    // Looks for the oldest complete frame; clears it and every older pending frame. Returns
    // the frame if it is accepted (it may be empty), in place in its slot, valid until the
    // next store.
    std::optional<std::span<unsigned char>> take_completed();

    reassembly_counters counters() const;

    // The frames being collected, oldest first: position 0 to pending_count() - 1.
    int pending_count() const;
    pending_frame pending(int position) const;
    // The sequence of the last frame taken and accepted; nothing before the first.
    std::optional<std::int32_t> last_delivered() const;

private:
    struct slot {
        bool in_use = false;
        std::int32_t sequence = 0;
        int length = 0;
        int fragment_count = 0;
        int received_count = 0;
        std::bitset<max_fragment_count> received;
        std::array<unsigned char, slot_capacity> payload;  // left unset: read only once written
    };

    slot& at(int position) { return slots_[static_cast<std::size_t>(position)]; }
    const slot& at(int position) const { return slots_[static_cast<std::size_t>(position)]; }
    slot* find(std::int32_t sequence);
    slot& open(std::int32_t sequence, int fragment_count);
    void clear(slot& frame);
    void sort_order();
    static bool is_complete(const slot& frame);
    static bool is_key_frame(const slot& frame);

    std::unique_ptr<slot[]> slots_;
    std::vector<int> order_;  // slot positions: in-use slots first, oldest first
    bool delivered_any_ = false;
    std::int32_t last_delivered_ = -1;
    std::atomic<std::uint64_t> frames_completed_{0};
    std::atomic<std::uint64_t> frames_accepted_{0};
    std::atomic<std::uint64_t> frames_rejected_{0};
    std::atomic<std::uint64_t> frames_given_up_{0};
};

}  // namespace livecam
