// The actor's switches, its single instance and its destruction, with the test camera.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "livecam/actor.h"
#include "sending/frame_counters.h"
#include "sending_support.h"
#include "support/deadline.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

// Adding any data member to actor breaks this build; everything the actor holds must sit behind
// that single pointer.
static_assert(sizeof(actor) == sizeof(void*), "hosts allocate actor as one pointer");

// Reads the process-wide sending counters rather than one actor's, so each test here keeps at most
// one working actor at a time.
std::uint64_t captured() {
    return sending_counters().captured.load();
}

// Frames keep reaching the pipeline.
bool capturing() {
    // True once the count has risen by at least two, e.g. from 40 to 42, within wait_until's
    // default deadline; false if the deadline passes first.
    const std::uint64_t before = captured();
    return wait_until([&] { return captured() >= before + 2; });
}

// No frame reaches the pipeline for several frame periods.
bool idle() {
    // A single frame captured during the fixed 350 ms sleep makes this false, so a step that stops
    // capture must have stopped it by the time the call returns.
    const std::uint64_t before = captured();
    std::this_thread::sleep_for(350ms);
    return captured() == before;
}

// Each value maps to exactly one actor call in perform.
enum class call {
    start_view,
    stop_view,
    start_send,
    stop_send,
    select_test_camera,
    select_missing_camera,
    select_negative_index
};

// capture_runs picks which check follows the call: capturing() when true, idle() when false.
struct step {
    call what;
    // Stays nullopt for stop_view and stop_send, which return nothing; perform returns nullopt for
    // those too, so EXPECT_EQ compares like with like.
    std::optional<bool> returns;  // for the calls that return bool
    bool capture_runs;
};

struct lifecycle_case {
    const char* name;
    std::vector<step> steps;
};

void PrintTo(const lifecycle_case& row, std::ostream* out) {
    *out << row.name;
}

// The final return covers a value outside the enum, which would make a row's expected bool fail to
// match.
std::optional<bool> perform(actor& subject, call what) {
    switch (what) {
        case call::start_view:
            return subject.start_view();
        case call::stop_view:
            subject.stop_view();
            return std::nullopt;
        case call::start_send:
            return subject.start_send();
        case call::stop_send:
            subject.stop_send();
            return std::nullopt;
        case call::select_test_camera:
            return subject.reset_device_index(test_camera_index());
        case call::select_missing_camera:
            return subject.reset_device_index(missing_camera_index());
        case call::select_negative_index:
            return subject.reset_device_index(-1);
    }
    return std::nullopt;
}

class actor_switches : public testing::TestWithParam<lifecycle_case> {};

// The device index is set to the test camera before any step, so rows may start with a start call
// and select_test_camera reselects the same index.
TEST_P(actor_switches, start_and_stop_capture_as_the_table_says) {
    use_x_server();
    actor subject(1);
    ASSERT_TRUE(subject.reset_device_index(test_camera_index()));
    int number = 0;
    for (const step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++number));
        // The trace names the failing step, e.g. "step 3" for stop_view in view_then_send.
        EXPECT_EQ(perform(subject, s.what), s.returns);
        EXPECT_TRUE(s.capture_runs ? capturing() : idle());
    }
}

// Capture runs while either view or send is started: in view_then_send it goes on after stop_view
// and stops only at stop_send. In index_past_the_list the first start_view fails on the missing
// camera, the second returns true without capture, and selecting the test camera while started
// brings capture up. In negative_index_while_running the rejected index stops capture, and a later
// valid index waits for the next start.
INSTANTIATE_TEST_SUITE_P(
    table, actor_switches,
    testing::Values(lifecycle_case{"view_then_send",
                                   {{call::start_view, true, true},
                                    {call::start_send, true, true},
                                    {call::stop_view, std::nullopt, true},
                                    {call::stop_send, std::nullopt, false}}},
                    lifecycle_case{"send_then_view",
                                   {{call::start_send, true, true},
                                    {call::start_view, true, true},
                                    {call::stop_send, std::nullopt, true},
                                    {call::stop_view, std::nullopt, false}}},
                    lifecycle_case{"stops_when_idle_are_harmless",
                                   {{call::stop_view, std::nullopt, false},
                                    {call::stop_send, std::nullopt, false},
                                    {call::stop_view, std::nullopt, false},
                                    {call::stop_send, std::nullopt, false}}},
                    lifecycle_case{"index_when_idle_waits_for_the_next_start",
                                   {{call::select_test_camera, true, false},
                                    {call::start_view, true, true},
                                    {call::stop_view, std::nullopt, false}}},
                    lifecycle_case{"index_past_the_list",
                                   {{call::select_missing_camera, true, false},
                                    {call::start_view, false, false},
                                    {call::start_view, true, false},
                                    {call::start_send, true, false},
                                    {call::select_test_camera, true, true},
                                    {call::stop_send, std::nullopt, true},
                                    {call::stop_view, std::nullopt, false}}},
                    lifecycle_case{"negative_index_while_running",
                                   {{call::start_send, true, true},
                                    {call::select_negative_index, false, false},
                                    {call::stop_send, std::nullopt, false},
                                    {call::select_test_camera, true, false}}},
                    lifecycle_case{"index_while_running_restarts",
                                   {{call::start_view, true, true},
                                    {call::select_test_camera, true, true},
                                    {call::stop_view, std::nullopt, false}}}),
    [](const testing::TestParamInfo<lifecycle_case>& param) { return param.param.name; });

