#include "support/relay_process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/deadline.h"

namespace livecam::test {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

relay_process::exit_report relay_process::run_to_exit(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program_path("livecam-relay")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string output_path = temporary_path("livecam-relay-run.log");
    exit_report report{};
    {
        child_process relay(command, output_path);
        report.code = relay.wait_exit(10000);
    }
    report.output = file_text(output_path);
    std::remove(output_path.c_str());
    return report;
}

relay_process::relay_process(std::string address, std::vector<std::string> options)
    : address_(std::move(address)),
      output_path_(temporary_path("livecam-relay-" + address_ + ".log")) {
    std::vector<std::string> arguments{program_path("livecam-relay"), "--listen", address_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    process_ = std::make_unique<child_process>(arguments, output_path_);
    const bool ready = wait_until(
        [&] { return output().find("listening on") != std::string::npos || !process_->running(); });
    if (!ready || !process_->running())
        throw std::runtime_error("livecam-relay did not start on " + address_ + ": " + output());
}

relay_process::~relay_process() {
    process_.reset();
    std::remove(output_path_.c_str());
}

std::string relay_process::output() const {
    return file_text(output_path_);
}

long relay_process::stat(const std::string& name) const {
    const std::string text = output();
    const auto at = text.rfind(" " + name + " ");
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + name.size() + 2, nullptr, 10);
}

}  // namespace livecam::test
