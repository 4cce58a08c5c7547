#pragma once

// The sending endpoint: captures a camera, sends its picture as H.264 to a relay on UDP
// port 3001 and can draw it into a rectangle of a host window (the local view).
// At most one actor exists in a process at a time.

#include <cstdint>
#include <memory>

#include "livecam/export.h"
#include "livecam/statistics.h"

class LIVECAM_API actor {
public:
    // id: the actor id written into every datagram it sends.
    // Throws std::runtime_error("Only one instance enable!") while another actor exists,
    // boost::system::system_error when its socket cannot be opened, std::runtime_error
    // when the encoder cannot be set up.
    explicit actor(int id);
    ~actor();
    actor(const actor&) = delete;
    actor& operator=(const actor&) = delete;

    // The view and send switches. Capture runs while at least one of them is on. The start
    // calls return false when the selected device index names no capture device.
    bool start_view();
    void stop_view();
    bool start_send();
    void stop_send();

    // Selects the camera (0-based index into the device list); restarts capture if it runs
    // and returns the result of that start.
    bool reset_device_index(int index);
    // window: the X11 window id in the low 32 bits. The local picture is drawn
    // width x height pixels large with its top-left corner at (x, y). Throws
    // std::invalid_argument for a view wider or taller than 32767 pixels, std::runtime_error
    // when the camera's picture cannot be scaled to it and std::bad_alloc when memory runs
    // out; the previous view then stays and goes on drawing.
    void reset_view_position(std::int64_t window, int x, int y, int width, int height);
    // Sends to UDP port 3001 of host; port is not used. Throws std::invalid_argument for a
    // null host and boost::system::system_error when host does not resolve.
    void reset_send_destination(const char* host, const char* port);
    // The key this actor proves to a relay that guards its id with one; null or empty: no
    // key. A relay that does not ask for a proof sees no difference.
    void reset_publish_key(const char* key);
    // Draws the last local picture (or the logo) again.
    void force_redraw();
    // Low latency on request. Off (the default): the stream has B-frames, for which the
    // encoder and every viewer's decoder hold pictures back. On: from the next picture, which
    // is a key frame, no B-frames and no lookahead, and capture hands each picture on as soon
    // as the camera delivers it. Every other setting of the stream stays, and viewers follow
    // without any change. Switching either way starts with a key frame; pictures the encoder
    // held back are dropped. Throws std::runtime_error when the encoder cannot be opened in
    // the new mode; the actor then stays in the old one.
    void reset_low_latency(bool on);
    // The actor's totals since it was made (livecam/statistics.h), every field filled and
    // size set to the record's size. Takes no lock; any thread may call it.
    livecam_actor_statistics statistics() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};
