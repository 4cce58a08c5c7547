#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace livecam::test {

// A program started for a test and ended with it: asked to stop at destruction (SIGTERM; on
// Windows Ctrl-Break), killed if it does not exit within two seconds, and killed with the test
// if the test dies first. Its standard output and error go to `output_path` when one is given.
class child_process {
public:
    explicit child_process(std::vector<std::string> arguments, std::string output_path = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Asks the program to stop as an operator would: SIGTERM, or Ctrl-Break on Windows.
    void request_stop();
    // Sends SIGTERM and waits (bounded) for the exit; returns the exit status as
    // waitpid reports it, or -1 if the process had to be killed.
    int terminate();
    // Waits up to `limit_ms` for the process to exit by itself; returns its exit code,
    // or -1 when it did not exit in time or ended by a signal.
    int wait_exit(int limit_ms);

private:
    bool send_ctrl_break();  // Windows

    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::uintptr_t handle_ = 0;  // Windows: the process's handle
};

// Path of one of the project's programs in the build tree (build/bin/NAME, NAME.exe on
// Windows).
std::string program_path(const std::string& name);

// A path in the system's temporary folder that no other test process uses: NAME prefixed
// with this process's id.
std::string temporary_path(const std::string& name);

}  // namespace livecam::test
