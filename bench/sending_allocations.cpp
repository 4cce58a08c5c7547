// Heap allocations per frame while an actor sends the test camera through livecam-relay and
// draws its local view into Xvfb: every malloc-family call in the process is counted (ours,
// the C++ library's, FFmpeg's, XCB's), per thread and by the library that asked for it.
// Anchor, measured in the same run: the allocations of setting one actor up and starting it.

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "livecam/actor.h"
#include "sending/frame_counters.h"
#include "sending_measure.h"
#include "support/relay_process.h"
#include "support/x_server.h"

extern "C" {
// The glibc allocator entry points; the replacement functions further down forward to these, so
// counting never calls back into the replaced malloc.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// One slot per thread that ever allocates; filled without allocating.
struct thread_count {
    // Kernel thread id, taken from gettid when a thread claims the slot; it stays 0 for unused
    // slots.
    std::atomic<long> thread_id{0};
    std::atomic<long> allocations{0};
};
// Threads beyond the 127th all land in the last slot, so that slot's count and id then mix several
// threads.
constexpr int max_threads = 128;
thread_count counts[max_threads];
std::atomic<int> used_slots{0};
// Off outside the two measured spans (setting up, then the ten steady seconds); each allocation
// reads it relaxed.
std::atomic<bool> counting{false};

// Who asked for the memory: the first caller on the stack that is not this program, the C
// library or the C++ library.
enum asker { livecam_code, ffmpeg, xcb, other_library, asker_count };
const char* const asker_names[] = {"livecam code (operator new)", "FFmpeg", "XCB",
                                   "another library"};
// Counts indexed by asker; main zeroes them before the steady span, so they cover only that span
// and not the set-up.
std::atomic<long> by_asker[asker_count];

// Skips the first two stack entries, then returns on the first frame whose file is not libc,
// libstdc++ or libgcc. For example, operator new in libstdc++ called from the program itself skips
// the libstdc++ frame and reaches the executable, whose name holds no ".so", giving livecam_code.
// A file such as libavcodec.so matches "libav" before the ".so" test. Frames that dladdr cannot
// name are passed over, and a stack with none left counts as livecam_code.
asker find_asker() {
    void* frames[12];
    const int depth = backtrace(frames, 12);
    for (int i = 2; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
        const std::string_view file = info.dli_fname;
        if (file.find("libc.so") != file.npos || file.find("libstdc++") != file.npos ||
            file.find("libgcc") != file.npos)
            continue;
        if (file.find("libav") != file.npos || file.find("libsw") != file.npos ||
            file.find("x264") != file.npos)
            return ffmpeg;
        if (file.find("libxcb") != file.npos || file.find("libX") != file.npos) return xcb;
        if (file.find(".so") != file.npos) return other_library;
        return livecam_code;
    }
    return livecam_code;
}

// Returns before any work when counting is off. A thread claims a slot on its first counted
// allocation and keeps it in a thread_local, so slots are handed out in the order threads first
// allocate.
void count_allocation() {
    if (!counting.load(std::memory_order_relaxed)) return;
    by_asker[find_asker()].fetch_add(1, std::memory_order_relaxed);
    thread_local int slot = -1;
    if (slot < 0) {
        slot = used_slots.fetch_add(1);
        if (slot >= max_threads) slot = max_threads - 1;
        counts[slot].thread_id = static_cast<long>(syscall(SYS_gettid));
    }
    counts[slot].allocations.fetch_add(1, std::memory_order_relaxed);
}

// Sums every slot. Called right after the set-up span, while every count still started from zero,
// it gives the set-up total.
long total_allocations() {
    long total = 0;
    for (const auto& slot : counts) total += slot.allocations;
    return total;
}

// Reads /proc/self/task/TID/comm. A thread that has ended no longer has that file, so its empty
// name is shown as "(ended)".
std::string thread_name(long thread_id) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread_id) + "/comm");
    std::string name;
    std::getline(file, name);
    return name.empty() ? "(ended)" : name;
}

}  // namespace

extern "C" {
// Each replacement counts first and then forwards. free is not replaced, so releases are never
// counted.
void* malloc(std::size_t size) {
    count_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    count_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    count_allocation();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    count_allocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
    count_allocation();
    *pointer = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value, ENOMEM, instead of through errno.
    return *pointer != nullptr ? 0 : ENOMEM;
}
}

int main() {
    using namespace std::chrono_literals;
    void* warm_up[4];
    backtrace(warm_up, 4);  // loads the unwinder before anything is counted
    constexpr const char* relay_address = "127.0.7.202";
    livecam::test::use_x_server();
    const int camera = livecam::bench::test_camera_index();
    livecam::test::relay_process relay(relay_address, {"--stats", "0"});
    livecam::test::test_window window(320, 240);

    // Everything from building the actor to starting its view is counted as the anchor.
    counting = true;
    actor sending(31);
    sending.reset_device_index(camera);
    sending.reset_send_destination(relay_address, nullptr);
    sending.reset_view_position(window.reference(), 0, 0, 320, 240);
    sending.start_send();
    sending.start_view();
    counting = false;
    const long set_up = total_allocations();

    std::this_thread::sleep_for(3s);  // past the first key frame and the encoder's start
    const livecam::frame_counters& frames = livecam::sending_counters();
    // A per-slot snapshot, so each thread's figure covers only the ten-second span; by_asker is
    // zeroed instead.
    long before[max_threads];
    for (int slot = 0; slot < max_threads; ++slot) before[slot] = counts[slot].allocations;
    for (auto& count : by_asker) count = 0;
    // Frames captured during the span are the per-frame divisor for every figure below.
    const std::uint64_t captured_before = frames.captured;
    counting = true;
    std::this_thread::sleep_for(10s);
    counting = false;
    const double captured = static_cast<double>(frames.captured - captured_before);

    long during = 0;
    for (int slot = 0; slot < max_threads; ++slot) {
        // Only threads that allocated during the span are printed, together with their names as
        // they are now.
        const long made = counts[slot].allocations - before[slot];
        during += made;
        if (made > 0)
            std::printf("  thread %ld (%s): %.2f allocations per frame\n",
                        counts[slot].thread_id.load(), thread_name(counts[slot].thread_id).c_str(),
                        made / captured);
    }
    for (int who = 0; who < asker_count; ++who)
        if (by_asker[who] > 0)
            std::printf("  asked by %s: %.2f per frame\n", asker_names[who],
                        static_cast<double>(by_asker[who]) / captured);
    std::printf(
        "actor pipeline: %.2f heap allocations per frame over %.0f frames (sent %llu, "
        "drawn %llu in all)\n",
        during / captured, captured, static_cast<unsigned long long>(frames.sent.load()),
        static_cast<unsigned long long>(frames.drawn.load()));
    // Ratio of allocations per frame to set-up allocations. For example, 2 per frame against 4000
    // at set-up gives 0.0005. It is 0 when set-up counted nothing.
    std::printf("anchor, setting up and starting one actor: %ld allocations; ratio %.4f\n", set_up,
                set_up > 0 ? during / captured / static_cast<double>(set_up) : 0);
    // The goal is met only when no allocation at all was counted in the span.
    std::printf("goal: 0 per frame: %s\n", during == 0 ? "met" : "missed");
    return 0;
}
