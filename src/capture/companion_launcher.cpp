/*
 * Looks for the companion program among running processes by a case-insensitive substring match on
 * executable names, skipping this process. When the program is absent, it launches it from its
 * recorded command line and then waits a fixed time. The platform layer supplies the process list,
 * the recorded command line and the launch.
 */
#include "capture/companion_launcher.h"

#include "capture/companion_platform.h"

namespace livecam {
namespace {

// The recorded command line has 256 bytes of room, terminator included.
constexpr std::size_t command_line_room = 256;

std::string upper_case_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

bool companion_is_running(const companion_program& program) {
    const std::string wanted = upper_case_ascii(program.executable_name);
    const auto processes = list_running_processes();
    // An unreadable process list counts as not running, so a launch is attempted.
    if (!processes) return false;
    const std::uint32_t own_id = current_process_id();
    for (const running_process& process : *processes) {
        if (upper_case_ascii(process.executable_name).find(wanted) != std::string::npos &&
            process.id != own_id)
            return true;
    }
    return false;
}

std::string read_companion_path(const companion_program& program) {
    return read_recorded_command_line(program.settings_path, command_line_room);
}

void ensure_companion_running(const companion_program& program) {
    if (companion_is_running(program)) return;
    // A missing or too long record yields an empty command line, which is still passed on, and the
    // wait still follows.
    launch_command_line(read_companion_path(program));
    program.wait(program.wait_after_launch);
}

}  // namespace livecam
