// Cost of handing one camera frame to the capture thread: the streaming thread's conversion
// into the slot (a row flip at the requested size, or a scale from a larger mode), then
// takeFrame and returnFrame. The anchor is one plain memcpy of a 320 x 240 BGR24 frame.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/streaming_camera_device.h"
#include "fake_camera.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int rounds = 2000;
constexpr std::size_t frame_bytes = 320 * 240 * 3;

template <class Work>
double microseconds_per_round(Work work) {
    work();  // warm up
    const auto start = clock_type::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / rounds;
}

double handover(livecam::camera_mode camera_size) {
    auto camera = std::make_shared<livecam::test::fake_camera>();
    camera->modes = {camera_size};
    livecam::streaming_camera_device device(
        livecam::test::fake_source({{"Bench", "bench:0"}}, camera));
    livecam::VideoManInputFormat format;
    format.width = 320;
    format.height = 240;
    format.fps = 10;
    if (!device.openDevice("", "", format)) return 0;
    unsigned char value = 0;
    volatile unsigned char sink = 0;
    return microseconds_per_round([&] {
        camera->deliver(++value);
        sink = sink + device.takeFrame()[0];
        device.returnFrame();
    });
}

}  // namespace

int main() {
    std::vector<unsigned char> source(frame_bytes, 1);
    std::vector<unsigned char> destination(frame_bytes);
    volatile unsigned char sink = 0;
    const double anchor = microseconds_per_round([&] {
        ++source[0];
        std::memcpy(destination.data(), source.data(), frame_bytes);
        sink = sink + destination[0];
    });
    // The fake camera fills its picture on every delivery; measure that alone too.
    auto camera = std::make_shared<livecam::test::fake_camera>();
    camera->mode = livecam::camera_mode{320, 240};
    camera->sink = [](const unsigned char*, int) {};
    unsigned char value = 0;
    const double fill = microseconds_per_round([&] { camera->deliver(++value); });

    const double exact = handover({320, 240});
    const double scaled = handover({640, 480});
    std::printf("anchor: memcpy of one 320x240 BGR24 frame   %8.1f us\n", anchor);
    std::printf("fake camera fill of one 320x240 picture     %8.1f us  (%.1fx anchor)\n", fill,
                fill / anchor);
    std::printf("hand-over at the requested size (incl fill) %8.1f us  (%.1fx anchor)\n", exact,
                exact / anchor);
    std::printf("hand-over scaled from 640x480 (incl fill)   %8.1f us  (%.1fx anchor)\n", scaled,
                scaled / anchor);
    return 0;
}
