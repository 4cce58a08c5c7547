#pragma once

// How the companion's recorded command line is split on Linux.

#include <string>
#include <vector>

namespace livecam {

// The command line split into arguments at blanks, as an unquoted command line is.
std::vector<std::string> split_command_line(const std::string& command_line);

}  // namespace livecam
