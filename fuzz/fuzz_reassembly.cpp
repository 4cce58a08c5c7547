// The receiver's handling of any sequence of datagrams from its peer, without a socket: each
// datagram goes through the receiver's core at a time the input sets, after the core's
// deadlines that have come by then; every frame handed on and every message the core owes
// (answers, notices, repair and resync requests) is read whole.
//
// Input: datagrams one after another, each as a time step in milliseconds (one byte), then a
// 16-bit little-endian length (taken modulo 1501, the receive buffer being 1500 bytes), then
// that many bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "byte_reader.h"
#include "transport/datagram_header.h"
#include "transport/receiver_core.h"

namespace {

using namespace livecam;

constexpr std::size_t receive_buffer_size = 1500;
constexpr std::uint32_t peer_address = 0x7F000001;

void check(bool condition) {
    if (!condition) std::abort();
}

// Reads every byte, as the decoder or the socket would.
unsigned read_whole(std::span<const unsigned char> bytes) {
    unsigned sum = 0;
    for (unsigned char byte : bytes) sum += byte;
    return sum;
}

// Reads what the core owes and the frames it hands on, as the receiver would.
void drain(receiver_core& core, receiver_core::clock::time_point now, volatile unsigned& seen) {
    for (;;) {
        for (const outgoing_message& message : core.outbox()) {
            check(message.length <= max_datagram_size);
            seen = seen + read_whole(message.message());
        }
        core.clear_outbox();
        const auto frame = core.take_frame(now);
        if (!frame) break;
        check(frame->size() <= static_cast<std::size_t>(slot_capacity));
        seen = seen + read_whole(*frame);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input({data, size});
    auto core = std::make_unique<receiver_core>(5);
    core->set_view_actor(1);
    auto now = receiver_core::clock::time_point{} + std::chrono::hours(1);
    volatile unsigned seen = 0;

    while (!input.empty()) {
        now += std::chrono::milliseconds(input.u8());
        const auto bytes = input.bytes(input.u16() % (receive_buffer_size + 1));
        // A copy of exactly the datagram's length, so a read past it is caught.
        auto datagram = std::make_unique<unsigned char[]>(bytes.size());
        if (!bytes.empty()) std::memcpy(datagram.get(), bytes.data(), bytes.size());

        // The receiver's timer: the core's deadlines that have come, before the datagram.
        const auto deadline = core->next_deadline();
        if (deadline && *deadline <= now) {
            // As the receiver does: poll, take what is ready, then set the timer again.
            core->poll(now);
            drain(*core, now, seen);
            const auto next = core->next_deadline();
            check(!next || *next > now);  // nothing left due: no timer spins
        }
        core->handle({datagram.get(), bytes.size()}, peer_address, peer_address, now);
        drain(*core, now, seen);
    }
    const auto counters = core->counters().frames;
    check(counters.frames_completed == counters.frames_accepted + counters.frames_rejected);
    return 0;
}
