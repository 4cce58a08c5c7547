#pragma once

// The command line of livecam-demo.

#include <optional>
#include <string>
#include <vector>

namespace demo {

enum class mode { loopback, send, view };

struct options {
    demo::mode mode = mode::loopback;
    std::string relay;            // send, view: the relay's host
    int id = 1;                   // send: the actor id; view: the viewer id
    int actor = 0;                // view: the actor to show
    int device = 0;               // loopback, send: the first camera
    double seconds = 0;           // quit after this long; 0: run until q
    std::string screenshot_path;  // written when the demo quits; empty: none
    bool low_latency = false;     // loopback, send: the actor sends in low-latency mode
};

// The parsed options, or a message that says what is wrong.
struct parse_result {
    std::optional<demo::options> options;
    std::string error;
};

parse_result parse_options(const std::vector<std::string>& arguments);

extern const char* const usage;

}  // namespace demo
