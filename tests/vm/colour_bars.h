#pragma once

// Checks a picture of vivid's horizontal colour bars: eight bands from top to bottom,
// white, yellow, cyan, green, magenta, red, blue, black.

#include <string>

namespace livecam::test {

// Empty when the BGR24 picture, rows stored bottom-up, shows the bars upright; otherwise
// what is wrong, band by band.
std::string colour_bar_faults(const unsigned char* picture, int width, int height);

}  // namespace livecam::test
