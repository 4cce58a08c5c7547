#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace livecam::test {

// The real forwarding relay (build/bin/livecam-relay) listening on `address`:3001 for one
// test. The constructor returns once the relay reports that it listens (within 10 s) and
// throws if it does not; the relay gets SIGTERM at destruction. Its output goes to a file
// that output() reads. Tests that use it add `add_dependencies(TEST livecam-relay)`.
class relay_process {
public:
    // How a relay run that ends by itself ended: its exit code (-1 when it did not exit within
    // 10 s or ended by a signal) and everything it wrote.
    struct exit_report {
        int code;
        std::string output;
    };
    // Runs the relay with exactly `arguments` until it exits by itself, as it does when it
    // refuses its options or cannot start, or when asked for its version.
    static exit_report run_to_exit(const std::vector<std::string>& arguments);

    explicit relay_process(std::string address, std::vector<std::string> options = {});
    ~relay_process();
    relay_process(const relay_process&) = delete;
    relay_process& operator=(const relay_process&) = delete;

    const std::string& address() const { return address_; }
    std::string output() const;
    // A figure from the relay's latest statistics line (written every `--stats` seconds),
    // e.g. stat("viewers"); -1 before the first line.
    long stat(const std::string& name) const;
    child_process& process() { return *process_; }

private:
    std::string address_;
    std::string output_path_;
    std::unique_ptr<child_process> process_;
};

}  // namespace livecam::test
