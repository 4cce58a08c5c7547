/*
 * Holds the relay's actors and viewers and decides, for each incoming datagram, what to forward,
 * answer or ask for. handle() checks the header and dispatches by kind. A video fragment must pass
 * publisher_entry; it is then cached per actor from the latest key frame start and sent to every
 * current viewer of that actor. watch_publisher and poll spot lost fragments and ask the publisher
 * for them. Viewers subscribe through a token challenge, and a keyed actor's fragments are taken
 * only after a key proof. Repairs and resyncs are paid from credit that forwarding earns, and
 * expire() drops lapsed entries.
 */
#include "forwarding_table.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "transport/datagram_header.h"
#include "transport/publisher_key.h"

namespace livecam::relay {
namespace {

constexpr std::size_t cache_bytes = 256 * 1024;
// The cache holds at most 1024 fragment places, one for each 256 bytes of its space.
constexpr std::size_t cache_fragments = cache_bytes / 256;
constexpr udp_address no_endpoint{};
// Repair a viewer may bank: about a second of a busy stream.
constexpr std::int64_t repair_credit_cap = 64 * 1024;
constexpr auto resync_interval = std::chrono::milliseconds(500);
// How long a fragment asked of a publisher may take to come; the relay does not ask for it
// again within this time, whoever wants it.
constexpr auto publisher_round_trip = std::chrono::milliseconds(50);
// A fragment forwarded this recently is still on its way to the viewers: a repair request
// that crossed it gets no second copy.
constexpr auto still_on_its_way = std::chrono::milliseconds(30);
// Whole frames the relay asks a publisher for when several went missing at once.
constexpr int frames_asked_at_most = 3;

// Removes entries[i] without keeping order and without allocating.
template <class Entries>
void remove_at(Entries& entries, std::size_t i) {
    // Swapping the last entry into the gap makes removal constant time. Callers that loop must go
    // from the back, as expire() does, so the entry swapped in has already been checked.
    if (i + 1 != entries.size()) std::swap(entries[i], entries.back());
    entries.pop_back();
}

// The token sits directly after the fixed header, both in challenge answers and in publisher
// proofs.
std::span<const unsigned char, token_size> token_of(std::span<const unsigned char> message) {
    return message.subspan<header_size, token_size>();
}

}  // namespace

// The byte store and the list of places are allocated once here, so add() does not allocate while
// forwarding.
forwarding_table::key_frame_cache::key_frame_cache()
    : bytes(std::make_unique<unsigned char[]>(cache_bytes)) {
    fragments.reserve(cache_fragments);
}

void forwarding_table::key_frame_cache::add(std::span<const unsigned char> datagram,
                                            std::int32_t sequence, bool starts_key_frame,
                                            clock::time_point now) {
    // A key frame's first fragment starts the cache again, unless it is a repaired copy of
    // the cached key frame's own.
    if (starts_key_frame && !(open && sequence_distance(key_sequence, sequence) <= 0)) {
        clear();
        open = true;
        key_sequence = sequence;
    }
    // Once the cache has closed on overflow, nothing more is stored until a newer key frame start
    // opens it again.
    if (!open) return;
    if (used + datagram.size() > cache_bytes || fragments.size() == cache_fragments) {
        open = false;  // keep what there is; a newcomer still gets the key frame at once
        return;
    }
    std::memcpy(bytes.get() + used, datagram.data(), datagram.size());
    // Each place records offset, length and arrival time. take_repair_request uses the arrival
    // time to skip fragments that were forwarded moments ago.
    fragments.push_back(
        {static_cast<std::uint32_t>(used), static_cast<std::uint32_t>(datagram.size()), now});
    used += datagram.size();
}

void forwarding_table::key_frame_cache::clear() {
    used = 0;
    fragments.clear();
    open = false;
}

forwarding_table::forwarding_table(const relay_options& options, relay_socket& socket)
    : options_(options), socket_(socket) {
    // Reserving the configured maxima means these vectors do not reallocate within the limits, so
    // entry pointers taken during one call stay valid.
    actors_.reserve(options.max_actors);
    viewers_.reserve(options.max_viewers);
}

void forwarding_table::handle(std::span<const unsigned char> datagram,
                              const received_datagram& info, clock::time_point now) {
    ++counters_.datagrams_in;
    const auto header = decode_header(datagram);
    // A datagram the socket truncated is dropped like a malformed one, because part of it is
    // missing.
    if (!header || info.truncated) {
        ++counters_.dropped_malformed;
        return;
    }
    switch (static_cast<message_kind>(header->kind)) {
        case message_kind::video_fragment: {
            // A fragment must carry from 1 to fragment_payload_size payload bytes and an index
            // inside its count. With a count of 4, indexes 0 to 3 pass.
            const std::size_t payload = datagram.size() - header_size;
            if (payload == 0 || payload > fragment_payload_size || header->fragment_count == 0 ||
                header->fragment_index >= header->fragment_count) {
                ++counters_.dropped_malformed;
                return;
            }
            // Only fragment 0 of a frame can begin a key frame. Its payload goes to
            // starts_key_frame to decide.
            const bool key_frame_start =
                header->fragment_index == 0 && starts_key_frame(datagram.subspan(header_size));
            forward_fragment(datagram, info, *header, key_frame_start, now);
            return;
        }
        case message_kind::view_request:
            // Each control kind has one exact size. A wrong size breaks out of the switch into the
            // malformed count below.
            if (datagram.size() != header_size) break;
            ++counters_.view_requests;
            answer_view_request(info, requested_actor_id(*header), requesting_viewer_id(*header),
                                now);
            return;
        case message_kind::reception_notice:
            if (datagram.size() != header_size) break;
            // Reception notices are only counted; nothing is sent back.
            ++counters_.reception_notices;
            return;
        case message_kind::challenge_answer:
            if (datagram.size() != challenge_size) break;
            take_challenge_answer(datagram, info, requested_actor_id(*header), now);
            return;
        case message_kind::publisher_proof:
            if (datagram.size() != publisher_proof_size) break;
            take_publisher_proof(datagram, info, requested_actor_id(*header), now);
            return;
        case message_kind::repair_request:
            if (datagram.size() != repair_request_size) break;
            take_repair_request(datagram, info, now);
            return;
        case message_kind::resync_request:
            if (datagram.size() != header_size) break;
            take_resync_request(info, requested_actor_id(*header), now);
            return;
        default:
            ++counters_.dropped_unknown_kind;
            return;
    }
    // Only control messages whose size did not match reach this line.
    ++counters_.dropped_malformed;
}

void forwarding_table::forward_fragment(std::span<const unsigned char> datagram,
                                        const received_datagram& info,
                                        const datagram_header& header, bool starts_key_frame,
                                        clock::time_point now) {
    // publisher_entry returns null when this sender may not publish the id, and then the fragment
    // is neither cached nor forwarded.
    actor_entry* actor = publisher_entry(info, header.actor_id, now);
    if (actor == nullptr) return;
    actor->last_heard = now;
    actor->publisher_local_address = info.local_address;
    actor->cache.add(datagram, header.sequence, starts_key_frame, now);
    // Each viewer sent this fragment gains half its size in repair credit, up to
    // repair_credit_cap. A 1200-byte fragment adds 600, so repairs can cost about half of the
    // stream.
    const auto credit = static_cast<std::int64_t>(datagram.size() / 2);
    for (subscription& viewer : viewers_)
        if (viewer.actor_id == header.actor_id && is_current(viewer, now)) {
            send(datagram, viewer);
            viewer.repair_credit = std::min(viewer.repair_credit + credit, repair_credit_cap);
        }
    // All the copies queued in the loop go out in one flush, before the loss checks queue any
    // repair request of their own.
    socket_.flush();
    watch_publisher(*actor, header, now);
}

void forwarding_table::watch_publisher(actor_entry& actor, const datagram_header& header,
                                       clock::time_point now) {
    actor.cadence.fragment_arrived(header.sequence, header.fragment_index, now);
    frame_watch& latest = actor.latest;
    const auto index = static_cast<std::size_t>(header.fragment_index);
    // ahead is how many frames this fragment's sequence lies past the watched frame. Before any
    // frame has been watched it counts as 1, a new frame.
    const int ahead = latest.started ? sequence_distance(latest.sequence, header.sequence) : 1;
    if (ahead < 0) return;  // a repaired fragment of an older frame
    if (ahead == 0) {
        // A different fragment count for the same sequence does not fit the watched frame, so the
        // fragment is ignored.
        if (latest.fragment_count != header.fragment_count) return;
        // Fragments leave in index order: the ones below this that have not come are lost.
        std::bitset<max_fragment_count> missing;
        // Walks down from index until it meets a received fragment. With 0 and 1 received,
        // fragment 5 marks 4, 3 and 2 as missing.
        for (std::size_t below = index; below-- > 0 && !latest.received.test(below);)
            missing.set(below);
        latest.received.set(index);
        if (missing.any())
            ask_publisher(actor, latest.sequence, latest.fragment_count, missing, now);
        return;
    }
    if (latest.started) {
        // The frame before ends here: ask for what it still lacks, then for frames skipped.
        ask_latest_lacking(actor, now);
        std::bitset<max_fragment_count> whole;
        whole.set();
        // Skipped frames are asked for whole, with a count of 0, but at most frames_asked_at_most
        // of them. A jump of 6 asks for the next 3 frames only.
        for (int skipped = 1; skipped < ahead && skipped <= frames_asked_at_most; ++skipped) {
            const std::int32_t sequence = sequence_after(latest.sequence, skipped);
            ask_publisher(actor, sequence, 0, whole, now);
        }
    }
    latest.started = true;
    latest.sequence = header.sequence;
    latest.fragment_count = header.fragment_count;
    latest.received.reset();
    std::bitset<max_fragment_count> missing;
    // Every index below the first fragment seen of a new frame counts as lost. If index 2 arrives
    // first, 0 and 1 are asked for.
    for (std::size_t below = 0; below < index; ++below) missing.set(below);
    latest.received.set(index);
    if (missing.any()) ask_publisher(actor, latest.sequence, latest.fragment_count, missing, now);
}

void forwarding_table::ask_latest_lacking(actor_entry& actor, clock::time_point now) {
    const frame_watch& latest = actor.latest;
    std::bitset<max_fragment_count> missing;
    for (int i = 0; i < latest.fragment_count; ++i)
        if (!latest.received.test(static_cast<std::size_t>(i)))
            missing.set(static_cast<std::size_t>(i));
    if (missing.any()) ask_publisher(actor, latest.sequence, latest.fragment_count, missing, now);
}

// For each actor, asks for every frame its cadence reports as overdue, looping until take_overdue
// has none left.
void forwarding_table::poll(clock::time_point now) {
    std::bitset<max_fragment_count> whole;
    whole.set();
    for (actor_entry& actor : actors_)
        while (const auto overdue = actor.cadence.take_overdue(now)) {
            // The latest frame ends where the next one was due.
            if (actor.latest.started && sequence_distance(actor.latest.sequence, *overdue) == 1)
                ask_latest_lacking(actor, now);
            // An overdue frame has not been seen at all, so it is asked for whole, with a count of
            // 0.
            ask_publisher(actor, *overdue, 0, whole, now);
        }
}

// Gives the earliest cadence deadline over all actors, or empty when no actor has one.
std::optional<clock::time_point> forwarding_table::next_deadline() const {
    std::optional<clock::time_point> earliest;
    for (const actor_entry& actor : actors_)
        if (const auto due = actor.cadence.next_deadline(); due && (!earliest || *due < *earliest))
            earliest = due;
    return earliest;
}

void forwarding_table::ask_publisher(actor_entry& actor, std::int32_t sequence, int fragment_count,
                                     std::bitset<max_fragment_count> missing,
                                     clock::time_point now) {
    // Indexes already asked for under this sequence within publisher_round_trip are removed. This
    // way losses reported by several viewers lead to one request per round trip.
    for (const publisher_ask& recent : actor.recent_asks)
        if (recent.sequence == sequence && now - recent.at < publisher_round_trip)
            missing &= ~recent.named;
    if (missing.none()) return;
    // recent_asks is a ring. Each new ask overwrites the slot at next_ask, which after wrapping is
    // the oldest.
    actor.recent_asks[actor.next_ask] = {sequence, now, missing};
    actor.next_ask = (actor.next_ask + 1) % actor.recent_asks.size();
    repair_request request;
    request.actor_id = actor.actor_id;
    request.sequence = sequence;
    request.fragment_count = static_cast<std::uint8_t>(fragment_count);
    request.missing = missing;
    encode_repair_request(request, repair_bytes_);
    // The request leaves from the local address at which the publisher's fragments last arrived.
    socket_.queue(repair_bytes_, actor.publisher, actor.publisher_local_address);
    socket_.flush();
    ++counters_.publisher_repair_requests;
}

void forwarding_table::take_repair_request(std::span<const unsigned char> datagram,
                                           const received_datagram& info,
                                           clock::time_point now) {
    const auto request = decode_repair_request(datagram);
    ++counters_.repair_requests;
    // repairable returns null unless the sender is a current, consenting viewer of this actor.
    // Such a request still adds to the refused count below.
    subscription* viewer = repairable(info, request->actor_id, now);
    actor_entry* actor = find_actor(request->actor_id);
    // A request without a fragment count names a whole frame: as many fragments as the cache
    // shows it to have, or one while it has none.
    int fragment_count = request->fragment_count;
    std::bitset<max_fragment_count> lacking = request->missing;
    std::size_t sent = 0;
    std::size_t on_its_way = 0;
    if (viewer != nullptr && actor != nullptr) {
        // Scans the cache for the requested sequence and the named indexes. Any match also shows
        // the frame's real fragment count.
        for (const fragment_place& place : actor->cache.fragments) {
            const auto fragment = actor->cache.at(place);
            const auto header = decode_header(fragment);
            if (header->sequence != request->sequence ||
                !request->missing.test(header->fragment_index))
                continue;
            fragment_count = header->fragment_count;
            lacking.reset(header->fragment_index);
            // A fragment cached less than still_on_its_way ago is not resent. It is not asked for
            // again either, since its bit in lacking is already cleared.
            if (now - place.arrived < still_on_its_way) {
                ++on_its_way;
                continue;
            }
            // A viewer without credit enough for this fragment gets no copy. The index is not
            // asked of the publisher, because the cache has it, so it ends up counted as refused.
            if (viewer->repair_credit < static_cast<std::int64_t>(fragment.size())) continue;
            viewer->repair_credit -= static_cast<std::int64_t>(fragment.size());
            send(fragment, *viewer);
            ++sent;
        }
        socket_.flush();
    }
    std::bitset<max_fragment_count> named = request->missing;
    if (fragment_count > 0) {
        std::bitset<max_fragment_count> in_frame;
        for (int index = 0; index < fragment_count; ++index)
            in_frame.set(static_cast<std::size_t>(index));
        named &= in_frame;
        lacking &= in_frame;
    }
    // With a known count, asked is the number of named indexes inside the frame. A whole-frame
    // request whose count stays unknown counts as one.
    const std::size_t asked = fragment_count > 0 ? named.count() : 1;
    // Only fragments the cache lacks go to the publisher, trimmed to the frame when its count is
    // known.
    if (viewer != nullptr && actor != nullptr && lacking.any())
        ask_publisher(*actor, request->sequence, fragment_count, lacking, now);
    counters_.fragments_repaired += sent;
    // Refused is the number asked, less those sent or already on their way, and never below zero.
    // With 5 asked, 2 sent and 1 on its way, 2 are refused.
    counters_.repairs_refused += asked > sent + on_its_way ? asked - sent - on_its_way : 0;
}

void forwarding_table::take_resync_request(const received_datagram& info, std::int32_t actor_id,
                                           clock::time_point now) {
    subscription* viewer = repairable(info, actor_id, now);
    const actor_entry* actor = find_actor(actor_id);
    // A resync needs credit of at least zero and at least resync_interval since the viewer's last
    // resync. Otherwise it is only counted as refused.
    if (viewer == nullptr || actor == nullptr || viewer->repair_credit < 0 ||
        now - viewer->last_resync < resync_interval) {
        ++counters_.repairs_refused;
        return;
    }
    ++counters_.resyncs;
    viewer->last_resync = now;
    // Charged in full, so that resyncs too stay within half the stream over time.
    viewer->repair_credit =
        std::max(viewer->repair_credit - static_cast<std::int64_t>(actor->cache.used),
                 -repair_credit_cap);
    // Resends every cached fragment, from the latest key frame start onward.
    replay(*actor, *viewer);
    socket_.flush();
}

forwarding_table::subscription* forwarding_table::repairable(const received_datagram& info,
                                                             std::int32_t actor_id,
                                                             clock::time_point now) {
    // Viewers are found by source endpoint, so the first match decides. If it watches another
    // actor, the result is null without searching further.
    for (subscription& viewer : viewers_)
        if (viewer.viewer == info.source)
            return viewer.actor_id == actor_id && is_current(viewer, now) &&
                           has_consent(viewer, now)
                       ? &viewer
                       : nullptr;
    return nullptr;
}

forwarding_table::actor_entry* forwarding_table::publisher_entry(const received_datagram& info,
                                                                 std::int32_t actor_id,
                                                                 clock::time_point now) {
    actor_entry* actor = find_actor(actor_id);
    // When the id has a key, only the endpoint that last proved it may publish. Any other sender
    // is dropped and sent a new publisher challenge.
    if (const keyed_actor* keyed = find_key(actor_id)) {
        if (keyed->proven != info.source) {
            ++counters_.dropped_bad_key;
            challenge(message_kind::publisher_challenge, info, actor_id, 0, now);
            return nullptr;
        }
        if (actor == nullptr) return add_actor(actor_id, info.source, now);
        if (actor->publisher != info.source) {  // the key was proven from a new endpoint
            actor->publisher = info.source;
            actor->forget_stream();
        }
        return actor;
    }
    // Without a key, the first sender holds the id. Another endpoint takes it only after the
    // holder has been silent for publisher_timeout.
    if (actor == nullptr) return add_actor(actor_id, info.source, now);
    if (actor->publisher != info.source) {
        if (now - actor->last_heard < options_.publisher_timeout) {
            ++counters_.dropped_foreign_publisher;
            return nullptr;
        }
        actor->publisher = info.source;  // the old source fell silent: a new one may take over
        actor->forget_stream();
    }
    return actor;
}

void forwarding_table::answer_view_request(const received_datagram& info, std::int32_t actor_id,
                                           std::int32_t viewer_id, clock::time_point now) {
    challenge(message_kind::view_challenge, info, actor_id, viewer_id, now);
    // With unvalidated_viewers, the requester is subscribed at once without consent. The challenge
    // still goes out, so answering it can add consent.
    if (options_.unvalidated_viewers) subscribe(info, actor_id, false, now);
}

void forwarding_table::take_challenge_answer(std::span<const unsigned char> datagram,
                                             const received_datagram& info, std::int32_t actor_id,
                                             clock::time_point now) {
    // The token must be one this relay made for a view challenge to this source and actor, checked
    // against the current time.
    if (!tokens_.matches(token_of(datagram), message_kind::view_challenge, info.source, actor_id,
                         now.time_since_epoch())) {
        ++counters_.dropped_unvalidated;
        return;
    }
    ++counters_.challenges_answered;
    subscribe(info, actor_id, true, now);
}

void forwarding_table::take_publisher_proof(std::span<const unsigned char> datagram,
                                            const received_datagram& info, std::int32_t actor_id,
                                            clock::time_point now) {
    keyed_actor* keyed = find_key(actor_id);
    if (keyed == nullptr) {
        ++counters_.dropped_bad_key;
        return;
    }
    if (!tokens_.matches(token_of(datagram), message_kind::publisher_challenge, info.source,
                         actor_id, now.time_since_epoch())) {
        // An actor offers a proof before its first frame to be challenged early: 28 bytes
        // answer 60.
        ++counters_.dropped_bad_key;
        challenge(message_kind::publisher_challenge, info, actor_id, 0, now);
        return;
    }
    // The challenge the proof answers: its first 28 bytes as the relay sent them.
    std::array<unsigned char, challenge_size> answered;
    std::memcpy(answered.data(), datagram.data(), challenge_size);
    // The kind byte is set back to the challenge's own kind, which gives the bytes the MAC is
    // checked over.
    answered[0] = static_cast<unsigned char>(message_kind::publisher_challenge);
    if (!publisher_mac_matches(keyed->key.key, answered,
                               datagram.subspan<challenge_size, proof_mac_size>())) {
        ++counters_.dropped_bad_key;
        return;
    }
    ++counters_.challenges_answered;
    // From here on, publisher_entry takes this id's fragments only from this endpoint.
    keyed->proven = info.source;
    actor_entry* actor = find_actor(actor_id);
    if (actor != nullptr && actor->publisher != info.source) {
        actor->publisher = info.source;  // whoever held the id, its owner takes it back at once
        actor->last_heard = now;
        actor->forget_stream();
    }
}

void forwarding_table::challenge(message_kind kind, const received_datagram& info,
                                 std::int32_t actor_id, std::int32_t viewer_id,
                                 clock::time_point now) {
    // challenge_bytes_ is one reused buffer: the header first, then a token bound to kind, source,
    // actor and time.
    encode_header(control_header(kind, actor_id, viewer_id),
                  std::span(challenge_bytes_).first<header_size>());
    const token made = tokens_.make(kind, info.source, actor_id, now.time_since_epoch());
    std::copy(made.begin(), made.end(), challenge_bytes_.begin() + header_size);
    socket_.queue(challenge_bytes_, info.source, info.local_address);
    socket_.flush();
    ++counters_.challenges_sent;
}

void forwarding_table::subscribe(const received_datagram& info, std::int32_t actor_id,
                                 bool consent, clock::time_point now) {
    // There is one entry per source endpoint. A known viewer that switches actor keeps its entry
    // and only changes actor_id.
    auto existing = std::find_if(viewers_.begin(), viewers_.end(),
                                 [&](const subscription& s) { return s.viewer == info.source; });
    subscription* viewer;
    bool joins;
    if (existing == viewers_.end()) {
        viewer = make_room_for_viewer(info.source, consent, now);
        if (viewer == nullptr) return;
        *viewer = {info.source, info.local_address, actor_id, now, now, false, 0, {}};
        joins = true;
    } else {
        viewer = &*existing;
        // A replay happens when the viewer is new, switches actor, or had lapsed. Refreshing a
        // current subscription sends nothing extra.
        joins = viewer->actor_id != actor_id || !is_current(*viewer, now);
    }
    viewer->actor_id = actor_id;
    viewer->local_address = info.local_address;
    viewer->last_request = now;
    if (consent) {
        viewer->last_consent = now;
        viewer->consented = true;
    }
    if (!joins) return;
    if (const actor_entry* actor = find_actor(actor_id)) replay(*actor, *viewer);
    socket_.flush();
}

forwarding_table::subscription* forwarding_table::make_room_for_viewer(const udp_address& source,
                                                                       bool consent,
                                                                       clock::time_point now) {
    // Counts current entries that share source.address, held against max_viewers_per_source.
    const auto held = std::count_if(viewers_.begin(), viewers_.end(), [&](const subscription& s) {
        return s.viewer.address == source.address && is_current(s, now);
    });
    if (static_cast<std::size_t>(held) >= options_.max_viewers_per_source) {
        ++counters_.dropped_per_source_limit;
        return nullptr;
    }
    if (viewers_.size() < options_.max_viewers) return &viewers_.emplace_back();
    // Lapsed entries go first, then viewers without consent, then the oldest.
    auto rank = [&](const subscription& s) {
        // Tuples compare field by field and false sorts before true. So min_element picks a lapsed
        // entry first, then one without consent, then the one with the oldest last_request.
        return std::tuple(is_current(s, now), has_consent(s, now), s.last_request);
    };
    subscription& victim = *std::min_element(
        viewers_.begin(), viewers_.end(),
        [&](const subscription& a, const subscription& b) { return rank(a) < rank(b); });
    // A newcomer without consent cannot push out a current viewer that has consent. A consenting
    // newcomer can.
    if (!consent && is_current(victim, now) && has_consent(victim, now)) {
        ++counters_.dropped_viewer_table_full;
        return nullptr;
    }
    return &victim;
}

bool forwarding_table::is_current(const subscription& viewer, clock::time_point now) const {
    // Without unvalidated_viewers, a subscription stays current only while both its requests and
    // its consent are recent.
    return now - viewer.last_request < options_.subscription_timeout &&
           (options_.unvalidated_viewers || has_consent(viewer, now));
}

bool forwarding_table::has_consent(const subscription& viewer, clock::time_point now) const {
    return viewer.consented && now - viewer.last_consent < consent_lifetime;
}

void forwarding_table::replay(const actor_entry& actor, const subscription& viewer) {
    for (const fragment_place& place : actor.cache.fragments) send(actor.cache.at(place), viewer);
}

void forwarding_table::send(std::span<const unsigned char> datagram, const subscription& viewer) {
    socket_.queue(datagram, viewer.viewer, viewer.local_address);
}

void forwarding_table::expire(clock::time_point now) {
    // Viewers go as soon as they stop being current. Actors go once publisher_timeout has passed
    // since they were last heard.
    for (std::size_t i = viewers_.size(); i-- > 0;)
        if (!is_current(viewers_[i], now)) remove_at(viewers_, i);
    for (std::size_t i = actors_.size(); i-- > 0;)
        if (now - actors_[i].last_heard >= options_.publisher_timeout) remove_at(actors_, i);
}

// A key whose bytes are unchanged keeps its proven endpoint. A new or changed key starts unproven,
// so its publisher must prove it again. The keys must come sorted by id, because find_key's
// lower_bound search depends on that order.
void forwarding_table::set_actor_keys(std::vector<actor_key> keys) {
    std::vector<keyed_actor> next;
    next.reserve(keys.size());
    for (actor_key& key : keys) {
        const keyed_actor* old = find_key(key.actor_id);
        const bool same = old != nullptr && old->key.key == key.key;
        next.push_back({std::move(key), same ? old->proven : no_endpoint});
    }
    keys_ = std::move(next);
}

forwarding_table::actor_entry* forwarding_table::find_actor(std::int32_t actor_id) {
    for (actor_entry& actor : actors_)
        if (actor.actor_id == actor_id) return &actor;
    return nullptr;
}

forwarding_table::keyed_actor* forwarding_table::find_key(std::int32_t actor_id) {
    const auto at = std::lower_bound(
        keys_.begin(), keys_.end(), actor_id,
        [](const keyed_actor& keyed, std::int32_t id) { return keyed.key.actor_id < id; });
    return at != keys_.end() && at->key.actor_id == actor_id ? &*at : nullptr;
}

forwarding_table::actor_entry* forwarding_table::add_actor(std::int32_t actor_id,
                                                           const udp_address& publisher,
                                                           clock::time_point now) {
    auto live = [&](const actor_entry& a) { return now - a.last_heard < options_.publisher_timeout; };
    const auto held = std::count_if(actors_.begin(), actors_.end(), [&](const actor_entry& a) {
        return a.publisher.address == publisher.address && live(a);
    });
    // Actors have the same per-source limit as viewers: live actors whose publisher shares this
    // address count against max_actors_per_source.
    if (static_cast<std::size_t>(held) >= options_.max_actors_per_source) {
        ++counters_.dropped_per_source_limit;
        return nullptr;
    }
    actor_entry* actor;
    if (actors_.size() < options_.max_actors) {
        actor = &actors_.emplace_back();
    } else {
        // A full table makes room only from an actor whose publisher has fallen silent: a
        // flood of new actor ids must not push a live actor out for an impostor to claim.
        actor = &*std::min_element(
            actors_.begin(), actors_.end(),
            [](const actor_entry& a, const actor_entry& b) { return a.last_heard < b.last_heard; });
        // min_element finds the actor heard from least recently. If even that one is live, the new
        // id is refused.
        if (live(*actor)) {
            ++counters_.dropped_actor_table_full;
            return nullptr;
        }
        // The reused entry's stream state is forgotten before it takes the new id and publisher.
        actor->forget_stream();
    }
    actor->actor_id = actor_id;
    actor->publisher = publisher;
    return actor;
}

}  // namespace livecam::relay
