#pragma once

// The Windows build's cross-platform host program (bin/livecam-cross-host.exe beside
// bin/livecam.dll) run under Wine for one test, through the wine-run wrapper that the Windows
// build writes into its build directory. Ends with the test, like any child_process.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace livecam::test {

// The Windows build directory given at configure time, when it holds the host program, the
// library and the wrapper; empty otherwise (the cross-platform tests then skip).
std::optional<std::string> windows_build_directory();

class windows_program {
public:
    windows_program(const std::string& build_directory, const std::vector<std::string>& arguments);
    ~windows_program();
    windows_program(const windows_program&) = delete;
    windows_program& operator=(const windows_program&) = delete;

    // What the program wrote to its standard output and error so far.
    std::string output() const;
    // Waits up to `limit_ms` for the program to exit; its exit code, or -1.
    int wait_exit(int limit_ms) { return process_->wait_exit(limit_ms); }

private:
    std::string output_path_;
    std::unique_ptr<child_process> process_;
};

}  // namespace livecam::test
