// The viewer end to end: a moving test picture, encoded and sent through the real relay,
// drawn by a viewer into a window of a real X server and read back from there.

#include "livecam/viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "display/renderer.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/test_address.h"
#include "support/test_picture.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

constexpr int actor_id = 7;
constexpr std::uint32_t black = 0x000000;

struct rectangle {
    int x, y, width, height;
};

// A viewer asking the relay for the test actor, not yet started.
std::unique_ptr<viewer> make_viewer(const std::string& relay_address, int id) {
    auto made = std::make_unique<viewer>(id);
    made->reset_receive_destation(relay_address.c_str(), "not read");
    made->reset_actor_id(actor_id);
    return made;
}

bool wait_for_picture(const test_window& window, rectangle view) {
    return wait_until(
        [&] { return shows_test_picture(window, view.x, view.y, view.width, view.height); });
}

// Runs `work` on a thread of its own; false when it has not returned within `limit`.
bool returns_within(std::function<void()> work, std::chrono::seconds limit) {
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        runner.detach();
        return false;
    }
    runner.join();
    done.get();
    return true;
}

struct placement_case {
    std::string name;
    rectangle view;
};

void PrintTo(const placement_case& c, std::ostream* out) {
    *out << c.name;
}

class viewer_placement : public ::testing::TestWithParam<placement_case> {};

TEST_P(viewer_placement, shows_the_picture_upright_in_the_rectangle_only) {
    const auto& [name, view] = GetParam();
    test_window window(view.x + view.width + 40, view.y + view.height + 30, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown->start_view();

    ASSERT_TRUE(wait_for_picture(window, view));
    EXPECT_TRUE(is_filled_with(window, 0, 0, window.width(), view.y, black));
    EXPECT_TRUE(is_filled_with(window, 0, 0, view.x, window.height(), black));
    EXPECT_TRUE(is_filled_with(window, view.x + view.width, 0, window.width() - view.x - view.width,
                               window.height(), black));
    EXPECT_TRUE(is_filled_with(window, 0, view.y + view.height, window.width(),
                               window.height() - view.y - view.height, black));
}

INSTANTIATE_TEST_SUITE_P(sizes, viewer_placement,
                         ::testing::Values(placement_case{"same", {50, 40, 320, 240}},
                                           placement_case{"up", {20, 10, 640, 480}},
                                           placement_case{"down", {30, 20, 160, 120}},
                                           placement_case{"odd", {25, 15, 175, 131}}),
                         [](const auto& instance) { return instance.param.name; });

// Whether a few pixels of the view, as read from the window, are those of the logo.
bool is_logo(const std::vector<std::uint32_t>& pixels, const std::vector<unsigned char>& logo,
             rectangle view) {
    for (const auto& [x, y] : {std::pair{0, 0},
                               {view.width - 1, 0},
                               {view.width / 2, view.height / 2},
                               {0, view.height - 1},
                               {view.width - 1, view.height - 1}}) {
        // The logo's rows are bottom-up, the window's top-down.
        const unsigned char* wanted = &logo[((view.height - 1 - y) * view.width + x) * 3];
        const std::uint32_t pixel = pixels[y * view.width + x];
        if (blue_of(pixel) != wanted[0] || green_of(pixel) != wanted[1] ||
            red_of(pixel) != wanted[2])
            return false;
    }
    return true;
}

TEST(viewer, shows_the_logo_until_the_first_picture) {
    ASSERT_EQ(chdir(LIVECAM_SOURCE_DIR), 0);  // where skin/logo.bmp is
    const rectangle view{16, 12, 200, 150};
    test_window window(240, 180, black);
    relay_process relay(test_address(), {"--stats", "0"});
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown->force_redraw();
    std::vector<unsigned char> logo(static_cast<std::size_t>(view.width) * view.height * 3);
    load_logo(view.width, view.height, logo.data());
    ASSERT_TRUE(is_logo(window.read(view.x, view.y, view.width, view.height), logo, view));

    // The decoder holds its first pictures back; until one comes out, the logo stays.
    stream_source stream(relay.address(), actor_id);
    shown->start_view();
    bool only_logo_before_picture = true;
    EXPECT_TRUE(wait_until([&] {
        const auto pixels = window.read(view.x, view.y, view.width, view.height);
        if (is_test_picture(pixels, view.width, view.height)) return true;
        if (!is_logo(pixels, logo, view)) only_logo_before_picture = false;
        return false;
    }));
    EXPECT_TRUE(only_logo_before_picture);
}

TEST(viewer, carries_the_last_picture_over_to_a_new_rectangle) {
    const rectangle first{10, 10, 160, 120};
    const rectangle second{200, 40, 400, 300};
    test_window window(640, 360, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), first.x, first.y, first.width, first.height);
    shown->start_view();
    ASSERT_TRUE(wait_for_picture(window, first));

    // No frame arrives after this, so what shows next can only be the carried picture.
    shown->stop_view();
    shown->reset_view_positon(window.reference(), second.x, second.y, second.width, second.height);
    shown->force_redraw();
    EXPECT_TRUE(shows_test_picture(window, second.x, second.y, second.width, second.height));
}

