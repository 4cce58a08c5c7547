#pragma once

#include <sys/types.h>

#include <map>

namespace livecam::bench {

// User plus system CPU time so far, in milliseconds, of a process, from /proc (in ticks of
// usually 10 ms).
double process_cpu_ms(pid_t pid);

// The same of each thread of a process, by thread id, which orders them as they were made.
std::map<long, double> thread_cpu_ms(pid_t pid);

}  // namespace livecam::bench
