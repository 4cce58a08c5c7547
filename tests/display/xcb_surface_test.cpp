/*
 * Checks the X11 surface against a real X server: each test gives it a window, sizes it, draws a
 * converted test picture and reads the window back. visual_window opens its own connection to make
 * windows of chosen visuals, where the surface must either draw opaque pixels or decline. The last
 * test reaches the surface through the renderer and asks the server directly which graphics
 * contexts still exist.
 */
#include "display/x11/xcb_surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "display/renderer.h"
#include "display/test_pictures.h"
#include "support/deadline.h"
#include "support/x_server.h"

namespace livecam::x11 {
namespace {

// A BGR24 test picture in the layout the surface draws.
std::vector<unsigned char> surface_picture(const std::vector<unsigned char>& bgr24, int width,
                                           int height) {
    // A surface pixel need not be 3 bytes, so the buffer holds bgr24.size()/3 pixels at
    // surface_pixel_bytes() each; a 160x120 picture is 19200 pixels.
    std::vector<unsigned char> picture(bgr24.size() / 3 * surface_pixel_bytes());
    convert_to_surface_pixels(bgr24.data(), width, height, picture.data());
    return picture;
}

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
    // A surface asked for the socket must never report shared memory; one asked for shared memory
    // may still fall back to the socket.
    EXPECT_TRUE(shared_memory || !surface.uses_shared_memory());

    const auto picture = test::numbered_picture(size.width, size.height);
    surface.draw(surface_picture(picture, size.width, size.height).data(), 3, 5);
    std::vector<std::uint32_t> upright;
    // The picture's rows run bottom-up and the window reads top-down, so the expected pixels start
    // from the picture's last row.
    for (int row = size.height - 1; row >= 0; --row)
        for (int column = 0; column < size.width; ++column)
            upright.push_back(test::colour_at(picture, size.width, column, row));
    // Drawing reaches the server asynchronously, so the read is retried until it matches or
    // wait_until gives up.
    EXPECT_TRUE(
        test::wait_until([&] { return window.read(3, 5, size.width, size.height) == upright; }));
    // One pixel beyond each edge must stay black; for the 1x1 case these are (2,5), (3,4), (4,5)
    // and (3,6).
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
        // Names each case by transport and size, such as socket_161x119, so a failure points at
        // its combination.
        const picture_size size = std::get<1>(naming.param);
        return std::string(std::get<0>(naming.param) ? "shared_memory_" : "socket_") +
               std::to_string(size.width) + "x" + std::to_string(size.height);
    });

// A mapped window of a chosen visual class and depth, on a connection of its own; black.
class visual_window {
public:
    // When the screen lacks the visual, the constructor returns before creating anything, leaving
    // window_ at 0.
    visual_window(std::uint8_t visual_class, std::uint8_t depth, int width, int height) {
        test::use_x_server();
        connection_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_visualid_t visual = find_visual(*screen, visual_class, depth);
        if (visual == 0) return;
        const xcb_colormap_t colormap = xcb_generate_id(connection_);
        // A window whose visual differs from its parent's needs a colormap of that visual, and one
        // of another depth needs an explicit border pixel; values follow the mask's bit order:
        // background, border, colormap.
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0, 0, colormap};
        xcb_create_window(connection_, depth, window_, screen->root, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        xcb_map_window(connection_, window_);
        // A round trip with a reply makes sure the server has handled the creation and mapping
        // before the constructor returns; the reply itself is unused and freed.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    // Closing the connection also lets the server destroy the window and colormap made on it.
    ~visual_window() { xcb_disconnect(connection_); }
    visual_window(const visual_window&) = delete;
    visual_window& operator=(const visual_window&) = delete;

    // 0 when the server has no such visual.
    std::int64_t reference() const { return window_; }

    // Whole pixel values, alpha included, rows top-down.
    std::vector<std::uint32_t> read(int width, int height) const {
        // The all-ones plane mask returns every bit of each pixel, so a 32-bit window's alpha byte
        // is read too.
        auto* reply =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0,
                                              static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), ~0u),
                                nullptr);
        // A failed request, such as for window 0, yields an empty vector, which never equals a
        // non-empty expected picture.
        if (reply == nullptr) return {};
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        std::vector<std::uint32_t> pixels(data, data + static_cast<std::size_t>(width) * height);
        std::free(reply);
        return pixels;
    }