// Whether the view keeps being drawn: the band across the middle of the test picture moves
// from frame to frame.
bool keeps_drawing(const test_window& window, rectangle view) {
    const auto band = [&] { return window.read(view.x, view.y + view.height / 2, view.width, 1); };
    const auto first = band();
    return wait_until([&] {
        return band() != first &&
               shows_test_picture(window, view.x, view.y, view.width, view.height);
    });
}

struct unusable_view_case {
    std::string name;
    int width, height;
    bool too_large_to_draw;  // refused for its size alone, before any converter is tried
};

void PrintTo(const unusable_view_case& c, std::ostream* out) {
    *out << c.name;
}

class viewer_unusable_view : public ::testing::TestWithParam<unusable_view_case> {};

// The host hears of it; frames go on being drawn into the previous rectangle.
TEST_P(viewer_unusable_view, is_refused_and_the_previous_view_keeps_drawing) {
    const auto& [name, width, height, too_large_to_draw] = GetParam();
    const rectangle view{10, 10, 160, 120};
    test_window window(180, 140, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown->start_view();
    ASSERT_TRUE(wait_for_picture(window, view));

    try {
        shown->reset_view_positon(window.reference(), 0, 0, width, height);
        ADD_FAILURE() << "the view was taken";
    } catch (const std::invalid_argument&) {
        EXPECT_TRUE(too_large_to_draw);
    } catch (const std::runtime_error&) {
        EXPECT_FALSE(too_large_to_draw);
    }
    EXPECT_TRUE(keeps_drawing(window, view));
    shown->force_redraw();
    EXPECT_TRUE(is_filled_with(window, 0, 0, window.width(), view.y, black));
    EXPECT_TRUE(is_filled_with(window, 0, 0, view.x, window.height(), black));
}

// libswscale makes no bicubic converter from the stream's 320 x 240 to 4 x 10000 pixels.
INSTANTIATE_TEST_SUITE_P(sizes, viewer_unusable_view,
                         ::testing::Values(unusable_view_case{"huge", 100000, 100000, true},
                                           unusable_view_case{"wider_than_a_window", 32768, 10,
                                                              true},
                                           unusable_view_case{"no_converter", 4, 10000, false}),
                         [](const auto& instance) { return instance.param.name; });

// Whether a view a few pixels wide shows the test picture squeezed. Squeezing blends the
// quadrants of each half: the upper ones (red and green) have little blue, the lower ones
// (blue and yellow) much more.
bool is_narrow_test_picture(const std::vector<std::uint32_t>& pixels, rectangle view) {
    struct mean_colour {
        int red = 0, green = 0, blue = 0;
    };
    const auto row_mean = [&](int y) {
        mean_colour sum;
        for (int x = 0; x < view.width; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * view.width + x];
            sum.red += red_of(pixel);
            sum.green += green_of(pixel);
            sum.blue += blue_of(pixel);
        }
        return mean_colour{sum.red / view.width, sum.green / view.width, sum.blue / view.width};
    };
    const mean_colour upper = row_mean(view.height / 4);
    const mean_colour lower = row_mean(view.height * 3 / 4);
    return upper.blue < 90 && upper.red + upper.green > 180 && lower.blue > upper.blue + 40;
}

