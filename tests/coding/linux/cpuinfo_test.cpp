/*
 * Tests read_model_name against small cpuinfo-style files: it should return the value of the first
 * "model name" line, an empty string when the file opens but has no such line, and no value at all
 * when the file cannot be opened. The cpuinfo_file helper writes its text when constructed and
 * deletes the file when destroyed.
 */
#include "coding/linux/cpuinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace livecam {
namespace {

// A cpuinfo-style file in the test's temporary directory, removed at the end.
class cpuinfo_file {
public:
    // The process id and a per-process counter make each path distinct, both between test
    // processes that share the temporary directory and between several files in one process.
    explicit cpuinfo_file(const std::string& text)
        : path_(::testing::TempDir() + "cpuinfo-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter_++)) {
        std::ofstream(path_) << text;
    }
    ~cpuinfo_file() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

TEST(read_model_name, takes_the_first_model_name) {
    const cpuinfo_file file(
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
        "model name\t: Intel(R) Celeron(R) CPU\nflags\t\t: fpu\n\n"
        "processor\t: 1\nmodel name\t: Other CPU\n");
    // The second processor block also has a model name, but only the first match counts.
    EXPECT_EQ(read_model_name(file.path()), std::optional<std::string>("Intel(R) Celeron(R) CPU"));
}

TEST(read_model_name, is_empty_without_a_model_name) {
    const cpuinfo_file file("processor\t: 0\nmodel\t\t: 85\nhart\t\t: 1\n");
    // An empty string, not nullopt, is how a caller tells "file read, no name in it" apart from
    // "file not readable".
    EXPECT_EQ(read_model_name(file.path()), std::optional<std::string>(""));
}

TEST(read_model_name, is_absent_when_the_file_cannot_be_opened) {
    EXPECT_EQ(read_model_name(::testing::TempDir() + "no-such-cpuinfo"), std::nullopt);
}

}  // namespace
}  // namespace livecam
