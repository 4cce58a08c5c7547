#pragma once

#include <filesystem>

namespace livecam {

// The logo installed with the library (share/livecam/logo.bmp of the prefix it is installed
// under), found from the library's own file at run time so that an installed tree can be
// moved as a whole; empty when the library cannot tell where it was loaded from. Linked
// into a program instead of liblivecam.so, it is the path beside the program's file.
std::filesystem::path installed_logo_path();

}  // namespace livecam
