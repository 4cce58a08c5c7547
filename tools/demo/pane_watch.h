#pragma once

// Watches one pane of the demo window: counts the pictures that appear in it and, when they
// carry the test stamp, how old each picture is when it first shows (glass to glass).

#include <cstdint>
#include <optional>
#include <vector>

namespace demo {

struct pane_second {
    int pictures = 0;                        // new pictures seen
    std::optional<std::uint32_t> median_ms;  // age of the new pictures, when stamped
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
    std::uint64_t last_checksum_ = 0;
    int pictures_ = 0;
    std::vector<std::uint32_t> ages_;
};

}  // namespace demo
