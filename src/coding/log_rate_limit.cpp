/*
 * Example with a limit of 20: messages 1 to 20 pass, the 21st asks for the notice, and later ones
 * are dropped until a second has passed.
 */
#include "coding/log_rate_limit.h"

namespace livecam {

log_rate_limit::verdict log_rate_limit::admit(clock::time_point now) {
    if (!second_began_ || now - *second_began_ >= std::chrono::seconds(1)) {
        second_began_ = now;
        seen_ = 0;
    }
    ++seen_;
    if (seen_ <= per_second_) return verdict::pass;
    return seen_ == per_second_ + 1 ? verdict::announce_suppression : verdict::drop;
}

}  // namespace livecam
