#pragma once

// Interface of the frame receiver (the network half of a viewer). The transport part owns
// this header; the public signatures below are what the viewer relies on.

#include <functional>

namespace livecam {

class receiver {
public:
    using frame_callback_type = std::function<void(unsigned char* frame, int length)>;

    // Opens a UDP socket on 0.0.0.0 port 0; nothing runs until start().
    // Throws boost::system::system_error when the socket cannot be opened or bound.
    explicit receiver(int viewer_id);
    ~receiver();
    receiver(const receiver&) = delete;
    receiver& operator=(const receiver&) = delete;

    void set_frame_callback(frame_callback_type callback);
    void set_actor_id(int actor_id);
    // Resolves host with port "3001" as the peer. Throws boost::system::system_error.
    void reset_destination(const char* host);
    // Starts the event-loop and announcement threads; a second start is ignored.
    void start();
    // Stops both threads and waits for them; harmless when stopped.
    void stop();
};

}  // namespace livecam
