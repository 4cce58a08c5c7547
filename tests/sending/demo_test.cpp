// livecam-demo as a user runs it: its errors, and its two halves meeting through a relay.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

// Upper bound in milliseconds passed to wait_exit for each demo process.
constexpr int exit_limit_ms = 60000;

std::string read_text(const std::string& path) {
    // Binary mode keeps the bytes as written, so the PNG signature check below compares exactly.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string output_path(const std::string& name) {
    // The process id in the name keeps separate test processes from sharing files.
    return testing::TempDir() + "livecam_demo_" + name + "_" + std::to_string(getpid());
}

// Whether some status line shows at least one picture together with its age.
bool shows_stamped_pictures(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        unsigned int shown = 0;
        // sscanf returns 1 once the count is read even if the text after it differs, so find
        // checks the rest; for example "shown 12 | glass-to-glass median 80 ms" passes, while
        // "shown 0 | ..." does not.
        if (std::sscanf(line.c_str(), "shown %u | glass-to-glass median", &shown) == 1 &&
            shown > 0 && line.find("glass-to-glass median") != std::string::npos)
            return true;
    }
    return false;
}

struct demo_run {
    int exit_code;
    std::string output;
};

// Prepends the program path, sends the child's output to a file named after the run, waits for it
// to exit within the limit, then reads the whole output back.
demo_run run_demo(std::vector<std::string> arguments, const std::string& name) {
    arguments.insert(arguments.begin(), program_path("livecam-demo"));
    const std::string path = output_path(name);
    child_process demo(arguments, path);
    const int exit_code = demo.wait_exit(exit_limit_ms);
    return {exit_code, read_text(path)};
}

struct bad_arguments {
    const char* name;
    std::vector<std::string> arguments;
};

class demo_arguments : public testing::TestWithParam<bad_arguments> {};

// Every refused argument set must exit with code 2 and print both the program prefix and the usage
// text.
TEST_P(demo_arguments, are_refused_with_a_message_and_exit_code_2) {
    const demo_run run = run_demo(GetParam().arguments, GetParam().name);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find("livecam-demo: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
}

// Each row breaks one rule of the command line; its name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    table, demo_arguments,
    testing::Values(bad_arguments{"unknown", {"--bogus"}},
                    bad_arguments{"send_without_id", {"send", "--relay", "127.0.8.1"}},
                    bad_arguments{"view_without_actor", {"view", "--relay", "127.0.8.1"}},
                    bad_arguments{"view_with_device", {"view", "--device", "1"}},
                    bad_arguments{"view_with_low_latency",
                                  {"view", "--relay", "h", "--actor", "1", "--low-latency"}},
                    bad_arguments{"id_not_a_number", {"send", "--relay", "h", "--id", "x"}},
                    bad_arguments{"negative_seconds", {"--seconds", "-1"}},
                    bad_arguments{"missing_value", {"send", "--relay"}}),
    [](const testing::TestParamInfo<bad_arguments>& param) { return param.param.name; });

TEST(demo, a_relay_that_does_not_answer_ends_it_with_a_message) {
    use_x_server();
    const std::string silent = test_address();  // nothing listens there
    // No port is given, yet the message must name 3001, the port the demo uses.
    const demo_run run = run_demo({"send", "--relay", silent, "--id", "3"}, "no_relay");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("no relay answers at " + silent + ":3001"), std::string::npos)
        << run.output;
}

TEST(demo, an_unreachable_display_ends_it_with_a_message) {
    relay_process relay(test_address(), {"--stats", "0"});
    // Set in this process's environment so the child started by run_demo inherits it.
    setenv("DISPLAY", ":250", 1);  // no X server there
    const demo_run run =
        run_demo({"view", "--relay", relay.address(), "--actor", "3"}, "no_display");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("cannot open the X display ':250'"), std::string::npos) << run.output;
}

TEST(demo, send_and_view_halves_meet_through_a_relay) {
    use_x_server();
    relay_process relay(test_address(), {"--stats", "0"});
    const std::string picture = output_path("view") + ".png";
    const std::string send_output = output_path("send");
    // The sending half in low-latency mode, which the viewing half follows unasked.
    child_process sending({program_path("livecam-demo"), "send", "--relay", relay.address(), "--id",
                           "4", "--low-latency", "--seconds", "8"},
                          send_output);
    // The viewer runs 6 seconds against the sender's 8, so it should see pictures while the sender
    // is still up; run_demo blocks until the viewer exits, and only then is the sender awaited.
    const demo_run viewing = run_demo({"view", "--relay", relay.address(), "--actor", "4",
                                       "--seconds", "6", "--screenshot", picture},
                                      "view");
    EXPECT_EQ(sending.wait_exit(exit_limit_ms), 0) << read_text(send_output);
    EXPECT_EQ(viewing.exit_code, 0) << viewing.output;

    // At least one second showed pictures, with their age read from the stamp.
    EXPECT_TRUE(shows_stamped_pictures(viewing.output)) << viewing.output;
    EXPECT_NE(read_text(send_output).find("camera "), std::string::npos);
    // A PNG file starts with this fixed 8-byte signature, so the screenshot was written as PNG.
    EXPECT_EQ(read_text(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace livecam::test
