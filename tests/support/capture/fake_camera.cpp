/*
 * Provides a scripted camera for capture tests: fake_source returns a streaming_camera_source
 * whose lister appends fixed device records and whose opener wraps one shared fake_camera in a
 * fake_streaming_camera, recording each opened device if asked. The wrapper records the mode and
 * interval requested and stores the frame sink into that shared fake_camera, so a test drives
 * frames by calling fake_camera::deliver. deliver does nothing until a mode is set and streaming
 * has started; stopping or destroying the wrapper clears the sink, after which deliver is ignored.
 */
#include "fake_camera.h"

#include <algorithm>

namespace livecam::test {
namespace {

class fake_streaming_camera final : public streaming_camera {
public:
    explicit fake_streaming_camera(std::shared_ptr<fake_camera> camera)
        : camera_(std::move(camera)) {}
    ~fake_streaming_camera() override { camera_->sink = nullptr; }

    std::vector<camera_mode> modes() override { return camera_->modes; }
    std::optional<camera_mode> setMode(camera_mode mode, std::uint32_t frame_interval) override {
        camera_->mode = mode;
        camera_->requested_interval = frame_interval;
        return mode;
    }
    std::uint32_t frameInterval() override {
        // A reported_interval set by the test overrides the interval requested in setMode.
        return camera_->reported_interval.value_or(camera_->requested_interval);
    }
    bool startStreaming(frame_sink sink) override {
        if (camera_->start_fails) return false;
        camera_->sink = std::move(sink);
        return true;
    }
    bool stopStreaming() override {
        camera_->sink = nullptr;
        return true;
    }

private:
    std::shared_ptr<fake_camera> camera_;
};

}  // namespace

void fake_camera::deliver(unsigned char top, unsigned char bottom) {
    if (!sink || !mode) return;
    const std::size_t row_bytes = static_cast<std::size_t>(mode->width) * 3;
    // Room past the end for converters that read ahead.
    picture_.assign(row_bytes * static_cast<std::size_t>(mode->height) + 64, 0);
    // Example: a 4 by 3 mode gives row_bytes 12 and height / 2 = 1, so the first 12 bytes get top
    // and the rest, including the 64 spare, get bottom.
    const auto half =
        picture_.begin() + static_cast<std::ptrdiff_t>(row_bytes) * (mode->height / 2);
    std::fill(picture_.begin(), half, top);
    std::fill(half, picture_.end(), bottom);
    sink(picture_.data(), static_cast<int>(row_bytes));
}

streaming_camera_source fake_source(std::vector<CaptureDeviceRecord> devices,
                                    std::shared_ptr<fake_camera> camera,
                                    std::shared_ptr<std::vector<CaptureDeviceRecord>> opened) {
    return {
        [devices](std::vector<CaptureDeviceRecord>& list) {
            list.insert(list.end(), devices.begin(), devices.end());
        },
        [camera, opened](const CaptureDeviceRecord& device) -> std::unique_ptr<streaming_camera> {
            if (opened) opened->push_back(device);
            return std::make_unique<fake_streaming_camera>(camera);
        }};
}

}  // namespace livecam::test