class viewer_narrow_view : public ::testing::TestWithParam<int> {};

// The logo until the first picture, then the picture: never a picture left black.
TEST_P(viewer_narrow_view, shows_the_logo_then_the_picture) {
    ASSERT_EQ(chdir(LIVECAM_SOURCE_DIR), 0);  // where skin/logo.bmp is
    const rectangle view{10, 10, GetParam(), 60};
    test_window window(30, 80, black);
    relay_process relay(test_address(), {"--stats", "0"});
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown->force_redraw();
    std::vector<unsigned char> logo(static_cast<std::size_t>(view.width) * view.height * 3);
    load_logo(view.width, view.height, logo.data());
    ASSERT_TRUE(wait_until(
        [&] { return is_logo(window.read(view.x, view.y, view.width, view.height), logo, view); }));

    stream_source stream(relay.address(), actor_id);
    shown->start_view();
    bool only_logo_before_picture = true;
    EXPECT_TRUE(wait_until([&] {
        const auto pixels = window.read(view.x, view.y, view.width, view.height);
        if (is_narrow_test_picture(pixels, view)) return true;
        if (!is_logo(pixels, logo, view)) only_logo_before_picture = false;
        return false;
    }));
    EXPECT_TRUE(only_logo_before_picture);
    EXPECT_TRUE(is_filled_with(window, view.x + view.width, 0, 1, window.height(), black));
}

INSTANTIATE_TEST_SUITE_P(widths, viewer_narrow_view, ::testing::Values(1, 2, 3, 4),
                         [](const auto& instance) { return std::to_string(instance.param); });

struct empty_view_case {
    std::string name;
    bool set_rectangle;
    int width, height;
};

void PrintTo(const empty_view_case& c, std::ostream* out) {
    *out << c.name;
}

class viewer_empty_view : public ::testing::TestWithParam<empty_view_case> {};

