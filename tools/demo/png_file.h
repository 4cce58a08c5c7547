#pragma once

// Saving a screenshot of the demo window.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Writes pixels (rows top-down, 0x00RRGGBB) as a PNG file. Throws std::runtime_error.
void write_png(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
               int height);

}  // namespace demo
