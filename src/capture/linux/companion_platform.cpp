/*
 * Provides the Linux side of the companion launcher. It lists processes from /proc with their
 * executable names, reads the recorded command line from an INI-style settings file, and starts it
 * as a program in its own session. A detached thread reaps each started program. A failure to
 * list, read or start yields nullopt, an empty string or nothing started.
 */
#include "capture/companion_platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "capture/companion_launcher.h"
#include "capture/linux/command_line.h"

extern char** environ;

namespace livecam {
namespace {

// Base name of a process's executable, "<unknown>" when it cannot be read.
std::string executable_base_name(const std::filesystem::path& process_folder) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(process_folder / "exe", error);
    if (!error) return executable.filename().string();
    std::ifstream comm(process_folder / "comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) return name;
    return "<unknown>";
}

std::string trim(const std::string& text) {
    // Spaces, tabs and carriage returns are stripped at both ends, so CRLF lines compare equal; an
    // all-blank line gives the empty string.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reaps the started program when it ends, so that it leaves no zombie behind. The launcher
// reports nothing, so a thread that cannot be had only costs the reaping.
void reap_when_ended(pid_t pid) {
    try {
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace

std::string companion_settings_path() {
    return "/etc/xdg/Tobrekin/Quorbit.conf";
}

std::optional<std::vector<running_process>> list_running_processes() {
    std::error_code error;
    std::filesystem::directory_iterator folders("/proc", error);
    if (error) return std::nullopt;
    std::vector<running_process> processes;
    for (const auto& entry : folders) {
        const std::string pid = entry.path().filename().string();
        // Only all-digit entries are process folders; others such as self are skipped.
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Listing stops once max_processes_examined entries are held, and later processes are left
        // out.
        if (processes.size() == max_processes_examined) break;
        processes.push_back(
            {static_cast<std::uint32_t>(std::stoul(pid)), executable_base_name(entry.path())});
    }
    return processes;
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(getpid());
}

std::string read_recorded_command_line(const std::string& settings_path, std::size_t room) {
    std::ifstream settings(settings_path);
    std::string line;
    // Keys count only inside the [General] section, so lines before any section header are
    // skipped.
    bool in_general = false;
    while (std::getline(settings, line)) {
        line = trim(line);
        if (line.starts_with('[')) {
            in_general = line == "[General]";
            continue;
        }
        const auto equals = line.find('=');
        if (!in_general || equals == std::string::npos || trim(line.substr(0, equals)) != "ExePath")
            continue;
        std::string value = trim(line.substr(equals + 1));
        // The first ExePath decides: a value of room characters or more gives the empty string,
        // not a later entry. A missing file reads no lines and also gives empty.
        return value.size() < room ? value : std::string{};
    }
    return {};
}

std::vector<std::string> split_command_line(const std::string& command_line) {
    std::vector<std::string> arguments;
    std::size_t position = 0;
    // Quotes are not treated specially. For example, "  a  b" yields a, then b; when the last
    // argument runs to the end, end is npos, and the search from npos ends the loop.
    while ((position = command_line.find_first_not_of(" \t", position)) != std::string::npos) {
        const auto end = command_line.find_first_of(" \t", position);
        arguments.push_back(command_line.substr(position, end - position));
        position = end;
    }
    return arguments;
}

void launch_command_line(const std::string& command_line) {
    std::vector<std::string> arguments = split_command_line(command_line);
    if (arguments.empty()) return;
    std::vector<char*> argv;
    // These pointers point into arguments, which must outlive the posix_spawn call.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Its own session and default signal handling: the program runs on by itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigfillset(&default_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be the program's path.
    const int error = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // A failed spawn is ignored; only a started program needs reaping.
    if (error == 0) reap_when_ended(pid);
}

}  // namespace livecam
