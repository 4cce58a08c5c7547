/*
 * Runs the camera demo. run_session chooses the relay: it starts its own on loopback in loopback
 * mode and otherwise checks the given host. It then steps a session until a quit key, a closed
 * window, an interrupt or the time limit. The session owns one X window whose panes both endpoints
 * draw into: an actor that captures and sends into the local pane, and a viewer that receives into
 * the remote pane. After each event wait the remote pane is read back into a pane_watch. Once a
 * second the status line reports the counters' change and the watch's delay figures.
 */
#include "demo_session.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/test_stamp.h"
#include "demo_window.h"
#include "livecam/actor.h"
#include "livecam/devices.h"
#include "livecam/viewer.h"
#include "pane_watch.h"
#include "png_file.h"
#include "relay_probe.h"
#include "relay_process.h"

namespace demo {
namespace {

using steady = std::chrono::steady_clock;

// Every pane has the same size, whichever mode lays it out.
constexpr int pane_width = 320;
constexpr int pane_height = 240;
constexpr int margin = 10;
// This is also the longest wait for window events, so the panes are read about this often even
// when nothing happens.
constexpr int look_period_ms = 10;  // how often the panes are read back
constexpr const char* loopback_address = "127.0.0.1";
// Fixed ids let the loopback viewer be told which actor to follow without any options.
constexpr int loopback_actor_id = 1;
constexpr int loopback_viewer_id = 2;

// Loopback puts local at (10,10) and remote at (340,10); send and view each have one pane at
// (10,10). The session takes front() as local and back() as remote, which in one-pane modes are
// the same pane.
std::vector<pane> layout(mode demo_mode) {
    const pane local{margin, margin, pane_width, pane_height, "local view"};
    const pane remote{demo_mode == mode::loopback ? 2 * margin + pane_width : margin, margin,
                      pane_width, pane_height, "remote view"};
    switch (demo_mode) {
        case mode::loopback:
            return {local, remote};
        case mode::send:
            return {local};
        case mode::view:
            return {remote};
    }
    // Reached only for a value outside the three modes.
    return {};
}

// Counts by asking for names from index 0 until the first null.
int device_count() {
    unsigned int count = 0;
    while (get_device_name_by_index(count) != nullptr) ++count;
    return static_cast<int>(count);
}

std::string device_name(int index) {
    const char* name = get_device_name_by_index(static_cast<unsigned int>(index));
    // Indices without a name are shown as "?".
    return name != nullptr ? name : "?";
}

// The running demo: the window, the actor and/or the viewer, and what is seen in the panes.
class session {
public:
    // relay: the demo's own relay, if it runs one.
    session(const options& options, const std::string& relay_host, relay_process* relay)
        : options_(options),
          relay_(relay),
          // The two halves, run apart on one screen, stand side by side.
          window_("livecam demo", layout(options.mode),
                  options.mode == mode::view ? 2 * margin + pane_width + 40 : 0, 0) {
        // Send and loopback get an actor, and view and loopback get a viewer. An actor that cannot
        // be started throws out of the constructor.
        if (options.mode != mode::view) start_actor(relay_host);
        if (options.mode != mode::send) start_viewer(relay_host);
    }

    // Handles window events and reads the panes back; false once the demo should end.
    bool step() {
        // Blocks for at most look_period_ms.
        const window_events events = window_.wait_events(look_period_ms);
        if (events.exposed) {
            // An expose means the window's contents may be lost, so both endpoints redraw their
            // panes and the labels are drawn again.
            if (actor_) actor_->force_redraw();
            if (viewer_) viewer_->force_redraw();
            window_.draw_labels();
        }
        // Keys are handled in order, and a 'q' drops the keys after it.
        for (char key : events.keys)
            if (!handle_key(key)) return false;
        look();
        // Set by the window manager's close message or by a broken X connection.
        return !events.closed;
    }

