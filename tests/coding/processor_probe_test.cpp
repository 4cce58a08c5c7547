#include "coding/processor_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace livecam {
namespace {

struct probe_case {
    const char* title;
    int processor_count;
    std::optional<std::string> processor_name;
    bool weak;
};

class processor_rule_test : public ::testing::TestWithParam<probe_case> {};

TEST_P(processor_rule_test, chooses_the_profile) {
    const probe_case& c = GetParam();
    const processor_sources sources{[&] { return c.processor_count; },
                                    [&] { return c.processor_name; }};
    EXPECT_EQ(is_weak_cpu(sources), c.weak);
}

INSTANTIATE_TEST_SUITE_P(
    rules, processor_rule_test,
    ::testing::Values(
        probe_case{"one_processor_any_name", 1, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", true},
        probe_case{"one_processor_no_description", 1, std::nullopt, true},
        probe_case{"description_cannot_be_opened", 4, std::nullopt, true},
        probe_case{"description_without_a_name", 4, "", false},
        probe_case{"celeron", 2, "Intel(R) Celeron(R) CPU G1820 @ 2.70GHz", true},
        probe_case{"pentium_with_apostrophe", 2, "Intel Pentium' 4 CPU 3.00GHz", true},
        probe_case{"pentium_with_trademark_sign", 2, "Intel(R) Pentium(R) 4 CPU 3.00GHz", false},
        probe_case{"pentium_with_blank", 2, "Intel Pentium 4 CPU 3.00GHz", false},
        probe_case{"celeron_in_lower_case", 2, "intel celeron", false},
        probe_case{"ordinary_processor", 8, "AMD Ryzen 7 5800X 8-Core Processor", false}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// A cpuinfo-style file in the test's temporary directory, removed at the end.
class cpuinfo_file {
public:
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
    EXPECT_EQ(read_model_name(file.path()), std::optional<std::string>("Intel(R) Celeron(R) CPU"));
}

TEST(read_model_name, is_empty_without_a_model_name) {
    const cpuinfo_file file("processor\t: 0\nmodel\t\t: 85\nhart\t\t: 1\n");
    EXPECT_EQ(read_model_name(file.path()), std::optional<std::string>(""));
}

TEST(read_model_name, is_absent_when_the_file_cannot_be_opened) {
    EXPECT_EQ(read_model_name(::testing::TempDir() + "no-such-cpuinfo"), std::nullopt);
}

}  // namespace
}  // namespace livecam
