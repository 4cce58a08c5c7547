#pragma once

// The two things the cross-platform host program does with the library. Each returns the
// program's exit code; set-up errors from the library come out as exceptions.

namespace livecam::test {

// An actor sending the test camera to the relay at relay_host for `seconds`, with one line
// of state a second on the standard output. 0 when it sent for the whole time.
int run_actor(const char* relay_host, int actor_id, int seconds);

// A viewer showing actor_id, relayed by relay_host, in a window of its own. Prints
// "stamp N" for every newly shown test stamp; 0 as soon as enough stamps have come in
// increasing order, 1 when `seconds` pass first.
int run_viewer(const char* relay_host, int actor_id, int viewer_id, int seconds);

}  // namespace livecam::test
