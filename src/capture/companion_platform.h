#pragma once

// What the companion launcher asks of the platform; linux/ and win32/ each define it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace livecam {

// At most this many processes are examined.
inline constexpr std::size_t max_processes_examined = 1024;

struct running_process {
    std::uint32_t id;
    // Base name of its executable (UTF-8), "<unknown>" when it cannot be read.
    std::string executable_name;
};

// The first max_processes_examined running processes, in the system's order; nullopt when the
// list cannot be had.
std::optional<std::vector<running_process>> list_running_processes();

std::uint32_t current_process_id();

// The ExePath value recorded at settings_path; empty when the record or the value is missing,
// or when the value needs more than `room` bytes with its terminator.
std::string read_recorded_command_line(const std::string& settings_path, std::size_t room);

// Starts the program of a command line, detached; nothing is reported when that fails.
void launch_command_line(const std::string& command_line);

}  // namespace livecam