// While one actor lives, constructing another throws with the message checked below.
TEST(actor_instance, second_is_refused_while_the_first_works_and_allowed_after_it) {
    test_window window(320, 240);
    udp_catcher relay(test_address());
    auto first = std::make_unique<actor>(1);
    first->reset_device_index(test_camera_index());
    first->reset_send_destination(test_address().c_str(), "3001");
    first->reset_view_position(window.reference(), 0, 0, 320, 240);
    ASSERT_TRUE(first->start_send());
    ASSERT_TRUE(first->start_view());

    // If the constructor does not throw, the failure is recorded and the second actor is destroyed
    // at the end of the try block.
    try {
        actor second(2);
        ADD_FAILURE() << "a second actor was constructed";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Only one instance enable!");
    }

    // The refused attempt must not disturb the first actor: it keeps sending datagrams and drawing
    // new pictures.
    const std::size_t sent = relay.count();
    EXPECT_TRUE(wait_until([&] { return relay.count() >= sent + 5; }));
    EXPECT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 3));

    // Destroying the first actor frees the single-instance slot, so the third construction must
    // succeed.
    first.reset();
    EXPECT_NO_THROW(actor third(3));
}

// Four threads race to construct actors after one shared release; exactly one may win.
TEST(actor_instance, refusal_holds_when_constructed_from_many_threads) {
    use_x_server();
    std::atomic<int> made{0}, refused{0};
    std::atomic<bool> go{false};
    std::vector<std::unique_ptr<actor>> actors(4);
    std::vector<std::thread> threads;
    for (auto& slot : actors)
        threads.emplace_back([&, target = &slot] {
            while (!go.load()) std::this_thread::yield();
            try {
                *target = std::make_unique<actor>(1);
                ++made;
            } catch (const std::runtime_error&) {
                ++refused;
            }
        });
    go.store(true);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(refused.load(), 3);
}

// Even hosts toggle view and odd hosts toggle send; every round ends with a stop, so after all
// joins capture must be idle and a fresh start_send must still bring it up.
TEST(actor_lifecycle, switches_from_several_host_threads_leave_capture_in_step) {
    use_x_server();
    actor subject(1);
    subject.reset_device_index(test_camera_index());
    std::vector<std::thread> hosts;
    for (int host = 0; host < 4; ++host)
        hosts.emplace_back([&subject, host] {
            for (int round = 0; round < 10; ++round) {
                if (host % 2 == 0) {
                    subject.start_view();
                    subject.stop_view();
                } else {
                    subject.start_send();
                    subject.stop_send();
                }
            }
        });
    for (auto& host : hosts) host.join();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(subject.start_send());
    EXPECT_TRUE(capturing());
}

TEST(actor_lifecycle, destruction_joins_capture_and_nothing_is_sent_or_drawn_after_it) {
    test_window window(320, 240);
    udp_catcher relay(test_address());
    auto subject = std::make_unique<actor>(1);
    subject->reset_device_index(test_camera_index());
    subject->reset_send_destination(test_address().c_str(), "3001");
    subject->reset_view_position(window.reference(), 0, 0, 320, 240);
    ASSERT_TRUE(subject->start_send());
    ASSERT_TRUE(subject->start_view());
    ASSERT_TRUE(wait_until([&] { return relay.count() > 0; }));
    ASSERT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 2));

    // Destruction must join capture before returning, so the counters, datagrams and the shown
    // stamp taken right after it are final.
    subject.reset();
    const frame_counters& counters = sending_counters();
    const std::uint64_t captured_then = counters.captured, drawn_then = counters.drawn;
    const std::size_t datagrams_then = relay.count();
    const auto shown_then = shown_stamp(window, 0, 0, 320, 240);

    // Any frame captured, drawn or sent during this wait means work outlived the actor.
    std::this_thread::sleep_for(350ms);  // several frame periods
    EXPECT_EQ(counters.captured, captured_then);
    EXPECT_EQ(counters.drawn, drawn_then);
    EXPECT_EQ(relay.count(), datagrams_then);
    const auto shown_now = shown_stamp(window, 0, 0, 320, 240);
    ASSERT_TRUE(shown_then && shown_now);
    // The window still holds the last picture drawn, with its counter unchanged.
    EXPECT_EQ(shown_now->frame_counter, shown_then->frame_counter);
}

}  // namespace
}  // namespace livecam::test
