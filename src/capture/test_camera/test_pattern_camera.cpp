/*
 * Supplies a synthetic streaming_camera with a single 320 x 240 mode. setMode stores the frame
 * interval in 100 ns units. startStreaming spawns a thread that paints the moving pattern and the
 * test stamp into its own bottom-up BGR buffer, hands the picture's top row with a negative stride
 * to the sink, and then sleeps until the next deadline. stopStreaming sets stopping_ under the
 * lock and wakes the thread early. paint_test_pattern is a free function, so the same picture can
 * be painted outside the camera.
 */
#include "capture/test_camera/test_pattern_camera.h"

#include <chrono>
#include <thread>

#include "capture/test_stamp.h"
#include "support/mutex.h"

namespace livecam {
namespace {

// Units of 100 ns, as stream() shows by dividing by 10 to get microseconds: 333333 x 100 ns is
// about 33.3 ms, or 30 frames a second.
constexpr std::uint32_t own_frame_interval = 333333;  // 30 fps when no rate is asked for
// 320 x 3 = 960 bytes per row, with no padding.
constexpr int row_bytes = test_pattern_size.width * 3;

// Owns its picture buffer and streaming thread. The host thread calls setMode and start /
// stop; the streaming thread paints and calls the sink.
class test_pattern_camera final : public streaming_camera {
public:
    // Joins the streaming thread before the buffer, lock and thread members are destroyed.
    ~test_pattern_camera() override { stopStreaming(); }

    std::vector<camera_mode> modes() override { return {test_pattern_size}; }

    std::optional<camera_mode> setMode(camera_mode mode, std::uint32_t frame_interval) override {
        // Only the exact 320 x 240 mode is accepted; any other mode gives nullopt.
        if (!(mode == test_pattern_size)) return std::nullopt;
        // An interval of 0 means no rate was asked for.
        frame_interval_ = frame_interval != 0 ? frame_interval : own_frame_interval;
        return mode;
    }

    std::uint32_t frameInterval() override { return frame_interval_; }

    bool startStreaming(frame_sink sink) override {
        sink_ = std::move(sink);
        {
            const mutex_lock guard(lock_);
            // Reset under the lock, so a stop left over from an earlier run does not end the new
            // thread at once.
            stopping_ = false;
        }
        thread_ = std::thread([this] { stream(); });
        return true;
    }

    bool stopStreaming() override {
        {
            const mutex_lock guard(lock_);
            // Set under the lock so the thread cannot check the flag and then miss this wake
            // before it sleeps.
            stopping_ = true;
        }
        wake_.notify_all();
        // If streaming never started, the thread is not joinable and the call just returns true.
        if (thread_.joinable()) thread_.join();
        return true;
    }

private:
    void stream() {
        // The default interval gives 333333 / 10 = 33333 µs, truncated.
        const std::chrono::microseconds period(frame_interval_ / 10);
        // Deadlines advance by whole periods from the start, so painting time does not build up
        // drift. After an overrun the deadline has already passed, and the next frame follows at
        // once.
        auto next = std::chrono::steady_clock::now();
        std::uint32_t frame_counter = 0;
        // The rows are bottom-up, so the picture's top row is the last 960 bytes. With a stride of
        // -960, row k of the picture starts at top_row - k x 960.
        const unsigned char* top_row = picture_.data() + (test_pattern_size.height - 1) * row_bytes;
        for (;;) {
            paint_test_pattern(picture_.data(), frame_counter);
            paint_test_stamp(picture_.data(), test_pattern_size.width, test_pattern_size.height,
                             {frame_counter, monotonic_ms()});
            // The sink runs on this thread without the lock held.
            sink_(top_row, -row_bytes);
            ++frame_counter;
            next += period;
            // The guard is rebuilt on each pass and released at the end of the loop body, so
            // painting runs unlocked.
            mutex_lock guard(lock_);
            // Returns true only when stopping_ is set. On a timeout the predicate is false and the
            // loop paints the next frame.
            if (wake_.wait_until(guard, next,
                                 [this]() LIVECAM_REQUIRES(lock_) { return stopping_; }))
                return;
        }
    }

    std::uint32_t frame_interval_ = own_frame_interval;
    frame_sink sink_;
    std::vector<unsigned char> picture_ =
        std::vector<unsigned char>(static_cast<std::size_t>(row_bytes) * test_pattern_size.height);
    mutex lock_;
    condition_variable wake_;
    bool stopping_ LIVECAM_GUARDED_BY(lock_) = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<streaming_camera> make_test_pattern_camera() {
    return std::make_unique<test_pattern_camera>();
}

void paint_test_pattern(unsigned char* picture, std::uint32_t frame_counter) {
    // Diagonal colour bands drifting right and a white square crossing the picture.
    const int shift = static_cast<int>(frame_counter % 256);
    // The square's left edge cycles over 0 to 271 in steps of 4 mod 272, so 48 more pixels stay
    // within 320. For example, frame 70 gives 280 % 272 = 8.
    const int square_x = static_cast<int>(frame_counter * 4 % (test_pattern_size.width - 48));
    // The rows run 100 to 159, so the square's bottom edge stays at or above 207, inside the 240
    // rows.
    const int square_y = 100 + static_cast<int>(frame_counter % 60);
    for (int y = 0; y < test_pattern_size.height; ++y) {
        // y counts rows top-down as displayed; the memory row is flipped to match the bottom-up
        // layout.
        unsigned char* pixel = picture + (test_pattern_size.height - 1 - y) * row_bytes;
        for (int x = 0; x < test_pattern_size.width; ++x, pixel += 3) {
            const bool in_square =
                x >= square_x && x < square_x + 48 && y >= square_y && y < square_y + 48;
            // Channels are B, G, R. The cast wraps mod 256, negatives included, which makes the
            // bands repeat. For x=10, y=5, shift=3, blue is 10 + 5 - 6 = 9.
            pixel[0] = in_square ? 255 : static_cast<unsigned char>(x + y - 2 * shift);
            pixel[1] = in_square ? 255 : static_cast<unsigned char>(2 * y + shift);
            pixel[2] = in_square ? 255 : static_cast<unsigned char>(3 * x - shift);
        }
    }
}

}  // namespace livecam
