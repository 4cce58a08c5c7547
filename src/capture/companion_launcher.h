#pragma once

// Makes sure the companion program, whose virtual camera carries the companion marker in
// its name, runs before that camera is opened.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace livecam {

struct companion_program {
    // Matched, without regard to the case of a to z, anywhere in a process's executable name.
    std::string executable_name = "Quorbit.exe";
    // System-wide settings; the command line is ExePath in section [General].
    std::string settings_path = "/etc/xdg/Tobrekin/Quorbit.conf";
    std::chrono::milliseconds wait_after_launch{3000};
    std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds time) {
        std::this_thread::sleep_for(time);
    };
};

// Whether a process other than this one has an executable name containing the program's.
bool companion_is_running(const companion_program& program);

// The recorded command line; empty when the settings file, the value or its room is missing.
std::string read_companion_path(const companion_program& program);

// The command line split into arguments at blanks, as an unquoted command line is.
std::vector<std::string> split_command_line(const std::string& command_line);

// Returns at once when the program runs; otherwise starts it from its recorded command line
// (detached, without a shell) and waits wait_after_launch, whether or not anything started.
void ensure_companion_running(const companion_program& program);

}  // namespace livecam
