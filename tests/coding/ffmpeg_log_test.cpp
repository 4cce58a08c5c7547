// FFmpeg's own messages stay out of the host's standard error once the coding part is set up,
// and go to the host's log handler when it has one, a limited number a second.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "coded_stream.h"
#include "coding/log_rate_limit.h"
#include "livecam/log.h"

namespace livecam::test {
namespace {

// Frames a decoder complains about: a slice without parameter sets, parameter sets of noise,
// and a real key frame with its picture data overwritten.
std::vector<std::vector<unsigned char>> garbage_frames() {
    std::vector<unsigned char> slice{0, 0, 0, 1, 0x65};
    std::vector<unsigned char> parameter_sets{0, 0, 0, 1, 0x67};
    for (int i = 0; i < 400; ++i) {
        slice.push_back(static_cast<unsigned char>(i * 37 + 11));
        parameter_sets.push_back(static_cast<unsigned char>(i * 91 + 3));
    }
    encoder_ptr encoder = make_encoder(true);
    std::vector<unsigned char> key_frame;
    for (coded_picture& picture : encode_synthetic(*encoder, 10))
        if (picture.result > 0 && key_frame.empty()) key_frame = std::move(picture.bytes);
    for (std::size_t i = key_frame.size() / 3; i < key_frame.size(); i += 7) key_frame[i] ^= 0xA5;
    return {slice, parameter_sets, key_frame};
}

// Everything the decoder writes to standard error (file descriptor 2) while it takes the
// frames.
std::string written_while_decoding(video_decoder& decoder,
                                   const std::vector<std::vector<unsigned char>>& frames) {
    resize_decoder_output(decoder, 160, 120);
    std::vector<unsigned char> output(160 * 120 * 3);
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round)
        for (const std::vector<unsigned char>& frame : frames)
            decode_frame(decoder, frame.data(), static_cast<int>(frame.size()), output.data());
    return ::testing::internal::GetCapturedStderr();
}

struct set_up_case {
    std::string name;
    std::function<void()> set_up;
};

void PrintTo(const set_up_case& c, std::ostream* out) {
    *out << c.name;
}

class ffmpeg_log : public ::testing::TestWithParam<set_up_case> {};

TEST_P(ffmpeg_log, is_silenced_by_setting_up_the_coding_part) {
    const auto garbage = garbage_frames();
    // With FFmpeg's own output in place, this garbage makes the decoder write messages.
    const decoder_ptr decoder = make_decoder();
    av_log_set_callback(av_log_default_callback);
    ASSERT_NE(written_while_decoding(*decoder, garbage), "");

    GetParam().set_up();
    EXPECT_EQ(written_while_decoding(*decoder, garbage), "");
}

INSTANTIATE_TEST_SUITE_P(set_ups, ffmpeg_log,
                         ::testing::Values(set_up_case{"decoder", [] { make_decoder(); }},
                                           set_up_case{"encoder", [] { make_encoder(true); }}),
                         [](const auto& instance) { return instance.param.name; });

struct logged {
    livecam_log_level level;
    std::string text;
};

// A host's log handler that keeps what it gets, set for its lifetime.
class log_collector {
public:
    log_collector() {
        set_log_handler([this](livecam_log_level level, const char* message) {
            std::lock_guard guard(lock_);
            messages_.push_back({level, message});
        });
    }
    ~log_collector() { set_log_handler(nullptr); }
    log_collector(const log_collector&) = delete;
    log_collector& operator=(const log_collector&) = delete;

    std::vector<logged> messages() {
        std::lock_guard guard(lock_);
        return messages_;
    }

private:
    std::mutex lock_;
    std::vector<logged> messages_;
};

TEST(ffmpeg_log, goes_to_the_hosts_handler_as_lines_at_warning_level_and_above) {
    const auto garbage = garbage_frames();
    const auto decoder = make_decoder();
    std::vector<logged> messages;
    {
        log_collector handler;
        EXPECT_EQ(written_while_decoding(*decoder, garbage), "");
        messages = handler.messages();
    }
    ASSERT_FALSE(messages.empty());
    for (const logged& message : messages) {
        SCOPED_TRACE(message.text);
        EXPECT_TRUE(message.level == LIVECAM_LOG_ERROR || message.level == LIVECAM_LOG_WARNING);
        EXPECT_FALSE(message.text.empty());
        EXPECT_EQ(message.text.find('\n'), std::string::npos);
    }
    // As FFmpeg formats them, naming the codec that speaks.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const logged& message) {
        return message.text.starts_with("[h264 @ ");
    }));
    EXPECT_EQ(written_while_decoding(*decoder, garbage), "");
}

TEST(log_rate_limit, passes_the_seconds_first_messages_announces_once_then_drops) {
    using verdict = log_rate_limit::verdict;
    struct step {
        int at_ms;
        verdict expected;
    };
    const step steps[] = {
        {0, verdict::pass},
        {100, verdict::pass},
        {200, verdict::announce_suppression},
        {300, verdict::drop},
        {999, verdict::drop},
        {1000, verdict::pass},
        {1100, verdict::pass},
        {1200, verdict::announce_suppression},
        {1300, verdict::drop},
        {5000, verdict::pass},
    };
    log_rate_limit limit(2);
    const log_rate_limit::clock::time_point start{};
    for (const step& s : steps) {
        SCOPED_TRACE(s.at_ms);
        EXPECT_EQ(limit.admit(start + std::chrono::milliseconds(s.at_ms)), s.expected);
    }
}

}  // namespace
}  // namespace livecam::test
