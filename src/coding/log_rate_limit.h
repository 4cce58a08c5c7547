#pragma once

// How many of a noisy source's messages pass: at most `per_second` in each second, a second
// beginning with the first message after the previous one ended. The first message over the
// limit is to be replaced by a line saying that the rest of the second's are suppressed; the
// rest are dropped. The time comes from the caller. Not thread-safe.

#include <chrono>
#include <optional>

namespace livecam {

class log_rate_limit {
public:
    using clock = std::chrono::steady_clock;
    static constexpr int messages_per_second = 20;

    enum class verdict { pass, announce_suppression, drop };

    explicit log_rate_limit(int per_second = messages_per_second) : per_second_(per_second) {}

    verdict admit(clock::time_point now);

private:
    int per_second_;
    std::optional<clock::time_point> second_began_;
    int seen_ = 0;  // messages in the current second
};

}  // namespace livecam
