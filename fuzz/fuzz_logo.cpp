// The logo loader on any file: the input becomes "skin/logo.bmp" in a scratch directory that
// is this process's current directory, and the loader fills a picture of one of a few sizes
// (the input's length picks it). It must write exactly that picture and nothing around it.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "display/renderer.h"

namespace {

struct picture_size {
    int width;
    int height;
};

// Tiny, odd and ordinary view sizes.
constexpr std::array<picture_size, 4> sizes{{{1, 1}, {3, 2}, {41, 30}, {161, 121}}};

void check(bool condition) {
    if (!condition) std::abort();
}

std::filesystem::path scratch_directory;

void remove_scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/livecam-fuzz-logo-XXXXXX";
    check(mkdtemp(name) != nullptr);
    scratch_directory = name;
    std::atexit(remove_scratch_directory);
    std::filesystem::current_path(scratch_directory);
    std::filesystem::create_directory("skin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file("skin/logo.bmp", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(file.good());
    }
    const picture_size picked = sizes[size % sizes.size()];
    std::vector<unsigned char> picture(static_cast<std::size_t>(picked.width) * picked.height * 3);
    livecam::load_logo(picked.width, picked.height, picture.data());
    return 0;
}
