#include <exception>

#include "sending/actor_impl.h"
#include "sending/frame_counters.h"

// Runs on the capture thread, once per captured frame; frame is the camera's own
// 320 x 240 BGR24 picture, valid only during the call and never copied. Nothing escapes:
// a failed send ends the sending of this frame only, and the view step still runs.
void actor::impl::on_frame(unsigned char* frame) {
    livecam::frame_counters& counters = livecam::sending_counters();
    livecam::mutex_lock lock(frame_lock);
    counters.captured.fetch_add(1, std::memory_order_relaxed);
    if (sending.load()) {
        // The relay has just taken this actor's stream: viewers need a key frame to start.
        if (frame_sender.take_key_frame_request()) livecam::request_key_frame(*encoder);
        const int length = livecam::encode_frame(*encoder, frame, encoded_buffer.data());
        if (length > 0) {
            counters.encoded.fetch_add(1, std::memory_order_relaxed);
            try {
                frame_sender.send_frame(encoded_buffer.data(), length);
                counters.sent.fetch_add(1, std::memory_order_relaxed);
            } catch (const std::exception&) {
                counters.failed_sends.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    if (viewing.load()) {
        // Null until the first reset_view_position: nothing is drawn before a view is set.
        const unsigned char* picture = livecam::scale_frame(*scaler, frame);
        if (picture != nullptr) {
            livecam::draw_frame(*local_renderer, picture);
            counters.drawn.fetch_add(1, std::memory_order_relaxed);
        }
    }
}
