#include "display/x11/xcb_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "display/test_pictures.h"
#include "support/deadline.h"
#include "support/x_server.h"

namespace livecam::x11 {
namespace {

struct picture_size {
    int width;
    int height;
};

// Both ways to the server (shared memory, socket) with sizes whose rows need no padding,
// odd widths, one pixel and a picture larger than one plain request.
class xcb_surface_test : public ::testing::TestWithParam<std::tuple<bool, picture_size>> {};

TEST_P(xcb_surface_test, shows_any_size_upright_and_unscaled) {
    const auto [shared_memory, size] = GetParam();
    test::test_window window(700, 500, 0x000000);
    xcb_surface surface(shared_memory);
    surface.use_window(window.reference());
    surface.resize(size.width, size.height);
    EXPECT_TRUE(shared_memory || !surface.uses_shared_memory());

    const auto picture = test::numbered_picture(size.width, size.height);
    surface.draw(picture.data(), 3, 5);
    std::vector<std::uint32_t> upright;
    for (int row = size.height - 1; row >= 0; --row)
        for (int column = 0; column < size.width; ++column)
            upright.push_back(test::colour_at(picture, size.width, column, row));
    EXPECT_TRUE(
        test::wait_until([&] { return window.read(3, 5, size.width, size.height) == upright; }));
    EXPECT_EQ(window.pixel(2, 5), 0u);
    EXPECT_EQ(window.pixel(3, 4), 0u);
    EXPECT_EQ(window.pixel(3 + size.width, 5 + size.height - 1), 0u);
    EXPECT_EQ(window.pixel(3, 5 + size.height), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ways_and_sizes, xcb_surface_test,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(picture_size{160, 120}, picture_size{161, 119},
                                         picture_size{1, 1}, picture_size{640, 480})),
    [](const auto& naming) {
        const picture_size size = std::get<1>(naming.param);
        return std::string(std::get<0>(naming.param) ? "shared_memory_" : "socket_") +
               std::to_string(size.width) + "x" + std::to_string(size.height);
    });

TEST(xcb_surface, uses_shared_memory_where_the_server_offers_it) {
    test::test_window window(100, 100);
    xcb_surface surface;
    surface.use_window(window.reference());
    surface.resize(64, 48);
    EXPECT_TRUE(surface.uses_shared_memory());
}

}  // namespace
}  // namespace livecam::x11
