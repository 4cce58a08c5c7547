/*
 * Writes each sent datagram into the next slot of a fixed ring, overwriting the oldest, and finds
 * one by frame sequence and fragment index by walking back from the newest.
 */
#include "transport/sent_history.h"

#include <algorithm>

namespace livecam {

sent_history::sent_history(std::size_t capacity)
    : slots_(capacity), bytes_(capacity * max_datagram_size) {}

void sent_history::record(std::span<const unsigned char, header_size> header,
                          std::span<const unsigned char> payload) {
    // A payload too large for a slot is skipped rather than spilling into the next slot's bytes.
    if (payload.size() > fragment_payload_size) return;
    const datagram_header fields = *decode_header(header);
    unsigned char* const out = bytes_.data() + next_ * max_datagram_size;
    std::copy(header.begin(), header.end(), out);
    std::copy(payload.begin(), payload.end(), out + header_size);
    slots_[next_] = {fields.sequence, fields.fragment_index, header_size + payload.size()};
    next_ = (next_ + 1) % slots_.size();
}

std::span<const unsigned char> sent_history::find(std::int32_t sequence, int index) const {
    // Newest first; the slots before the first wrap of the ring are the only empty ones.
    for (std::size_t age = 1; age <= slots_.size(); ++age) {
        // Age 1 is the slot written last: with 256 slots and next_ at 0 it is position 255.
        const std::size_t position = (next_ + slots_.size() - age) % slots_.size();
        const slot& held = slots_[position];
        // Slots are written from 0 upward, so the first empty slot met on the way back means every
        // older one is empty too.
        if (held.length == 0) break;
        if (held.sequence == sequence && held.index == index)
            return {bytes_.data() + position * max_datagram_size, held.length};
    }
    return {};
}

}  // namespace livecam
