#include "support/child_process.h"

#include "support/deadline.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace livecam::test {

child_process::child_process(std::vector<std::string> arguments, std::string output_path) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
}

child_process::~child_process() { terminate(); }

bool child_process::running() {
    if (reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

int child_process::wait_exit(int limit_ms) {
    if (!wait_until([&] { return !running(); }, std::chrono::milliseconds(limit_ms)))
        return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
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

}  // namespace livecam::test
