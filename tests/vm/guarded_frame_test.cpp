// A camera buffer that ends where the mapping ends, as V4L2 buffers of 640 x 480 BGR24 do
// (exactly 225 pages): scaling it to 320 x 240 must read nothing past its last byte.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "capture/streaming_camera_device.h"
#include "ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace livecam {
namespace {

constexpr camera_mode camera_size{640, 480};
constexpr int camera_row_bytes = 640 * 3;

// A picture followed by an inaccessible page: a read past its end ends the process.
class picture_before_guard_page {
public:
    explicit picture_before_guard_page(const std::vector<unsigned char>& picture) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t used = (picture.size() + page - 1) / page * page;
        size_ = used + page;
        mapping_ = static_cast<unsigned char*>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(mapping_ + used, page, PROT_NONE);
        data_ = mapping_ + used - picture.size();
        std::memcpy(data_, picture.data(), picture.size());
    }
    ~picture_before_guard_page() { munmap(mapping_, size_); }
    picture_before_guard_page(const picture_before_guard_page&) = delete;
    picture_before_guard_page& operator=(const picture_before_guard_page&) = delete;
    const unsigned char* data() const { return data_; }

private:
    unsigned char* mapping_;
    std::size_t size_;
    unsigned char* data_;
};

// A camera with only 640 x 480 whose frames the test delivers itself, standing in for the
// streaming thread.
class held_sink_camera final : public streaming_camera {
public:
    explicit held_sink_camera(frame_sink& sink) : sink_(sink) {}
    std::vector<camera_mode> modes() override { return {camera_size}; }
    std::optional<camera_mode> setMode(camera_mode mode, std::uint32_t) override { return mode; }
    std::uint32_t frameInterval() override { return 1000000; }
    bool startStreaming(frame_sink sink) override {
        sink_ = std::move(sink);
        return true;
    }
    bool stopStreaming() override { return true; }

private:
    frame_sink& sink_;
};

std::vector<unsigned char> scaled_by_device(const unsigned char* top_row) {
    streaming_camera::frame_sink sink;
    streaming_camera_device device(
        {[](std::vector<CaptureDeviceRecord>& devices) {
             devices.push_back({"camera", "cam"});
         },
         [&sink](const CaptureDeviceRecord&) { return std::make_unique<held_sink_camera>(sink); }});
    VideoManInputFormat format;
    format.width = 320;
    format.height = 240;
    format.fps = 10;
    if (!device.openDevice("", "", format)) return {};
    sink(top_row, camera_row_bytes);
    const unsigned char* frame = device.takeFrame();
    return frame ? std::vector<unsigned char>(frame, frame + 320 * 240 * 3)
                 : std::vector<unsigned char>{};
}

// The whole picture scaled in one call, rows stored bottom-up as the device stores them.
std::vector<unsigned char> scaled_at_once(const unsigned char* top_row) {
    const converter_ptr converter(sws_getContext(640, 480, AV_PIX_FMT_BGR24, 320, 240,
                                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                                 nullptr));
    std::vector<unsigned char> scaled(320 * 240 * 3);
    const unsigned char* const source[] = {top_row};
    unsigned char* const bottom_up[] = {scaled.data() + 239 * 320 * 3};
    const int source_stride[] = {camera_row_bytes};
    const int destination_stride[] = {-320 * 3};
    sws_scale(converter.get(), source, source_stride, 0, 480, bottom_up, destination_stride);
    return scaled;
}

TEST(GuardedFrame, IsScaledWithoutReadingPastItsEnd) {
    std::vector<unsigned char> picture(static_cast<std::size_t>(camera_row_bytes) * 480);
    for (std::size_t index = 0; index < picture.size(); ++index)
        picture[index] = static_cast<unsigned char>(index * 7 / 3);
    const picture_before_guard_page guarded(picture);

    const auto from_guarded = scaled_by_device(guarded.data());
    ASSERT_FALSE(from_guarded.empty());
    EXPECT_EQ(from_guarded, scaled_at_once(picture.data()));
}

}  // namespace
}  // namespace livecam
