#pragma once

// The datagrams an actor sent most recently, kept so that it can send again, byte for byte,
// the video fragments a relay reports missing. A ring of fixed slots, each as large as the
// largest datagram: the newest datagram takes the place of the oldest. Everything is allocated
// at construction; recording and finding allocate nothing.
//
// Not thread-safe: the owner guards it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/datagram_header.h"

namespace livecam {

class sent_history {
public:
    // Room for the last `capacity` datagrams (>= 1).
    explicit sent_history(std::size_t capacity);

    // Copies one sent video fragment, its header and then its payload (at most 988 bytes; a
    // longer one is not kept), in place of the oldest datagram when the ring is full.
    void record(std::span<const unsigned char, header_size> header,
                std::span<const unsigned char> payload);

    // The datagram that was sent as fragment `index` of frame `sequence`; empty when it was
    // never recorded or has been pushed out. Should a sequence number come round again while
    // its first use is still held, the newest datagram is the one found. The span stays valid
    // until the next record.
    std::span<const unsigned char> find(std::int32_t sequence, int index) const;

private:
    struct slot {
        std::int32_t sequence = 0;
        int index = 0;
        std::size_t length = 0;  // 0: never written
    };

    std::vector<slot> slots_;
    std::vector<unsigned char> bytes_;  // slot i's datagram starts at i * max_datagram_size
    std::size_t next_ = 0;              // the slot the next datagram goes to
};

}  // namespace livecam
