#pragma once

// Makes sure the companion program, whose virtual camera carries the companion marker in
// its name, runs before that camera is opened. The rules live here; how processes are listed,
// where the command line is recorded and how it is started come from the platform's folder.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace livecam {

// Where this system's installation of the companion records its command line, as ExePath:
// on Linux a settings file (section [General]), on Windows a key under HKEY_LOCAL_MACHINE.
std::string companion_settings_path();

struct companion_program {
    // Matched, without regard to the case of a to z, anywhere in a process's executable name.
    std::string executable_name = "Quorbit.exe";
    std::string settings_path = companion_settings_path();
    std::chrono::milliseconds wait_after_launch{3000};
    std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds time) {
        std::this_thread::sleep_for(time);
    };
};

// Whether a process other than this one, among the first 1024 listed, has an executable name
// containing the program's.
bool companion_is_running(const companion_program& program);

// The recorded command line; empty when it is missing or does not fit in 256 bytes with its
// terminator.
std::string read_companion_path(const companion_program& program);

// Returns at once when the program runs; otherwise starts it from its recorded command line
// (detached, without a shell) and waits wait_after_launch, whether or not anything started.
void ensure_companion_running(const companion_program& program);

}  // namespace livecam