    // What the endpoints did since the previous status line, from their statistics.
    void print_status() {
        std::string line;
        if (actor_) {
            // The statistics are running totals, so the difference from the previous snapshot is
            // this second's count; the first line counts from zeroed snapshots.
            const livecam_actor_statistics now = actor_->statistics();
            const livecam_actor_statistics& then = actor_then_;
            line += "camera " + std::to_string(device_) + " \"" + device_name(device_) +
                    "\": captured " + std::to_string(now.frames_captured - then.frames_captured) +
                    ", sent " + std::to_string(now.frames_sent - then.frames_sent) + " frames in " +
                    std::to_string(now.datagrams_sent - then.datagrams_sent) +
                    " datagrams, sending " + (sending_ ? "on" : "off") + relay_intake();
            actor_then_ = now;
        }
        if (viewer_) {
            const livecam_viewer_statistics now = viewer_->statistics();
            const livecam_viewer_statistics& then = viewer_then_;
            // The delay part is added below only when the watch produced a median.
            const pane_second remote = remote_watch_.take();
            if (!line.empty()) line += ", ";
            line += "shown " + std::to_string(now.frames_shown - then.frames_shown) +
                    ", received " +
                    std::to_string(now.datagrams_received - then.datagrams_received) +
                    " datagrams, lost " +
                    std::to_string(now.frames_given_up - then.frames_given_up) + " frames";
            viewer_then_ = now;
            if (remote.median_ms)
                line += " | glass-to-glass median " + std::to_string(*remote.median_ms) +
                        " ms, worst " + std::to_string(*remote.worst_ms) + " ms";
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void save_screenshot(const std::string& path) {
        // The whole window, panes and labels, is read into the reused buffer.
        window_.read(0, 0, window_.width(), window_.height(), pixels_);
        write_png(path, pixels_, window_.width(), window_.height());
    }

private:
    // What the demo's relay took in since the last status line, in words; empty without one.
    std::string relay_intake() {
        // Without the demo's own relay, no relay text is added.
        if (relay_ == nullptr) return {};
        const std::optional<std::uint64_t> now = relay_->datagrams_in();
        // A difference needs two readings, so "-" appears on the first line and after any reading
        // that failed, since last_intake_ stores that failed reading too.
        std::string text = " (relay took -)";
        if (now && last_intake_)
            text = " (relay took " + std::to_string(*now - *last_intake_) + " datagrams)";
        last_intake_ = now;
        return text;
    }

    void start_actor(const std::string& relay_host) {
        device_ = options_.device;
        devices_ = device_count();
        // For example, device 2 with two cameras throws "there is no camera 2 (2 found)"; any
        // camera index also fails when none is found.
        if (device_ >= devices_)
            throw std::runtime_error("there is no camera " + std::to_string(device_) + " (" +
                                     std::to_string(devices_) + " found)");
        actor_.emplace(options_.mode == mode::loopback ? loopback_actor_id : options_.id);
        // Actor and viewer use the same port, 3001, on the relay host.
        actor_->reset_send_destination(relay_host.c_str(), "3001");
        const pane& local = window_.panes().front();
        actor_->reset_view_position(window_.reference(), local.x, local.y, local.width,
                                    local.height);
        actor_->reset_device_index(device_);
        actor_->reset_low_latency(options_.low_latency);
        // If the view does not start, sending is not attempted.
        if (!actor_->start_view() || !actor_->start_send())
            throw std::runtime_error("camera " + std::to_string(device_) + " cannot be started");
    }

    void start_viewer(const std::string& relay_host) {
        viewer_.emplace(options_.mode == mode::loopback ? loopback_viewer_id : options_.id);
        viewer_->reset_receive_destation(relay_host.c_str(), "3001");
        // In other modes the viewer follows the actor id from the options.
        viewer_->reset_actor_id(options_.mode == mode::loopback ? loopback_actor_id
                                                                : options_.actor);
        const pane& remote = window_.panes().back();
        viewer_->reset_view_positon(window_.reference(), remote.x, remote.y, remote.width,
                                    remote.height);
        // The result of starting the view is not checked.
        viewer_->start_view();
    }

    bool handle_key(char key) {
        if (key == 'q') return false;
        // Only 'q' works without an actor, so in view mode other keys do nothing.
        if (!actor_) return true;
        if (key == 'n') {
            // This wraps around, for example from 2 to 0 with three cameras. devices_ is at least
            // 1 here, because start_actor throws otherwise.
            device_ = (device_ + 1) % devices_;
            actor_->reset_device_index(device_);
            std::printf("camera %d \"%s\"\n", device_, device_name(device_).c_str());
        } else if (key == 's') {
            // Starts true because start_actor already started sending; the status line reports it.
            sending_ = !sending_;
            if (sending_)
                actor_->start_send();
            else
                actor_->stop_send();
        } else if (key == 'v') {
            // Starts true because start_actor already started the view.
            viewing_ = !viewing_;
            if (viewing_)
                actor_->start_view();
            else
                actor_->stop_view();
        }
        return true;
    }

    // The remote pane, read back for the test stamp: how old the pictures are when they show.
    void look() {
        if (!viewer_) return;
        const pane& remote = window_.panes().back();
        window_.read(remote.x, remote.y, remote.width, remote.height, pixels_);
        // The read time goes with the pixels so pane_watch can tell how old the shown picture is.
        remote_watch_.look(pixels_, remote.width, remote.height, livecam::monotonic_ms());
    }

    // Held by reference, so the options must outlive the session.
    const options& options_;
    // Not owned, and null when the demo runs no relay.
    relay_process* relay_;
    std::optional<std::uint64_t> last_intake_;
    // Declared before actor_ and viewer_, so it is built before them (their setup uses its panes)
    // and destroyed after them.
    demo_window window_;
    std::optional<actor> actor_;
    std::optional<viewer> viewer_;
    int device_ = 0;
    int devices_ = 0;
    bool sending_ = true;
    bool viewing_ = true;
    livecam_actor_statistics actor_then_{};
    livecam_viewer_statistics viewer_then_{};
    pane_watch remote_watch_;
    // Reused by look and save_screenshot, which each refill it.
    std::vector<std::uint32_t> pixels_;
};

}  // namespace

void run_session(const options& options, volatile std::sig_atomic_t& interrupted) {
    std::optional<relay_process> relay;
    std::string relay_host = options.relay;
    if (options.mode == mode::loopback) {
        relay_host = loopback_address;
        // relay is declared before the session, so the relay process outlives it.
        relay.emplace(relay_host);
    } else if (const auto problem = relay_problem(relay_host)) {
        // Any problem relay_problem reports for a given host stops the demo before a window opens.
        throw std::runtime_error(*problem);
    }
    session demo(options, relay_host, relay ? &*relay : nullptr);
    const auto started = steady::now();
    // The deadline advances by one second rather than from now. After a long step, lines that fell
    // due are printed on the following steps to catch up.
    auto next_status = started + std::chrono::seconds(1);
    const auto limit = std::chrono::duration<double>(options.seconds);
    while (interrupted == 0 && demo.step()) {
        const auto now = steady::now();
        if (now >= next_status) {
            demo.print_status();
            next_status += std::chrono::seconds(1);
        }
        // A limit of zero or less runs until another stop.
        if (options.seconds > 0 && now - started >= limit) break;
    }
    if (!options.screenshot_path.empty()) {
        // The screenshot is taken however the loop ended, while the window still exists.
        demo.save_screenshot(options.screenshot_path);
        std::printf("screenshot saved to %s\n", options.screenshot_path.c_str());
    }
}

}  // namespace demo
