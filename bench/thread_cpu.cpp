/*
 * Reads CPU time and voluntary context switch counts from Linux /proc, for a whole process or for
 * each of its threads. process_cpu_ms reads /proc/<pid>/stat. thread_cpu_ms and thread_sleeps walk
 * /proc/<pid>/task, key each thread by its numeric directory name and parse that thread's stat or
 * status file with the shared helpers.
 */
#include "thread_cpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace livecam::bench {
namespace {

// The CPU time in a process's or thread's stat file: fields 14 and 15, utime and stime,
// counted after the command name, which may hold spaces and ends at the last ')'.
double cpu_ms_of(const std::filesystem::path& stat_path) {
    std::ifstream file(stat_path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Skipping ") " after the last ')' puts the stream at field 3. For "1234 (my app) S 1 …" the
    // first token read is "S".
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // The counter starts at 3 to match the first token. Only fields 14 and 15 are summed, and
    // reading stops after field 15.
    for (int number = 3; fields >> field && number <= 15; ++number)
        if (number >= 14) ticks += std::stod(field);
    // Converts ticks to milliseconds: at 100 ticks a second, 250 ticks gives 250 * 1000 / 100 =
    // 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long sleeps_of(const std::filesystem::path& status_path) {
    std::ifstream file(status_path);
    const std::string label = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(file, line);)
        if (line.starts_with(label)) return std::stol(line.substr(label.size()));
    return 0;
}

std::filesystem::path process_folder(pid_t pid) {
    return std::filesystem::path("/proc") / std::to_string(pid);
}

}  // namespace

double process_cpu_ms(pid_t pid) {
    return cpu_ms_of(process_folder(pid) / "stat");
}

std::map<long, double> thread_cpu_ms(pid_t pid) {
    std::map<long, double> threads;
    for (const auto& entry : std::filesystem::directory_iterator(process_folder(pid) / "task"))
        threads[std::stol(entry.path().filename().string())] = cpu_ms_of(entry.path() / "stat");
    return threads;
}

std::map<long, long> thread_sleeps(pid_t pid) {
    std::map<long, long> threads;
    for (const auto& entry : std::filesystem::directory_iterator(process_folder(pid) / "task"))
        threads[std::stol(entry.path().filename().string())] = sleeps_of(entry.path() / "status");
    return threads;
}

}  // namespace livecam::bench