// A witness viewer on the same stream, drawing beside it in the same window, shows that
// frames are arriving meanwhile.
TEST_P(viewer_empty_view, decodes_but_draws_nothing) {
    const auto& [name, set_rectangle, width, height] = GetParam();
    const rectangle witness_view{10, 10, 160, 120};
    const rectangle view{190, 10, 160, 120};
    test_window window(360, 140, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    auto witness = make_viewer(relay.address(), 1);
    witness->reset_view_positon(window.reference(), witness_view.x, witness_view.y,
                                witness_view.width, witness_view.height);
    auto blind = make_viewer(relay.address(), 2);
    if (set_rectangle) blind->reset_view_positon(window.reference(), view.x, view.y, width, height);
    blind->start_view();
    witness->start_view();

    ASSERT_TRUE(wait_for_picture(window, witness_view));
    const int seen = stream.frames_sent();
    ASSERT_TRUE(wait_until([&] { return stream.frames_sent() >= seen + 5; }));
    blind->force_redraw();
    EXPECT_TRUE(is_filled_with(window, 180, 0, 180, 140, black));

    // Given a rectangle, it draws the next frame it decodes.
    blind->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    EXPECT_TRUE(wait_for_picture(window, view));
}

INSTANTIATE_TEST_SUITE_P(cases, viewer_empty_view,
                         ::testing::Values(empty_view_case{"no_rectangle", false, 0, 0},
                                           empty_view_case{"negative_width", true, -160, 120},
                                           empty_view_case{"negative_height", true, 160, -120}),
                         [](const auto& instance) { return instance.param.name; });

struct ending_case {
    std::string name;
    bool stop_first;
};

void PrintTo(const ending_case& c, std::ostream* out) {
    *out << c.name;
}

class viewer_ending : public ::testing::TestWithParam<ending_case> {};

TEST_P(viewer_ending, returns_promptly_while_frames_arrive) {
    const rectangle view{0, 0, 160, 120};
    test_window window(view.width, view.height, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown->start_view();
    ASSERT_TRUE(wait_for_picture(window, view));

    const bool stop_first = GetParam().stop_first;
    // The bound is generous; a viewer that hangs in its teardown never returns at all.
    EXPECT_TRUE(returns_within(
        [&] {
            if (stop_first) shown->stop_view();
            shown.reset();
        },
        std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(cases, viewer_ending,
                         ::testing::Values(ending_case{"stop_then_destroy", true},
                                           ending_case{"destroy_running", false}),
                         [](const auto& instance) { return instance.param.name; });

TEST(viewer, starting_twice_and_stopping_twice_are_harmless) {
    const rectangle view{0, 0, 160, 120};
    test_window window(view.width, view.height, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown->start_view();
    shown->start_view();
    EXPECT_TRUE(wait_for_picture(window, view));
    shown->stop_view();
    shown->stop_view();

    // Moved to a fresh window, which stays black until a frame is drawn after the restart.
    test_window next_window(view.width, view.height, black);
    shown->reset_view_positon(next_window.reference(), view.x, view.y, view.width, view.height);
    shown->start_view();
    EXPECT_TRUE(wait_for_picture(next_window, view));
}

TEST(viewer, starting_without_a_destination_is_harmless) {
    const rectangle view{0, 0, 160, 120};
    test_window window(view.width, view.height, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    viewer shown(1);
    shown.reset_actor_id(actor_id);
    shown.reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);
    shown.start_view();
    shown.stop_view();

    shown.reset_receive_destation(relay.address().c_str(), nullptr);
    shown.start_view();
    EXPECT_TRUE(wait_for_picture(window, view));
}

TEST(viewer, can_be_destroyed_without_ever_starting) {
    viewer never_started(1);
    never_started.reset_receive_destation(test_address().c_str(), "");
    never_started.reset_actor_id(actor_id);
}

TEST(viewer, refuses_a_null_host) {
    viewer shown(1);
    EXPECT_THROW(shown.reset_receive_destation(nullptr, nullptr), std::invalid_argument);
}

// The time from start_view to the first drawn picture, joining a stream that is already
// running; the relay replays the latest key frame to a new viewer. Reported, not asserted.
TEST(viewer, joins_a_running_stream) {
    const rectangle view{0, 0, 320, 240};
    test_window window(view.width, view.height, black);
    relay_process relay(test_address(), {"--stats", "0"});
    stream_source stream(relay.address(), actor_id);
    // Well past the first key frame interval, so the relay has a key frame to replay.
    ASSERT_TRUE(wait_until([&] { return stream.frames_sent() >= 15; }));
    auto shown = make_viewer(relay.address(), 1);
    shown->reset_view_positon(window.reference(), view.x, view.y, view.width, view.height);

    const auto started = std::chrono::steady_clock::now();
    shown->start_view();
    ASSERT_TRUE(wait_until(
        [&] { return shows_test_picture(window, view.x, view.y, view.width, view.height); },
        std::chrono::seconds(10), std::chrono::milliseconds(1)));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    RecordProperty("start_to_first_picture_ms", static_cast<int>(waited.count()));
    std::printf("start_view to first drawn picture: %lld ms\n",
                static_cast<long long>(waited.count()));
}

}  // namespace
}  // namespace livecam::test
