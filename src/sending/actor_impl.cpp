#include "sending/actor_impl.h"

#include <stdexcept>
#include <string>

#include "sending/frame_counters.h"

namespace {

constexpr int capture_width = 320;
constexpr int capture_height = 240;
constexpr int capture_frame_rate = 10;

// True from the construction of the process's actor until its destruction.
std::atomic<bool> instance_exists{false};

}  // namespace

actor::impl::impl(int id)
    : encoder(new livecam::video_encoder{}),
      local_renderer(livecam::open_renderer()),
      frame_sender(id),
      scaler(new livecam::preview_scaler{}) {
    if (instance_exists.exchange(true)) throw std::runtime_error("Only one instance enable!");
    livecam::sending_counters().reset();
    capture_driver.set_width(capture_width);
    capture_driver.set_height(capture_height);
    capture_driver.set_frame_rate(capture_frame_rate);
    capture_driver.set_frame_callback([this](unsigned char* frame) { on_frame(frame); });
    try {
        livecam::init_encoder(*encoder);
    } catch (...) {
        instance_exists.store(false);
        throw;
    }
}

actor::impl::~impl() {
    capture_driver.stop();  // no on_frame runs after this
    instance_exists.store(false);
}

bool actor::impl::start_capture() {
    if (capture_driver.running()) return true;
    return capture_driver.start();
}

bool actor::impl::start_view() {
    livecam::mutex_lock lock(control_lock);
    viewing.store(true);
    return start_capture();
}

bool actor::impl::start_send() {
    livecam::mutex_lock lock(control_lock);
    {
        // Viewers that lost the stream while it paused start again at a key frame, not at
        // the next key frame interval.
        livecam::mutex_lock frame(frame_lock);
        livecam::request_key_frame(*encoder);
    }
    sending.store(true);
    return start_capture();
}

void actor::impl::stop_view() {
    livecam::mutex_lock lock(control_lock);
    viewing.store(false);
    if (sending.load()) return;
    capture_driver.stop();
}

void actor::impl::stop_send() {
    livecam::mutex_lock lock(control_lock);
    sending.store(false);
    if (viewing.load()) return;
    capture_driver.stop();
}

bool actor::impl::reset_device_index(int index) {
    livecam::mutex_lock lock(control_lock);
    capture_driver.set_device_index(index);
    if (!capture_driver.running()) return true;
    capture_driver.stop();
    return capture_driver.start();
}

void actor::impl::reset_view_position(std::int64_t window, int x, int y, int width, int height) {
    livecam::check_view_size(width, height);
    // The scaler for the new size is made aside, and the renderer changes only when all of
    // its reset succeeds, so a view that cannot be set up leaves the previous one drawing.
    livecam::preview_scaler next;
    if (!livecam::reset_scaler(next, capture_width, capture_height, width, height))
        throw std::runtime_error("reset_view_position: cannot scale the camera's picture to " +
                                 std::to_string(width) + " x " + std::to_string(height));
    livecam::mutex_lock lock(frame_lock);
    livecam::reset_renderer(*local_renderer, window, x, y, width, height);
    *scaler = std::move(next);
}

void actor::impl::reset_send_destination(const char* host) {
    if (host == nullptr) throw std::invalid_argument("reset_send_destination: host is null");
    frame_sender.reset_destination(host);
}

void actor::impl::reset_publish_key(const char* key) {
    frame_sender.set_publish_key(key == nullptr ? "" : key);
}

void actor::impl::reset_low_latency(bool on) {
    {
        // Between two frames: the next one is the first in the new mode.
        livecam::mutex_lock lock(frame_lock);
        livecam::set_low_latency(*encoder, on);
    }
    capture_driver.set_low_latency(on);
}

void actor::impl::force_redraw() {
    livecam::mutex_lock lock(frame_lock);
    livecam::redraw(*local_renderer);
}

livecam_actor_statistics actor::impl::statistics() const {
    const livecam::frame_counters& frames = livecam::sending_counters();
    const livecam::sender_counters sent = frame_sender.counters();
    livecam_actor_statistics totals{};
    totals.size = sizeof totals;
    totals.frames_captured = frames.captured.load(std::memory_order_relaxed);
    totals.frames_encoded = frames.encoded.load(std::memory_order_relaxed);
    totals.frames_sent = frames.sent.load(std::memory_order_relaxed);
    totals.datagrams_sent = sent.datagrams_sent;
    totals.bytes_sent = sent.bytes_sent;
    totals.send_failures = frames.failed_sends.load(std::memory_order_relaxed);
    totals.frames_drawn = frames.drawn.load(std::memory_order_relaxed);
    totals.repair_requests_received = sent.repair_requests;
    totals.fragments_resent = sent.fragments_resent;
    return totals;
}
