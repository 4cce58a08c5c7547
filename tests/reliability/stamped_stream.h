#pragma once

#include <cstdint>
#include <string>

#include "support/stream_source.h"

namespace livecam::test {

// The stream source with the test stamp, frame counters from first_counter, under the name
// the reliability tests and benchmarks use: its frames_sent() counts every frame made, so the
// latest counter is first_counter - 1 + frames_sent().
class stamped_stream : public stream_source {
public:
    stamped_stream(const std::string& relay_address, int actor_id, std::uint32_t first_counter = 1)
        : stream_source(relay_address, actor_id,
                        {.stamped = true, .first_counter = first_counter}) {}

    int frames_sent() const { return frames_made(); }
};

}  // namespace livecam::test
