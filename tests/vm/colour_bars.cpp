/*
 * Checks a bottom-up BGR24 picture against the eight colour bars by sampling one pixel per band
 * and testing each channel against that band's on/off pattern. Each pixel is taken at the vertical
 * middle of its band, three quarters of the way across the width. Every band that fails adds one
 * text line, so an empty result means all eight matched.
 */
#include "colour_bars.h"

#include <array>
#include <cstdio>

namespace livecam::test {
namespace {

struct band {
    const char* name;
    bool blue, green, red;
};

// The position in this table is the band's position counted from the top of the shown picture.
constexpr std::array<band, 8> bands{{{"white", true, true, true},
                                     {"yellow", false, true, true},
                                     {"cyan", true, true, false},
                                     {"green", false, true, false},
                                     {"magenta", true, false, true},
                                     {"red", false, false, true},
                                     {"blue", true, false, false},
                                     {"black", false, false, false}}};

// A channel is on above 160 and off below 90; anything between is neither.
bool channel_is(int value, bool on) {
    // Values from 90 to 160 fail both tests, so a mid-grey channel is a fault whether the band
    // expects it on or off.
    return on ? value > 160 : value < 90;
}

}  // namespace

std::string colour_bar_faults(const unsigned char* picture, int width, int height) {
    std::string faults;
    // The division is integer, so leftover rows at the bottom are never sampled. For example,
    // height 240 gives band_height 30, and band 2 is sampled at shown row 75, which is stored row
    // 164.
    const int band_height = height / static_cast<int>(bands.size());
    for (std::size_t index = 0; index < bands.size(); ++index) {
        const int shown_row = static_cast<int>(index) * band_height + band_height / 2;
        const int stored_row = height - 1 - shown_row;
        const unsigned char* pixel =
            picture + (static_cast<long>(stored_row) * width + width * 3 / 4) * 3;
        const band& expected = bands[index];
        // pixel[0], [1] and [2] are blue, green and red, in BGR order.
        if (channel_is(pixel[0], expected.blue) && channel_is(pixel[1], expected.green) &&
            channel_is(pixel[2], expected.red))
            continue;
        char line[120];
        // A line longer than the 120-byte buffer is cut short by snprintf rather than overrunning
        // it.
        std::snprintf(line, sizeof line, "band %zu (%s) at row %d from the top is B %d G %d R %d\n",
                      index, expected.name, shown_row, pixel[0], pixel[1], pixel[2]);
        faults += line;
    }
    return faults;
}

}  // namespace livecam::test
