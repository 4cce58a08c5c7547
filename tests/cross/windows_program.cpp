/*
 * Runs the Windows host program under Wine for the Linux tests. windows_build_directory accepts
 * the configured build directory only when wine-run, the host program and livecam.dll are all
 * present. windows_program launches wine-run with the program and its arguments as a child_process
 * writing to a log file of its own. output reads that log back whole. The destructor destroys the
 * child process object before deleting the log.
 */
#include "windows_program.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace livecam::test {
namespace {

constexpr const char* program_name = "livecam-cross-host.exe";

std::string unique_output_path() {
    // The atomic counter together with the process id keeps log paths distinct across
    // windows_program objects and test processes.
    static std::atomic<int> next{0};
    return "/tmp/livecam-cross-" + std::to_string(getpid()) + "-" + std::to_string(next++) + ".log";
}

}  // namespace

std::optional<std::string> windows_build_directory() {
    const std::filesystem::path directory = LIVECAM_WINDOWS_BUILD_DIR;
    // An empty configured directory means there is no Windows build, just like a directory missing
    // one of the three files.
    if (directory.empty()) return std::nullopt;
    for (const auto& part : {directory / "wine-run", directory / "bin" / program_name,
                             directory / "bin" / "livecam.dll"})
        if (!std::filesystem::exists(part)) return std::nullopt;
    return directory.string();
}

windows_program::windows_program(const std::string& build_directory,
                                 const std::vector<std::string>& arguments)
    : output_path_(unique_output_path()) {
    std::vector<std::string> command{build_directory + "/wine-run",
                                     build_directory + "/bin/" + program_name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<child_process>(command, output_path_);
}

windows_program::~windows_program() {
    process_.reset();
    std::remove(output_path_.c_str());
}

std::string windows_program::output() const {
    std::ifstream file(output_path_);
    std::ostringstream text;
    // The log is read at the time of the call, so calling output while the program still runs
    // gives only what has been written so far.
    text << file.rdbuf();
    return text.str();
}

}  // namespace livecam::test
