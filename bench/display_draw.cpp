// Cost of drawing one picture with the renderer, against the bare cost of putting the same
// picture into the same window (already in the window's pixel format, through the socket,
// finished by one round trip), on the test process's own Xvfb. Also counts heap
// allocations per picture: operator new (our code) and every malloc (our code and the
// libraries beneath it).

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "display/renderer.h"
#include "display/window_surface.h"
#include "display/x11/xcb_surface.h"
#include "support/x_server.h"

namespace {

// Plain counters, read only as differences by measure; new_calls is bumped by operator new,
// malloc_calls by malloc, calloc and realloc when LIVECAM_COUNT_MALLOC is defined.
std::uint64_t new_calls = 0;
std::uint64_t malloc_calls = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++new_calls;
    // A zero size is raised to 1 so each call gets a distinct block; it goes through std::malloc,
    // so where malloc is counted every new also adds to malloc_calls.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

// Every malloc is counted by standing in front of glibc's allocator; the sanitizers put
// their own allocator there, so their builds count operator new only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LIVECAM_COUNT_MALLOC 1
extern "C" {
// glibc's own entry points: the wrappers below forward to these rather than to malloc itself, so
// they do not call back into themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t size) {
    ++malloc_calls;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++malloc_calls;
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    ++malloc_calls;
    return __libc_realloc(block, size);
}
// Releases are not counted; only malloc, calloc and realloc add to malloc_calls, and realloc
// counts even when it shrinks a block.
void free(void* block) {
    __libc_free(block);
}
}
#endif

namespace {

using clock_type = std::chrono::steady_clock;
// The first 20 draws are left out of the figures, so work done only on the first draws does not
// weigh on the per-picture numbers.
constexpr int warm_up = 20;
constexpr int rounds = 300;

struct figures {
    double microseconds;
    double new_per_picture;
    double malloc_per_picture;
};

// Each figure is a mean over 300 draws; draw gets the round index, which renderer_draw_frame uses
// to alternate pictures.
template <class Draw>
figures measure(Draw draw) {
    for (int i = 0; i < warm_up; ++i) draw(i);
    const std::uint64_t news = new_calls;
    const std::uint64_t mallocs = malloc_calls;
    const auto start = clock_type::now();
    for (int i = 0; i < rounds; ++i) draw(i);
    const std::chrono::duration<double, std::micro> spent = clock_type::now() - start;
    return {spent.count() / rounds, double(new_calls - news) / rounds,
            double(malloc_calls - mallocs) / rounds};
}

// An xorshift generator, one byte of state per picture byte; adding the seed to the start state
// makes pictures 1 and 2 differ.
std::vector<unsigned char> noise_picture(int width, int height, int seed) {
    std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    for (auto& byte : picture) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state);
    }
    return picture;
}

