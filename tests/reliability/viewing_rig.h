#pragma once

#include <memory>
#include <string>

#include "livecam/viewer.h"
#include "reliability/stamp_watch.h"
#include "support/x_server.h"

namespace livecam::test {

inline constexpr int rig_view_width = 320;
inline constexpr int rig_view_height = 240;

// A viewer of one actor drawing into a test window on the test X server, with a watch that
// records every stamped picture it shows. The relay (or a stage in front of it) is reached at
// relay_address.
struct viewing_rig {
    viewing_rig(const std::string& relay_address, int actor_id, int viewer_id = 41)
        : window((use_x_server(), rig_view_width), rig_view_height), view(viewer_id) {
        view.reset_receive_destation(relay_address.c_str(), nullptr);
        view.reset_actor_id(actor_id);
        view.reset_view_positon(window.reference(), 0, 0, rig_view_width, rig_view_height);
        view.start_view();
        watch = std::make_unique<stamp_watch>(window, 0, 0, rig_view_width, rig_view_height);
    }
    // The watch reads the window: it goes first, then the viewer stops drawing into it.
    ~viewing_rig() {
        watch.reset();
        view.stop_view();
    }

    test_window window;
    viewer view;
    std::unique_ptr<stamp_watch> watch;
};

}  // namespace livecam::test
