#pragma once

// Capture driver: opens the selected camera and runs the capture thread that hands one
// frame per frame period to the frame callback. The capture part owns this header; the
// members below are what the actor relies on.

#include <functional>

namespace livecam {

class origin_capture {
public:
    using frame_callback_type = std::function<void(unsigned char* frame)>;

    origin_capture();
    ~origin_capture();
    origin_capture(const origin_capture&) = delete;
    origin_capture& operator=(const origin_capture&) = delete;

    void set_frame_callback(frame_callback_type callback);
    void set_width(int width);
    void set_height(int height);
    void set_frame_rate(int frame_rate);
    void set_device_index(int device_index);
    bool running() const;

    // False when device_index names no entry of the capture device list; the running mark
    // is set either way. Throws std::system_error when the thread cannot be created.
    bool start();
    // Clears the running mark and waits for the capture thread.
    void stop();
};

}  // namespace livecam
