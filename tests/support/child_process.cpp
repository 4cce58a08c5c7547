#include "support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "support/deadline.h"

extern char** environ;

namespace livecam::test {

child_process::child_process(std::vector<std::string> arguments, std::string output_path) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // fork and exec rather than posix_spawn: the child asks to be killed when the test
    // that started it dies, so a crashed test leaves no relay holding its address.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + arguments[0] + ": fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (!output_path.empty()) {
            const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (output < 0) _exit(127);
            dup2(output, 1);
            dup2(output, 2);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
}

child_process::~child_process() {
    terminate();
}

bool child_process::running() {
    if (reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

int child_process::wait_exit(int limit_ms) {
    if (!wait_until([&] { return !running(); }, std::chrono::milliseconds(limit_ms))) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void child_process::request_stop() {
    if (running()) kill(pid_, SIGTERM);
}

int child_process::terminate() {
    if (!running()) return status_;
    kill(pid_, SIGTERM);
    if (wait_until([&] { return !running(); }, 2s)) return status_;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
    return -1;
}

std::string program_path(const std::string& name) {
    return std::string(LIVECAM_BINARY_DIR) + "/" + name;
}

std::string temporary_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name))
        .string();
}

}  // namespace livecam::test