// The anchor: one plain put-image of a ready ZPixmap (32 bits a pixel, as Xvfb's depth 24
// has it), cut to the server's request size, then a round trip so it is done.
figures bare_put_image(const livecam::test::test_window& window, int width, int height) {
    // A connection of its own, apart from whatever the renderer opens.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto window_id = static_cast<xcb_window_t>(window.reference());
    const xcb_gcontext_t context = xcb_generate_id(connection);
    xcb_create_gc(connection, context, window_id, 0, nullptr);
    // The request limit comes in 4-byte units, and 24 bytes are kept back for the put-image
    // header: with 65535 units that leaves 262116 bytes, 204 rows of 1280 bytes at 320 wide, so
    // 240 rows go out as 204 and 36.
    const std::size_t largest = std::size_t{xcb_get_maximum_request_length(connection)} * 4 - 24;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    const int rows_per_request = static_cast<int>(largest / row_bytes);
    std::vector<std::uint8_t> image(row_bytes * height);
    const auto converted = noise_picture(width, height, 1);
    // Only the first three bytes of each 4-byte pixel get noise; the fourth stays zero.
    for (std::size_t pixel = 0; pixel < image.size() / 4; ++pixel)
        for (int channel = 0; channel < 3; ++channel)
            image[pixel * 4 + channel] = converted[pixel * 3 + channel];

    const figures result = measure([&](int) {
        for (int first = 0; first < height; first += rows_per_request) {
            const int rows = std::min(rows_per_request, height - first);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_id, context,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(first), 0, 24,
                          static_cast<std::uint32_t>(row_bytes * rows),
                          image.data() + row_bytes * first);
        }
        // The GetInputFocus reply comes only after the server has handled every put-image before
        // it, so the time includes the drawing itself.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    });
    xcb_free_gc(connection, context);
    xcb_disconnect(connection);
    return result;
}

figures renderer_draw_frame(const livecam::test::test_window& window, int width, int height) {
    const std::vector<std::vector<unsigned char>> pictures = {noise_picture(width, height, 1),
                                                              noise_picture(width, height, 2)};
    livecam::renderer* target = livecam::open_renderer();
    livecam::reset_renderer(*target, window.reference(), 0, 0, width, height);
    const figures result =
        measure([&](int i) { livecam::draw_frame(*target, pictures[i % 2].data()); });
    livecam::close_renderer(target);
    return result;
}

// The drawing layer alone, through the socket, for comparison with the anchor.
figures socket_draw(const livecam::test::test_window& window, int width, int height) {
    const auto noise = noise_picture(width, height, 1);
    // Converted outside the timing, so this figure leaves out the BGR24 conversion that draw_frame
    // includes.
    std::vector<unsigned char> picture(noise.size() / 3 * livecam::surface_pixel_bytes());
    livecam::convert_to_surface_pixels(noise.data(), width, height, picture.data());
    // Shared memory is off, so pixels travel through the socket as in the anchor.
    livecam::x11::xcb_surface surface(/*shared_memory_allowed=*/false);
    surface.use_window(window.reference());
    surface.resize(width, height);
    return measure([&](int) { surface.draw(picture.data(), 0, 0); });
}

}  // namespace

int main() {
    livecam::test::use_x_server();
#ifdef LIVECAM_COUNT_MALLOC
    const char* malloc_note = "";
#else
    const char* malloc_note = " (malloc not counted under sanitizers)";
#endif
    std::printf("display draw benchmark, %d pictures per figure%s\n", rounds, malloc_note);
    std::printf("%-9s %-32s %10s %8s %12s %12s\n", "size", "what", "us/picture", "ratio",
                "new/picture", "malloc/pic");
    const int sizes[][2] = {{320, 240}, {640, 480}};
    for (const auto& size : sizes) {
        // A fresh window for each size; all three figures for that size draw into the same window.
        livecam::test::test_window window(size[0], size[1]);
        const figures anchor = bare_put_image(window, size[0], size[1]);
        const figures drawn = renderer_draw_frame(window, size[0], size[1]);
        const figures socket = socket_draw(window, size[0], size[1]);
        char label[16];
        std::snprintf(label, sizeof label, "%dx%d", size[0], size[1]);
        const auto row = [&](const char* what, const figures& f) {
            char mallocs[16] = "-";
#ifdef LIVECAM_COUNT_MALLOC
            std::snprintf(mallocs, sizeof mallocs, "%.2f", f.malloc_per_picture);
#endif
            // The ratio is against the anchor's time, so the anchor row always shows 1.00; the
            // malloc column stays "-" when malloc is not counted.
            std::printf("%-9s %-32s %10.1f %8.2f %12.2f %12s\n", label, what, f.microseconds,
                        f.microseconds / anchor.microseconds, f.new_per_picture, mallocs);
        };
        row("bare put-image (anchor)", anchor);
        row("draw_frame (shared memory)", drawn);
        row("drawing layer through the socket", socket);
    }
    return 0;
}
