#include "relay_process.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "relay_probe.h"

extern char** environ;

namespace demo {
namespace {

constexpr auto answer_deadline = std::chrono::seconds(5);

std::string own_directory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) throw std::runtime_error("cannot find the demo's own directory");
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

}  // namespace

relay_process::relay_process(const std::string& address) {
    std::string program = own_directory() + "/livecam-relay";
    std::string listen = "--listen", stats = "--stats", never = "0";
    std::string listen_address = address;
    std::vector<char*> argv{program.data(), listen.data(), listen_address.data(), stats.data(),
                            never.data(), nullptr};
    if (const int error = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
        error != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    const auto deadline = std::chrono::steady_clock::now() + answer_deadline;
    while (relay_problem(address)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("livecam-relay ended at once (is port 3001 of " + address +
                                     " taken?)");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error("livecam-relay does not answer on " + address + ":3001");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

relay_process::~relay_process() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace demo
