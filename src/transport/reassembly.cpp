/*
 * Keeps frames in fixed slots, reached through order_: a list of slot positions re-sorted after
 * every change, with slots in use first and the oldest first. store fills a slot from each
 * fragment, opening one for a new sequence and evicting the oldest when none is free. expect
 * reserves a slot before its fragment count is known. take_completed walks order_ to the first
 * complete slot, gives up everything older, and then accepts or rejects that frame.
 */
#include "transport/reassembly.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "transport/counter.h"

namespace livecam {
namespace {

constexpr int payload_size = static_cast<int>(fragment_payload_size);

}  // namespace

// The payload buffers are left unset, while each slot's other fields take their default values;
// order_ starts as 0, 1, 2 and so on.
reassembly::reassembly(int slot_count)
    : slots_(std::make_unique_for_overwrite<slot[]>(static_cast<std::size_t>(slot_count))),
      order_(static_cast<std::size_t>(slot_count)) {
    std::iota(order_.begin(), order_.end(), 0);
}

store_result reassembly::store(const datagram_header& header,
                               std::span<const unsigned char> payload) {
    const int index = header.fragment_index;
    const int count = header.fragment_count;
    const int size = static_cast<int>(payload.size());
    const bool last = index == count - 1;
    // An inner fragment must be exactly 988 bytes, since each fragment is copied to offset index *
    // 988.
    if (count == 0 || index >= count || size > payload_size || (!last && size != payload_size))
        return store_result::malformed;
    // Checked on every fragment, where a non-last fragment counts as at least one byte. With 67
    // fragments, 66 * 988 = 65208, so a last fragment of up to 328 bytes fits in 65536; with 68,
    // no fragment fits.
    if ((count - 1) * payload_size + (last ? size : 1) > slot_capacity)
        return store_result::too_long;

    slot* frame = find(header.sequence);
    if (frame == nullptr) {
        frame = &open(header.sequence, count);
    } else if (frame->fragment_count == 0) {  // expected: its first fragment tells its size
        frame->fragment_count = count;
        frame->length = (count - 1) * payload_size;
    } else if (frame->fragment_count != count) {
        return store_result::malformed;
    } else if (frame->received.test(static_cast<std::size_t>(index))) {
        return store_result::duplicate;
    }
    // Stays inside the slot: the check above bounds index * 988 plus the size by the slot's
    // capacity.
    std::memcpy(frame->payload.data() + index * payload_size, payload.data(), payload.size());
    frame->received.set(static_cast<std::size_t>(index));
    ++frame->received_count;
    if (last) frame->length = (count - 1) * payload_size + size;
    return store_result::stored;
}

std::optional<std::span<unsigned char>> reassembly::take_completed() {
    const auto complete = std::find_if(order_.begin(), order_.end(),
                                       [&](int position) { return is_complete(at(position)); });
    if (complete == order_.end()) return std::nullopt;

    // Only slots in use lie before a complete one in order_, so each of these is a pending frame
    // that is given up.
    for (auto older = order_.begin(); older != complete; ++older) {
        clear(at(*older));
        bump(frames_given_up_);
    }
    slot& frame = at(*complete);
    bump(frames_completed_);
    // A frame after a gap, or an older one, is dropped unless it is a key frame; so the first
    // frame ever taken is shown only if it is a key frame.
    const bool follows = delivered_any_ && sequence_distance(last_delivered_, frame.sequence) == 1;
    const bool accepted = is_key_frame(frame) || follows;
    std::optional<std::span<unsigned char>> result;
    if (accepted) {
        bump(frames_accepted_);
        delivered_any_ = true;
        last_delivered_ = frame.sequence;
        // clear below leaves the payload bytes alone, so this span stays readable until a store
        // writes into the slot again.
        result = std::span<unsigned char>(frame.payload.data(), frame.length);
    } else {
        bump(frames_rejected_);
    }
    clear(frame);
    sort_order();
    return result;
}

reassembly_counters reassembly::counters() const {
    return {read(frames_completed_), read(frames_accepted_), read(frames_rejected_),
            read(frames_given_up_)};
}

bool reassembly::expect(std::int32_t sequence) {
    if (find(sequence) != nullptr) return false;
    const auto free_position = std::find_if(order_.begin(), order_.end(),
                                            [&](int position) { return !at(position).in_use; });
    if (free_position == order_.end()) return false;
    slot& frame = at(*free_position);
    // fragment_count stays 0, so the frame cannot be complete until store learns its count from a
    // fragment.
    frame.in_use = true;
    frame.sequence = sequence;
    sort_order();
    return true;
}

bool reassembly::give_up(std::int32_t sequence) {
    slot* frame = find(sequence);
    if (frame == nullptr) return false;
    clear(*frame);
    bump(frames_given_up_);
    sort_order();
    return true;
}

int reassembly::pending_count() const {
    // Counts the slots in use; since order_ puts them first, positions 0 up to this count less one
    // are the pending frames.
    return static_cast<int>(std::count_if(slots_.get(), slots_.get() + order_.size(),
                                          [](const slot& frame) { return frame.in_use; }));
}

pending_frame reassembly::pending(int position) const {
    const slot& frame = at(order_[static_cast<std::size_t>(position)]);
    const bool complete = is_complete(frame);
    return {frame.sequence, frame.fragment_count, frame.received, complete,
            complete && is_key_frame(frame)};
}

std::optional<std::int32_t> reassembly::last_delivered() const {
    if (!delivered_any_) return std::nullopt;
    return last_delivered_;
}

reassembly::slot* reassembly::find(std::int32_t sequence) {
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (slots_[i].in_use && slots_[i].sequence == sequence) return &slots_[i];
    return nullptr;
}

reassembly::slot& reassembly::open(std::int32_t sequence, int fragment_count) {
    const auto free_position = std::find_if(order_.begin(), order_.end(),
                                            [&](int position) { return !at(position).in_use; });
    // With no free slot, order_.front() is the oldest pending frame.
    slot& frame = at(free_position != order_.end() ? *free_position : order_.front());
    if (frame.in_use) bump(frames_given_up_);  // all four busy: the oldest frame makes room
    clear(frame);
    frame.in_use = true;
    frame.sequence = sequence;
    frame.fragment_count = fragment_count;
    frame.length = (fragment_count - 1) * payload_size;
    sort_order();
    return frame;
}

void reassembly::clear(slot& frame) {
    frame.in_use = false;
    frame.sequence = 0;
    frame.length = 0;
    frame.fragment_count = 0;
    frame.received_count = 0;
    frame.received.reset();
}

void reassembly::sort_order() {
    // Insertion sort of a few positions: in use before free, then oldest first.
    const auto before = [&](int a, int b) {
        const slot& first = at(a);
        const slot& second = at(b);
        if (!first.in_use || !second.in_use) return first.in_use && !second.in_use;
        // a goes first when b lies after it, so older frames come first across a wrap: sequence
        // 65535 sorts before 0.
        return sequence_distance(first.sequence, second.sequence) > 0;
    };
    for (std::size_t i = 1; i < order_.size(); ++i)
        for (std::size_t j = i; j > 0 && before(order_[j], order_[j - 1]); --j)
            std::swap(order_[j], order_[j - 1]);
}

bool reassembly::is_complete(const slot& frame) {
    // fragment_count > 0 keeps expected slots, with zero of zero fragments received, from counting
    // as complete.
    return frame.in_use && frame.fragment_count > 0 && frame.received_count == frame.fragment_count;
}

bool reassembly::is_key_frame(const slot& frame) {
    // Reads no further than the frame's length, so an empty frame is never a key frame.
    return starts_key_frame(
        std::span(frame.payload.data(), static_cast<std::size_t>(frame.length)));
}

}  // namespace livecam
