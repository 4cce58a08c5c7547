/*
 * Starts livecam-relay from the demo's own directory as a child process whose standard output goes
 * into a non-blocking pipe. The constructor then probes the relay with relay_problem until it
 * answers, the child exits, or the deadline passes. The destructor stops the child. Each call to
 * datagrams_in drains the pipe and keeps the inbound count from the latest complete statistics
 * line.
 */
#include "relay_process.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "relay_probe.h"

extern char** environ;

namespace demo {
namespace {

constexpr auto answer_deadline = std::chrono::seconds(5);

std::string own_directory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the returned length bounds the string. The directory
    // is everything before the last '/'.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) throw std::runtime_error("cannot find the demo's own directory");
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

}  // namespace

relay_process::relay_process(const std::string& address) {
    std::string program = own_directory() + "/livecam-relay";
    // posix_spawn takes char* arguments, so each argument lives in a named string whose data()
    // stays valid until the spawn returns.
    std::string listen = "--listen", stats = "--stats", every_second = "1";
    std::string listen_address = address;
    std::vector<char*> argv{program.data(), listen.data(),       listen_address.data(),
                            stats.data(),   every_second.data(), nullptr};
    int pipe_ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child except as the stdout that dup2 sets up.
    // Closing the write end here after the spawn leaves the relay as the only writer.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    output_ = pipe_ends[0];
    fcntl(output_, F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (error != 0) {
        close(output_);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    const auto deadline = std::chrono::steady_clock::now() + answer_deadline;
    // The loop ends once relay_problem finds nothing wrong, which includes a probe that simply
    // gets no answer. Every 20 ms it checks whether the child has already exited and whether the
    // deadline has passed.
    while (relay_problem(address)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            close(output_);
            throw std::runtime_error("livecam-relay ended at once (is port 3001 of " + address +
                                     " taken?)");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            close(output_);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error("livecam-relay does not answer on " + address + ":3001");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

relay_process::~relay_process() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(output_);
}

// Reads whatever the pipe holds without waiting. An unfinished line stays in pending_ for the next
// call, and each complete line is parsed.
std::optional<std::uint64_t> relay_process::datagrams_in() {
    char chunk[512];
    ssize_t length;
    while ((length = read(output_, chunk, sizeof chunk)) > 0)
        pending_.append(chunk, static_cast<std::size_t>(length));
    // Statistics lines read "TIME livecam-relay: actors A viewers V in N out M ...".
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        const auto figures = line.find("livecam-relay: actors ");
        unsigned long long actors, viewers, in;
        // sscanf must fill all three numbers. A line that matches only in part leaves the previous
        // count unchanged.
        if (figures != std::string::npos &&
            std::sscanf(line.c_str() + figures, "livecam-relay: actors %llu viewers %llu in %llu",
                        &actors, &viewers, &in) == 3)
            datagrams_in_ = in;
    }
    return datagrams_in_;
}

}  // namespace demo
