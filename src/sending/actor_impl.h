#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "capture/origin_capture.h"
#include "coding/video_encoder.h"
#include "display/preview_scaler.h"
#include "display/renderer.h"
#include "livecam/actor.h"
#include "support/mutex.h"
#include "transport/sender.h"

// Everything an actor owns. Host threads call the public members; the capture thread of
// capture_driver calls on_frame. frame_lock serialises on_frame with the view changes and
// redraws; control_lock serialises the switch operations and device changes, which start and
// stop capture_driver (it takes one such call at a time), so each switch operation sees and
// leaves capture in step with both switches. The switches are atomics that host threads write
// and on_frame reads once per frame. The destructor ends the capture thread before any member
// it uses is released.
// Hidden: only actor itself is exported.
class __attribute__((visibility("hidden"))) actor::impl {
public:
    explicit impl(int id);
    ~impl();
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    bool start_view();
    void stop_view();
    bool start_send();
    void stop_send();
    bool reset_device_index(int index);
    void reset_view_position(std::int64_t window, int x, int y, int width, int height);
    void reset_send_destination(const char* host);
    void reset_publish_key(const char* key);
    void force_redraw();
    void reset_low_latency(bool on);
    livecam_actor_statistics statistics() const;

private:
    // The frame pipeline: encode and send while sending, scale and draw while viewing.
    void on_frame(unsigned char* frame);
    bool start_capture() LIVECAM_REQUIRES(control_lock);

    // Members in the order they are built; they are released in reverse.
    livecam::origin_capture capture_driver;
    livecam::encoder_ptr encoder LIVECAM_PT_GUARDED_BY(frame_lock);
    livecam::renderer_ptr local_renderer LIVECAM_PT_GUARDED_BY(frame_lock);
    livecam::sender frame_sender;
    livecam::scaler_ptr scaler LIVECAM_PT_GUARDED_BY(frame_lock);
    std::array<unsigned char, livecam::encoded_buffer_size> encoded_buffer
        LIVECAM_GUARDED_BY(frame_lock){};
    std::atomic<bool> viewing{false};
    std::atomic<bool> sending{false};
    livecam::mutex frame_lock;
    livecam::mutex control_lock;  // on_frame never takes it, so capture stops under it
};
