// Host threads racing to build, use and destroy the process's one actor while viewers are
// built and destroyed beside them: one actor at a time comes into being, the others are
// refused with the documented message, nothing else goes wrong, and afterwards a new actor
// captures, draws and sends to a viewer.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "churn/churn_support.h"
#include "churn/host_operations.h"
#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

using namespace std::chrono_literals;

// Counts the actors alive from just after their construction to just before their
// destruction, and objects when a second one is alive at the same time.
class alive_mark {
public:
    explicit alive_mark(std::atomic<int>& alive) : alive_(alive) {
        if (alive_.fetch_add(1) != 0) throw std::logic_error("two actors alive at once");
    }
    ~alive_mark() { alive_.fetch_sub(1); }
    alive_mark(const alive_mark&) = delete;
    alive_mark& operator=(const alive_mark&) = delete;

private:
    std::atomic<int>& alive_;
};

TEST(lifecycle_churn, threads_race_to_build_and_destroy_the_actor_while_viewers_come_and_go) {
    constexpr int building_threads = 3;
    constexpr int attempts = 10;  // by each building thread
    watchdog guard("lifecycle_churn", 90s);
    use_x_server();
    test_window covered(480, 400);
    test_window screen(checked_x + 320, 400);  // made last: on top, read back
    const churn_scene scene{
        test_address(1), test_address(2), test_camera_index(), 51, {&covered, &screen}};
    // Each new actor sends from a new socket; the relay lets it take the actor id over once
    // the previous one has been quiet for a moment.
    relay_process relay(scene.relay_address, {"--stats", "0", "--publisher-timeout", "0.2"});

    viewer showing(52);
    showing.reset_receive_destation(scene.relay_address.c_str(), "");
    showing.reset_actor_id(scene.actor_id);
    showing.reset_view_positon(screen.reference(), checked_x, 0, 320, 240);
    showing.start_view();

    guard.stage("churning");
    std::atomic<int> built{0};
    std::atomic<int> alive{0};
    std::atomic<int> refused{0};
    {
        churn callers(guard);
        for (int thread = 0; thread < building_threads; ++thread) {
            callers.add_thread("building actors", [&, thread](const auto& note) {
                std::mt19937 random(static_cast<unsigned>(thread));
                for (int attempt = 0; attempt < attempts; ++attempt) {
                    try {
                        note("actor::actor");
                        actor sending(scene.actor_id);
                        const alive_mark only_one(alive);
                        ++built;
                        // A few calls of every kind while it lives, then its destruction.
                        auto operations = actor_operations(sending, scene);
                        note("actor::reset_device_index");
                        sending.reset_device_index(scene.camera);
                        note("actor::start_send");
                        sending.start_send();
                        for (int call = 0; call < 4; ++call) {
                            const auto& operation =
                                operations[std::uniform_int_distribution<std::size_t>(
                                    0, operations.size() - 1)(random)];
                            note(operation.name);
                            operation.run(random);
                        }
                        note("actor::~actor");
                    } catch (const std::runtime_error& error) {
                        if (std::string(error.what()) != "Only one instance enable!") throw;
                        ++refused;
                    }
                }
            });
        }
        callers.add_thread("viewers coming and going",
                           [&](const auto& note) { viewers_come_and_go(scene, 200, 20, note); });
        EXPECT_EQ(callers.finish(), std::vector<std::string>{});
    }
    EXPECT_GT(built.load(), 0);
    EXPECT_EQ(built.load() + refused.load(), building_threads * attempts);

    guard.stage("checking that a new actor captures, draws and sends");
    {
        actor sending(scene.actor_id);
        sending.reset_device_index(scene.camera);
        sending.reset_send_destination(scene.relay_address.c_str(), "3001");
        sending.reset_view_position(screen.reference(), 0, 0, 320, 240);
        EXPECT_TRUE(sending.start_send());
        EXPECT_TRUE(sending.start_view());
        EXPECT_TRUE(shows_moving_pictures(screen, 0, 0, 320, 240)) << "local view";
        EXPECT_TRUE(shows_moving_pictures(screen, checked_x, 0, 320, 240)) << "remote view";
        guard.stage("destroying the actor while it sends and views");
    }
    guard.stage("tearing down");
}

}  // namespace
}  // namespace livecam::test
