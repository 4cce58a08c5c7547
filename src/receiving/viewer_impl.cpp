#include "receiving/viewer_impl.h"

#include <chrono>
#include <stdexcept>

#include "display/window_surface.h"

viewer::impl::impl(int id)
    : decoder_(new livecam::video_decoder{}), renderer_(livecam::open_renderer()), receiver_(id) {
    livecam::init_decoder(*decoder_, livecam::surface_pixel_bytes());
    receiver_.set_frame_callback(
        [this](unsigned char* frame, int length) { on_frame(frame, length); });
}

viewer::impl::~impl() {
    receiver_.stop();
}

void viewer::impl::reset_destination(const char* host) {
    if (host == nullptr) throw std::invalid_argument("viewer: the relay host is null");
    receiver_.reset_destination(host);
}

void viewer::impl::reset_view(std::int64_t window, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) width = height = 0;
    livecam::check_view_size(width, height);
    // Everything the new size needs is made before anything changes, so a view that cannot
    // be set up leaves the previous one drawing.
    livecam::mutex_lock guard(lock_);
    livecam::decoder_view view = livecam::prepare_decoder_view(*decoder_, width, height);
    livecam::reset_renderer(*renderer_, window, x, y, width, height);
    livecam::use_decoder_view(*decoder_, std::move(view));
}

void viewer::impl::start() {
    try {
        receiver_.start();
    } catch (...) {
        // Starting reports nothing to the host; the viewer simply stays stopped.
    }
}

void viewer::impl::stop() {
    receiver_.stop();
}

void viewer::impl::set_actor_id(int actor_id) {
    receiver_.set_actor_id(actor_id);
}

void viewer::impl::redraw_view() {
    livecam::mutex_lock guard(lock_);
    livecam::redraw(*renderer_);
}

void viewer::impl::on_frame(unsigned char* frame, int length) {
    livecam::mutex_lock guard(lock_);
    // The decoder converts straight into the window's image (or the renderer's own picture),
    // in the window's own pixel layout: both take their size from the same view, and nothing
    // is converted before one is set.
    const livecam::picture_target target = livecam::picture_target_of(*renderer_);
    const bool decoded = livecam::decode_frame(*decoder_, frame, length, target.first_row,
                                               target.row_bytes, target.top_down);
    // Until a picture is converted to the view size, the logo (or the picture carried over
    // from the previous size) stays up.
    if (!livecam::converts_to_view(*decoder_)) return;
    livecam::draw_written(*renderer_, target);
    if (!decoded) return;
    frames_shown_.fetch_add(1, std::memory_order_relaxed);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    last_picture_time_us_.store(
        std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count(),
        std::memory_order_relaxed);
}

livecam_viewer_statistics viewer::impl::statistics() const {
    const livecam::receiver_counters counters = receiver_.counters();
    livecam_viewer_statistics totals{};
    totals.size = sizeof totals;
    totals.dropped_foreign_source = counters.dropped_foreign_source;
    totals.dropped_not_video = counters.dropped_not_video;
    totals.dropped_wrong_actor = counters.dropped_wrong_actor;
    totals.dropped_malformed = counters.dropped_malformed;
    totals.dropped_too_long = counters.dropped_too_long;
    totals.dropped_duplicate = counters.dropped_duplicate;
    totals.datagrams_dropped = counters.dropped_foreign_source + counters.dropped_not_video +
                               counters.dropped_wrong_actor + counters.dropped_malformed +
                               counters.dropped_too_long + counters.dropped_duplicate;
    // Every datagram is taken, answered as a view challenge or dropped.
    totals.datagrams_received =
        counters.datagrams_taken + counters.challenges_answered + totals.datagrams_dropped;
    totals.frames_completed = counters.frames.frames_completed;
    totals.frames_shown = frames_shown_.load(std::memory_order_relaxed);
    totals.frames_given_up = counters.frames.frames_given_up;
    totals.frames_rejected = counters.frames.frames_rejected;
    totals.repair_requests_sent = counters.repair_requests_sent;
    totals.fragments_repaired = counters.fragments_repaired;
    totals.resync_requests_sent = counters.resync_requests_sent;
    totals.last_picture_time_us = last_picture_time_us_.load(std::memory_order_relaxed);
    return totals;
}
