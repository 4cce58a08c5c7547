/*
 * Builds the tables of host calls that churn threads draw from, and a thread body that makes and
 * drops viewers one after another. Each operation captures the actor or viewers and the scene by
 * reference, so these must outlive the returned operations. Arguments come from helpers that draw
 * rectangles, windows and destinations from the caller's random source, so one seed replays the
 * same choices. A call that accepts a null host becomes a logic_error, which the churn collects as
 * a failure.
 */
#include "churn/host_operations.h"

#include <random>
#include <stdexcept>
#include <string>

#include "livecam/devices.h"

namespace livecam::test {
namespace {

// Asked for by a quarter of viewer_operations' reset_actor_id calls instead of the scene's actor
// id.
constexpr int other_actor_id = 999;

// Inclusive at both ends: pick(random, 0, 2) returns 0, 1 or 2. low must not exceed high.
int pick(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// True with chance 1 / count: one_in(random, 4) is true only when the draw from 1..4 is 1.
bool one_in(std::mt19937& random, int count) {
    return pick(random, 1, count) == 1;
}

struct rectangle {
    int x, y, width, height;
};

// Mostly a rectangle that fits left of checked_x, now and then an empty or a negative one.
rectangle random_rectangle(std::mt19937& random) {
    // x and y fall in 0..160 and width in -16..320, so x + width is at most 480, below checked_x.
    // Height is a second draw scaled by 3 / 4 with truncation toward zero, giving -12..240; a draw
    // of -1 gives 0, an empty rectangle.
    return {pick(random, 0, 160), pick(random, 0, 160), pick(random, -16, 320),
            pick(random, -16, 320) * 3 / 4};
}

// Needs at least one window in the scene, since with none the range would be 0..-1.
std::int64_t random_window(std::mt19937& random, const churn_scene& scene) {
    return scene
        .windows[static_cast<std::size_t>(
            pick(random, 0, static_cast<int>(scene.windows.size()) - 1))]
        ->reference();
}

const char* random_destination(std::mt19937& random, const churn_scene& scene) {
    // Even odds between the silent and the relay address. The pointer is valid only while the
    // scene's strings live.
    return one_in(random, 2) ? scene.silent_address.c_str() : scene.relay_address.c_str();
}

// Runs a call that must refuse its argument with std::invalid_argument.
template <class Call>
void expect_refusal(const char* what, Call call) {
    // Only std::invalid_argument counts as a refusal. Any other exception passes through
    // unchanged, and a normal return becomes a logic_error naming the call.
    try {
        call();
    } catch (const std::invalid_argument&) {
        return;
    }
    throw std::logic_error(std::string(what) + " took a null host");
}

}  // namespace

std::vector<churn_operation> actor_operations(actor& sending, const churn_scene& scene) {
    return {
        {"actor::start_view", [&](std::mt19937&) { sending.start_view(); }},
        {"actor::stop_view", [&](std::mt19937&) { sending.stop_view(); }},
        {"actor::start_send", [&](std::mt19937&) { sending.start_send(); }},
        {"actor::stop_send", [&](std::mt19937&) { sending.stop_send(); }},
        {"actor::reset_device_index",
         [&](std::mt19937& random) {
             // One call in four passes the index just past the test camera.
             sending.reset_device_index(one_in(random, 4) ? scene.camera + 1 : scene.camera);
         }},
        {"actor::reset_view_position",
         [&](std::mt19937& random) {
             const rectangle view = random_rectangle(random);
             sending.reset_view_position(random_window(random, scene), view.x, view.y, view.width,
                                         view.height);
         }},
        {"actor::reset_send_destination",
         [&](std::mt19937& random) {
             sending.reset_send_destination(random_destination(random, scene), "3001");
         }},
        {"actor::reset_send_destination(null)",
         [&](std::mt19937&) {
             expect_refusal("actor::reset_send_destination",
                            [&] { sending.reset_send_destination(nullptr, "3001"); });
         }},
        {"actor::force_redraw", [&](std::mt19937&) { sending.force_redraw(); }},
        {"get_device_name_by_index",
         [&](std::mt19937& random) {
             // Draws from 0 to one past the test camera, so names are asked for that index as
             // well.
             get_device_name_by_index(static_cast<unsigned>(pick(random, 0, scene.camera + 1)));
         }},
    };
}

std::vector<churn_operation> viewer_operations(std::vector<viewer*> viewers,
                                               const churn_scene& scene) {
    // The list is copied into this lambda, and the lambda is copied into each operation, so the
    // caller's vector may go. The viewers themselves must outlive the operations, and the list
    // must not be empty.
    auto any = [viewers](std::mt19937& random) -> viewer& {
        return *viewers[static_cast<std::size_t>(
            pick(random, 0, static_cast<int>(viewers.size()) - 1))];
    };
    return {
        {"viewer::start_view", [any](std::mt19937& random) { any(random).start_view(); }},
        {"viewer::stop_view", [any](std::mt19937& random) { any(random).stop_view(); }},
        {"viewer::reset_receive_destation",
         [any, &scene](std::mt19937& random) {
             any(random).reset_receive_destation(random_destination(random, scene), "");
         }},
        {"viewer::reset_receive_destation(null)",
         [any](std::mt19937& random) {
             expect_refusal("viewer::reset_receive_destation",
                            [&] { any(random).reset_receive_destation(nullptr, ""); });
         }},
        {"viewer::reset_view_positon",
         [any, &scene](std::mt19937& random) {
             const rectangle view = random_rectangle(random);
             any(random).reset_view_positon(random_window(random, scene), view.x, view.y,
                                            view.width, view.height);
         }},
        {"viewer::reset_actor_id",
         [any, &scene](std::mt19937& random) {
             // A quarter of the calls point the viewer at other_actor_id, so viewers keep moving
             // away from the scene's actor and back.
             any(random).reset_actor_id(one_in(random, 4) ? other_actor_id : scene.actor_id);
         }},
        {"viewer::force_redraw", [any](std::mt19937& random) { any(random).force_redraw(); }},
    };
}

void viewers_come_and_go(const churn_scene& scene, int first_id, int rounds,
                         const std::function<void(const char*)>& note) {
    // Seeded from first_id, so each call with the same first_id replays the same rectangles,
    // windows and start choices.
    std::mt19937 random(static_cast<unsigned>(first_id));
    for (int round = 0; round < rounds; ++round) {
        note("viewer::viewer");
        // Ids run first_id, first_id + 1 and so on; first_id 100 with 30 rounds gives 100..129.
        viewer coming(first_id + round);
        coming.reset_receive_destation(scene.relay_address.c_str(), "");
        coming.reset_actor_id(scene.actor_id);
        const rectangle view = random_rectangle(random);
        coming.reset_view_positon(random_window(random, scene), view.x, view.y, view.width,
                                  view.height);
        // Three rounds in four start the view. The rest are redrawn and destroyed without being
        // started.
        if (!one_in(random, 4)) {
            note("viewer::start_view");
            coming.start_view();
        }
        note("viewer::force_redraw");
        coming.force_redraw();
        // Noted just before the iteration ends and the destructor of coming runs, so a hang there
        // is reported under this name.
        note("viewer::~viewer");
    }
}

}  // namespace livecam::test
