#pragma once

#include <cstdint>
#include <memory>

#include "livecam/export.h"
#include "livecam/statistics.h"

// The receiving endpoint: asks a forwarding relay for the video of one actor, decodes every
// frame it may show and draws it, scaled, into a rectangle of a host window.
//
// The object is one pointer wide (hosts allocate it themselves); all state lives in its impl.
// It cannot be copied: two copies would share one impl and both release it.
class LIVECAM_API viewer {
public:
    // Opens the receiving socket and sets up the decoder and the renderer; nothing runs yet.
    // Throws boost::system::system_error when the socket cannot be opened or bound, and
    // std::runtime_error when the decoder cannot be set up.
    explicit viewer(int id);
    // Stops receiving (as stop_view) and releases everything.
    ~viewer();
    viewer(const viewer&) = delete;
    viewer& operator=(const viewer&) = delete;

    // The relay's host (name or IPv4 address; port 3001 always). The second string is not
    // read. Throws std::invalid_argument for a null host and boost::system::system_error
    // when it does not resolve; the previous destination then stays.
    void reset_receive_destation(const char* host, const char* unused);
    // Window reference (X11 window id in the low 32 bits), top-left corner and size of the
    // view in the window. A negative width or height gives an empty view. Throws
    // std::invalid_argument for a view wider or taller than 32767 pixels, std::runtime_error
    // when the pictures cannot be converted to its size and std::bad_alloc when memory runs
    // out; the previous view then stays and goes on drawing.
    void reset_view_positon(std::int64_t window, int x, int y, int width, int height);
    // Starts asking for and receiving video. Never throws; a failure leaves it stopped.
    void start_view();
    // Stops receiving and waits for the receiving threads; a frame being drawn completes.
    void stop_view();
    // The actor to show; view requests carry it from the next start_view on.
    void reset_actor_id(int id);
    // Draws the last picture (or the logo before the first one) again.
    void force_redraw();
    // The viewer's totals since it was made (livecam/statistics.h), every field filled and
    // size set to the record's size. Takes no lock; any thread may call it.
    livecam_viewer_statistics statistics() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};
