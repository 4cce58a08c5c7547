#pragma once

// Interface of the frame sender (the network half of an actor). The transport part owns
// this header; the public signatures below are what the actor relies on.

namespace livecam {

class sender {
public:
    // Opens a UDP socket on 0.0.0.0 port 0 and starts the event-loop thread.
    // Throws boost::system::system_error when the socket cannot be opened or bound.
    explicit sender(int actor_id);
    ~sender();
    sender(const sender&) = delete;
    sender& operator=(const sender&) = delete;

    // Cuts one encoded frame into video fragments and sends them, paced, to the
    // destination. Throws boost::system::system_error when a send fails.
    void send_frame(const unsigned char* data, int length);

    // Resolves host with port "3001" and makes it the destination.
    // Throws boost::system::system_error when it does not resolve.
    void reset_destination(const char* host);
};

}  // namespace livecam