private:
    // Returns the first visual of the class among the screen's allowed depths equal to depth, or
    // 0, which the constructor takes as none found.
    static xcb_visualid_t find_visual(const xcb_screen_t& screen, std::uint8_t visual_class,
                                      std::uint8_t depth) {
        for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->_class == visual_class) return v.data->visual_id;
        }
        return 0;
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST(xcb_surface, draws_opaque_pictures_into_32_bit_deep_windows) {
    visual_window window(XCB_VISUAL_CLASS_TRUE_COLOR, 32, 64, 48);
    if (window.reference() == 0) GTEST_SKIP() << "the X server has no 32-bit TrueColor visual";
    xcb_surface surface;
    surface.use_window(window.reference());
    surface.resize(64, 48);
    const auto picture = test::numbered_picture(64, 48);
    surface.draw(surface_picture(picture, 64, 48).data(), 0, 0);

    std::vector<std::uint32_t> opaque_upright;
    for (int row = 47; row >= 0; --row)
        for (int column = 0; column < 64; ++column)
            opaque_upright.push_back(0xFF000000 | test::colour_at(picture, 64, column, row));
    // The surface must set the alpha byte: a 32-bit window reads back 0xFF000000 ORed with each
    // colour.
    EXPECT_TRUE(test::wait_until([&] { return window.read(64, 48) == opaque_upright; }));
}

TEST(xcb_surface, draws_nothing_into_a_window_of_another_visual_class) {
    visual_window window(XCB_VISUAL_CLASS_DIRECT_COLOR, 24, 64, 48);
    if (window.reference() == 0) GTEST_SKIP() << "the X server has no DirectColor visual";
    xcb_surface surface;
    surface.use_window(window.reference());
    surface.resize(64, 48);
    const auto picture = test::numbered_picture(64, 48);
    surface.draw(surface_picture(picture, 64, 48).data(), 0, 0);
    // For a DirectColor window the surface makes no graphics context, and the window, read back
    // whole, stays at background 0.
    EXPECT_EQ(surface.drawing_context(), 0u);
    EXPECT_EQ(window.read(64, 48), std::vector<std::uint32_t>(64 * 48, 0));
}

TEST(xcb_surface, uses_shared_memory_where_the_server_offers_it) {
    test::test_window window(100, 100);
    xcb_surface surface;
    surface.use_window(window.reference());
    surface.resize(64, 48);
    EXPECT_TRUE(surface.uses_shared_memory());
}

// Through the renderer: a window given again keeps its context.
TEST(xcb_surface, keeps_one_graphics_context_per_window_and_frees_a_replaced_one) {
    const std::unique_ptr<renderer, decltype(&close_renderer)> target(open_renderer(),
                                                                      close_renderer);
    test::test_window first(100, 100);
    test::test_window second(100, 100);
    reset_renderer(*target, first.reference(), 0, 0, 50, 50);
    const std::uintptr_t first_context = target->surface->drawing_context();
    ASSERT_NE(first_context, 0u);
    reset_renderer(*target, first.reference(), 10, 10, 60, 40);
    EXPECT_EQ(target->surface->drawing_context(), first_context);

    // Another window gets a new context, and the first one is freed on the server.
    reset_renderer(*target, second.reference(), 0, 0, 50, 50);
    const std::uintptr_t second_context = target->surface->drawing_context();
    EXPECT_NE(second_context, 0u);
    EXPECT_NE(second_context, first_context);

    // Asked from a connection of its own, the server knows only the second context.
    xcb_connection_t* observer = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(observer), 0);
    // Any client may name a context by its id; changing the foreground of a freed one fails with a
    // BadGContext error, so the lambda returns that error code, or 0 on success.
    const auto error_code = [&](std::uintptr_t context) {
        const std::uint32_t values[] = {0};
        xcb_generic_error_t* error = xcb_request_check(
            observer, xcb_change_gc_checked(observer, static_cast<xcb_gcontext_t>(context),
                                            XCB_GC_FOREGROUND, values));
        const int code = error == nullptr ? 0 : error->error_code;
        std::free(error);
        return code;
    };
    EXPECT_EQ(error_code(first_context), XCB_G_CONTEXT);
    EXPECT_EQ(error_code(second_context), 0);
    xcb_disconnect(observer);
}

}  // namespace
}  // namespace livecam::x11
