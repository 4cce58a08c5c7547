#include "forwarding_table.h"

#include <algorithm>
#include <cstring>

#include "transport/datagram_header.h"

namespace livecam::relay {
namespace {

constexpr std::size_t cache_bytes = 256 * 1024;
constexpr std::size_t cache_fragments = cache_bytes / 256;
constexpr unsigned char sequence_parameter_set = 0x67;

template <class Entries, class Time>
auto oldest(Entries& entries, Time time) {
    return std::min_element(entries.begin(), entries.end(),
                            [&](const auto& a, const auto& b) { return time(a) < time(b); });
}

// Removes entries[i] without keeping order and without allocating.
template <class Entries>
void remove_at(Entries& entries, std::size_t i) {
    if (i + 1 != entries.size()) std::swap(entries[i], entries.back());
    entries.pop_back();
}

}  // namespace

forwarding_table::key_frame_cache::key_frame_cache()
    : bytes(std::make_unique<unsigned char[]>(cache_bytes)) {
    fragments.reserve(cache_fragments);
}

void forwarding_table::key_frame_cache::add(std::span<const unsigned char> datagram,
                                            bool starts_key_frame) {
    if (starts_key_frame) {
        clear();
        open = true;
    }
    if (!open) return;
    if (used + datagram.size() > cache_bytes || fragments.size() == cache_fragments) {
        open = false;  // keep what there is; a newcomer still gets the key frame at once
        return;
    }
    std::memcpy(bytes.get() + used, datagram.data(), datagram.size());
    fragments.push_back(
        {static_cast<std::uint32_t>(used), static_cast<std::uint32_t>(datagram.size())});
    used += datagram.size();
}

void forwarding_table::key_frame_cache::clear() {
    used = 0;
    fragments.clear();
    open = false;
}

forwarding_table::forwarding_table(const relay_options& options, relay_socket& socket)
    : options_(options), socket_(socket) {
    actors_.reserve(options.max_actors);
    viewers_.reserve(options.max_viewers);
}

void forwarding_table::handle(std::span<const unsigned char> datagram,
                              const received_datagram& info, clock::time_point now) {
    ++counters_.datagrams_in;
    const auto header = decode_header(datagram);
    if (!header || info.truncated) {
        ++counters_.dropped_malformed;
        return;
    }
    switch (static_cast<message_kind>(header->kind)) {
        case message_kind::video_fragment: {
            const std::size_t payload = datagram.size() - header_size;
            if (payload == 0 || payload > fragment_payload_size || header->fragment_count == 0 ||
                header->fragment_index >= header->fragment_count) {
                ++counters_.dropped_malformed;
                return;
            }
            const bool starts_key_frame = header->fragment_index == 0 && payload > 4 &&
                                          datagram[header_size + 4] == sequence_parameter_set;
            forward_fragment(datagram, info, header->actor_id, starts_key_frame, now);
            return;
        }
        case message_kind::view_request:
            if (datagram.size() != header_size) break;
            ++counters_.view_requests;
            subscribe(info, requested_actor_id(*header), now);
            return;
        case message_kind::reception_notice:
            if (datagram.size() != header_size) break;
            ++counters_.reception_notices;
            return;
        default:
            ++counters_.dropped_unknown_kind;
            return;
    }
    ++counters_.dropped_malformed;
}

void forwarding_table::forward_fragment(std::span<const unsigned char> datagram,
                                        const received_datagram& info, std::int32_t actor_id,
                                        bool starts_key_frame, clock::time_point now) {
    actor_entry* actor = find_actor(actor_id);
    if (actor == nullptr) {
        actor = add_actor(actor_id, info.source, now);
        if (actor == nullptr) {
            ++counters_.dropped_actor_table_full;
            return;
        }
    } else if (actor->publisher != info.source) {
        if (now - actor->last_heard < options_.publisher_timeout) {
            ++counters_.dropped_foreign_publisher;
            return;
        }
        actor->publisher = info.source;  // the old source fell silent: a new one may take over
        actor->cache.clear();
    }
    actor->last_heard = now;
    actor->cache.add(datagram, starts_key_frame);
    for (const subscription& viewer : viewers_)
        if (viewer.actor_id == actor_id) send(datagram, viewer);
    socket_.flush();
}

void forwarding_table::subscribe(const received_datagram& info, std::int32_t actor_id,
                                 clock::time_point now) {
    auto existing = std::find_if(viewers_.begin(), viewers_.end(),
                                 [&](const subscription& s) { return s.viewer == info.source; });
    const bool joins = existing == viewers_.end() || existing->actor_id != actor_id;
    if (existing == viewers_.end()) {
        if (viewers_.size() == options_.max_viewers)
            remove_at(viewers_,
                      static_cast<std::size_t>(
                          oldest(viewers_, [](const subscription& s) { return s.last_request; }) -
                          viewers_.begin()));
        viewers_.push_back({info.source, info.local_address, actor_id, now});
        existing = viewers_.end() - 1;
    }
    existing->actor_id = actor_id;
    existing->local_address = info.local_address;
    existing->last_request = now;
    if (!joins) return;
    if (const actor_entry* actor = find_actor(actor_id)) replay(*actor, *existing);
    socket_.flush();
}

void forwarding_table::replay(const actor_entry& actor, const subscription& viewer) {
    for (const fragment_place& place : actor.cache.fragments)
        send({actor.cache.bytes.get() + place.offset, place.length}, viewer);
}

void forwarding_table::send(std::span<const unsigned char> datagram, const subscription& viewer) {
    socket_.queue(datagram, viewer.viewer, viewer.local_address);
}

void forwarding_table::expire(clock::time_point now) {
    for (std::size_t i = viewers_.size(); i-- > 0;)
        if (now - viewers_[i].last_request >= options_.subscription_timeout) remove_at(viewers_, i);
    for (std::size_t i = actors_.size(); i-- > 0;)
        if (now - actors_[i].last_heard >= options_.publisher_timeout) remove_at(actors_, i);
}

forwarding_table::actor_entry* forwarding_table::find_actor(std::int32_t actor_id) {
    for (actor_entry& actor : actors_)
        if (actor.actor_id == actor_id) return &actor;
    return nullptr;
}

forwarding_table::actor_entry* forwarding_table::add_actor(std::int32_t actor_id,
                                                           const udp_address& publisher,
                                                           clock::time_point now) {
    actor_entry* actor;
    if (actors_.size() < options_.max_actors) {
        actor = &actors_.emplace_back();
    } else {
        // A full table makes room only from an actor whose publisher has fallen silent: a
        // flood of new actor ids must not push a live actor out for an impostor to claim.
        actor = &*oldest(actors_, [](const actor_entry& a) { return a.last_heard; });
        if (now - actor->last_heard < options_.publisher_timeout) return nullptr;
        actor->cache.clear();
    }
    actor->actor_id = actor_id;
    actor->publisher = publisher;
    return actor;
}

}  // namespace livecam::relay
