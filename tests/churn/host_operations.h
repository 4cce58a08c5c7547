#pragma once

// The host calls that the churn tests make at random: every exported operation of actor and
// viewer with arguments drawn from a small scene, and viewers that come and go.

#include <functional>
#include <string>
#include <vector>

#include "churn/churn_support.h"
#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "support/x_server.h"

namespace livecam::test {

// Views chosen at random stay left of this x in every window; the checks read right of it.
inline constexpr int checked_x = 640;

// What the host calls point at. Lives until every churn thread has ended.
struct churn_scene {
    std::string relay_address;
    std::string silent_address;  // nothing listens there
    int camera = 0;              // the test camera's device index
    int actor_id = 0;
    std::vector<const test_window*> windows;
};

// start and stop of both switches, device indices (the test camera, now and then one that
// names no device), view rectangles in the scene's windows (now and then empty or negative),
// destinations (the relay, the silent address, or null, which must be refused), redraws, and
// the device names.
std::vector<churn_operation> actor_operations(actor& sending, const churn_scene& scene);

// start and stop, destinations (null must be refused), view rectangles, the actor asked for
// (the scene's or another), redraws, each on one of `viewers` picked at random.
std::vector<churn_operation> viewer_operations(std::vector<viewer*> viewers,
                                               const churn_scene& scene);

// Builds `rounds` viewers one after another, with ids from first_id, each pointed at the
// relay and a random view; most are started; each is destroyed in turn.
void viewers_come_and_go(const churn_scene& scene, int first_id, int rounds,
                         const std::function<void(const char*)>& note);

}  // namespace livecam::test
