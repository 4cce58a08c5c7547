#include "capture/origin_capture.h"

#include <chrono>

#include "capture/camera_device.h"
#include "capture/camera_platform.h"
#include "capture/companion_launcher.h"
#include "capture/device_catalogue.h"
#include "capture/system_tick.h"

namespace livecam {
namespace {

// 1000 / frame_rate ms, truncated; a rate that is not positive polls once a second.
std::uint32_t frame_period_ms(int frame_rate) {
    return frame_rate > 0 ? static_cast<std::uint32_t>(1000.0 / frame_rate) : 1000u;
}

}  // namespace

capture_environment system_capture_environment() {
    return {
        capture_device_list,
        make_camera_device,
        [] { ensure_companion_running(companion_program{}); },
        system_tick_ms,
        [](std::uint32_t milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        },
    };
}

origin_capture::origin_capture() : origin_capture(system_capture_environment()) {}

origin_capture::origin_capture(capture_environment environment)
    : environment_(std::move(environment)) {}

origin_capture::~origin_capture() {
    stop();
    capture_thread_.reset();
    frame_callback_ = nullptr;
    device_.reset();
}

void origin_capture::set_frame_callback(frame_callback_type callback) {
    frame_callback_ = std::move(callback);
}
void origin_capture::set_width(int width) {
    width_ = width;
}
void origin_capture::set_height(int height) {
    height_ = height;
}
void origin_capture::set_frame_rate(int frame_rate) {
    frame_rate_ = frame_rate;
}
void origin_capture::set_device_index(int device_index) {
    device_index_ = device_index;
}
void origin_capture::set_low_latency(bool on) {
    low_latency_ = on;
}
bool origin_capture::running() const {
    return running_;
}

bool origin_capture::start() {
    // A capture thread still running here would use the device replaced below.
    join_capture_thread();
    running_ = true;
    stop_requested_ = false;
    device_ = environment_.make_device();

    VideoManInputFormat format;
    format.width = width_;
    format.height = height_;
    format.fps = frame_rate_;
    format.pixelFormat = pixel_format_bgr24;
    format.channels = 3;
    format.bitsPerChannel = 8;

    const auto& devices = environment_.device_list();
    if (device_index_ < 0 || static_cast<std::size_t>(device_index_) >= devices.size())
        return false;
    const CaptureDeviceRecord record = devices[static_cast<std::size_t>(device_index_)];
    if (record.friendlyName.find(companion_device_marker) != std::string::npos)
        environment_.ensure_companion();
    // A camera that fails to open has said so; the loop then finds no frames.
    device_->openDevice(record.friendlyName, record.devicePath, format);
    capture_thread_ = std::make_unique<std::thread>([this] { run(); });
    return true;
}

void origin_capture::stop() {
    running_ = false;
    join_capture_thread();
}

void origin_capture::join_capture_thread() {
    stop_requested_ = true;
    if (capture_thread_ && capture_thread_->joinable()) capture_thread_->join();
}

void origin_capture::run() {
    const std::uint32_t frame_period = frame_period_ms(frame_rate_);
    while (!stop_requested_) {
        try {
            const std::uint32_t t0 = environment_.tick_ms();
            bool took_frame = false;
            if (unsigned char* frame = device_->takeFrame()) {
                frame_callback_(frame);
                device_->returnFrame();
                took_frame = true;
            }
            if (low_latency_)
                wait_for_frame(t0, frame_period, took_frame);
            else
                wait_for_tick(t0, frame_period);
        } catch (...) {
            // A failed pass is dropped: the frame stays held and comes again at once.
        }
    }
}

// Sleeps out the rest of the frame period that began at pass_start.
void origin_capture::wait_for_tick(std::uint32_t pass_start, std::uint32_t frame_period) {
    const std::uint32_t elapsed = environment_.tick_ms() - pass_start;
    if (elapsed < frame_period) environment_.sleep_ms(frame_period - elapsed);
}

// After a frame: sleeps until three quarters of the period have passed since it was taken and
// gives back a frame that the camera delivered meanwhile, then the next pass takes the first
// that comes. Without a frame: one poll. A camera at the frame rate delivers each frame after
// the wait, so every frame is taken the moment it is held; a faster camera's extra frames are
// given back unused.
void origin_capture::wait_for_frame(std::uint32_t pass_start, std::uint32_t frame_period,
                                    bool took_frame) {
    if (!took_frame) {
        environment_.sleep_ms(low_latency_poll_ms);
        return;
    }
    const std::uint32_t earliest_next = frame_period - frame_period / 4;
    const std::uint32_t elapsed = environment_.tick_ms() - pass_start;
    if (elapsed >= earliest_next) return;  // a frame held now came during the callback
    environment_.sleep_ms(earliest_next - elapsed);
    if (device_->takeFrame() != nullptr) device_->returnFrame();
}

}  // namespace livecam
