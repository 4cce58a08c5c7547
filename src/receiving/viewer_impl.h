#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "coding/video_decoder.h"
#include "display/renderer.h"
#include "livecam/viewer.h"
#include "support/mutex.h"
#include "transport/receiver.h"

// Everything a viewer holds. Members are declared in set-up order, so they are released in
// the reverse: picture, lock, receiver, renderer, decoder.
//
// Threads: host threads call every public member; the receiver's event-loop thread calls
// on_frame. `lock_` serialises on_frame, reset_view and redraw_view, so decoding and drawing
// never overlap a change of the view. The receiver does its own locking and is used without
// `lock_`; stop() is called without it, so a frame being handled completes first. The
// statistics are atomics and the receiver's counters, read by any thread without a lock.
// Hidden: only viewer itself is exported.
class __attribute__((visibility("hidden"))) viewer::impl {
public:
    explicit impl(int id);
    ~impl();
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    void reset_destination(const char* host);
    void reset_view(std::int64_t window, int x, int y, int width, int height);
    void start();
    void stop();
    void set_actor_id(int actor_id);
    void redraw_view();
    livecam_viewer_statistics statistics() const;

private:
    // On the receiver's event-loop thread, once for each accepted frame.
    void on_frame(unsigned char* frame, int length);

    livecam::decoder_ptr decoder_ LIVECAM_PT_GUARDED_BY(lock_);
    livecam::renderer_ptr renderer_ LIVECAM_PT_GUARDED_BY(lock_);
    livecam::receiver receiver_;
    livecam::mutex lock_;
    // Written by on_frame, read by any thread.
    std::atomic<std::uint64_t> frames_shown_{0};
    std::atomic<std::int64_t> last_picture_time_us_{0};
};
