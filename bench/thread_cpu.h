#pragma once

#include <sys/types.h>

#include <map>

namespace livecam::bench {

// User plus system CPU time so far, in milliseconds, of a process, from /proc (in ticks of
// usually 10 ms).
double process_cpu_ms(pid_t pid);

// The same of each thread of a process, by thread id, which orders them as they were made.
std::map<long, double> thread_cpu_ms(pid_t pid);

// How often each thread of a process has gone to sleep of its own accord so far (its
// voluntary context switches), by thread id: one for each wait it did not find already over.
std::map<long, long> thread_sleeps(pid_t pid);

}  // namespace livecam::bench
