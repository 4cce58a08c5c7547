#pragma once

#include <memory>
#include <optional>
#include <string>

#include "livecam/viewer.h"
#include "support/stamp_watch.h"
#include "support/x_server.h"

namespace livecam::test {

// A viewer of one actor drawing into a rectangle of a test window on the test X server, with
// a watch that records every stamped picture it shows. The relay (or a stage in front of it)
// is reached at relay_address.
class viewing_rig {
public:
    // A window of its own, filled by the view.
    viewing_rig(const std::string& relay_address, int actor_id)
        : window_(std::in_place, (use_x_server(), 320), 240), view_(41) {
        start(relay_address, actor_id, 0, 0);
    }
    // A rectangle of a shared window (windows stacked on one screen would hide each other
    // from the read-back).
    viewing_rig(const std::string& relay_address, int actor_id, const test_window& shared, int x,
                int y, int width, int height)
        : shared_(&shared), width_(width), height_(height), view_(41) {
        start(relay_address, actor_id, x, y);
    }
    // The watch reads the window: it goes first, then the viewer stops drawing into it.
    ~viewing_rig() {
        watch_.reset();
        view_.stop_view();
    }
    viewing_rig(const viewing_rig&) = delete;
    viewing_rig& operator=(const viewing_rig&) = delete;

    const stamp_watch& watch() const { return *watch_; }

private:
    const test_window& window() const { return shared_ ? *shared_ : *window_; }
    void start(const std::string& relay_address, int actor_id, int x, int y) {
        view_.reset_receive_destation(relay_address.c_str(), nullptr);
        view_.reset_actor_id(actor_id);
        view_.reset_view_positon(window().reference(), x, y, width_, height_);
        view_.start_view();
        watch_ = std::make_unique<stamp_watch>(window(), x, y, width_, height_);
    }

    std::optional<test_window> window_;
    const test_window* shared_ = nullptr;
    int width_ = 320;
    int height_ = 240;
    viewer view_;
    std::unique_ptr<stamp_watch> watch_;
};

}  // namespace livecam::test
