#include "support/stream_source.h"

#include <boost/system/system_error.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "capture/test_stamp.h"
#include "support/test_picture.h"

namespace livecam::test {

stream_source::stream_source(const std::string& relay_address, int actor_id, stream_options options)
    : encoder_(new video_encoder{}), sender_(actor_id), options_(options) {
    init_encoder(*encoder_);
    sender_.reset_destination(relay_address.c_str());
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

stream_source::~stream_source() = default;

void stream_source::run(const std::stop_token& stop) {
    constexpr auto frame_period = std::chrono::milliseconds(100);
    std::vector<unsigned char> picture(picture_width * picture_height * 3);
    std::vector<unsigned char> coded(encoded_buffer_size);
    std::mutex pause_lock;
    std::condition_variable_any pause;
    auto next_frame = std::chrono::steady_clock::now();
    for (std::uint32_t counter = options_.first_counter; !stop.stop_requested(); ++counter) {
        paint_test_picture(picture.data(), static_cast<int>(counter));
        if (options_.stamped)
            paint_test_stamp(picture.data(), picture_width, picture_height,
                             test_stamp{counter, monotonic_ms()});
        const int length = encode_frame(*encoder_, picture.data(), coded.data());
        if (length > 0) {
            try {
                sender_.send_frame(coded.data(), length);
                ++frames_sent_;
            } catch (const boost::system::system_error&) {
                ++send_failures_;
            }
        }
        ++frames_made_;
        next_frame += frame_period;
        std::unique_lock guard(pause_lock);
        pause.wait_until(guard, stop, next_frame, [] { return false; });
    }
}

}  // namespace livecam::test
