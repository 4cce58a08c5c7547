#include "display/x11/installed_logo.h"

#include <dlfcn.h>

namespace livecam {

namespace {

// The installed logo's path from the installed library's folder, set by the build from the
// install layout (for instance ../share/livecam/logo.bmp).
constexpr const char* logo_from_library = LIVECAM_LOGO_FROM_LIBRARY;

// An object inside this library: the dynamic loader names the file it lies in.
const char anchor = 0;

}  // namespace

std::filesystem::path installed_logo_path() {
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
        return {};
    return std::filesystem::path(info.dli_fname).parent_path() / logo_from_library;
}

}  // namespace livecam
