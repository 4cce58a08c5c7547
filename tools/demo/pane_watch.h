#pragma once

// Watches one pane of the demo window: when its pictures carry the test stamp, how old each
// picture is when it first shows (glass to glass). The endpoints' statistics count them.

#include <cstdint>
#include <optional>
#include <vector>

namespace demo {

struct pane_second {
    std::optional<std::uint32_t> median_ms;  // age of the new stamped pictures
    std::optional<std::uint32_t> worst_ms;
};

class pane_watch {
public:
    // pixels: the pane as shown (rows top-down, 0x00RRGGBB); now_ms: monotonic_ms().
    void look(const std::vector<std::uint32_t>& pixels, int width, int height,
              std::uint32_t now_ms);
    // What was seen since the previous call.
    pane_second take();

private:
    std::optional<std::uint32_t> last_counter_;
    std::vector<std::uint32_t> ages_;
};

}  // namespace demo
