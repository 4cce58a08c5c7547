/*
 * Table-driven test of is_weak_cpu. Each probe_case supplies a fixed processor count and an
 * optional processor name through the two processor_sources lambdas, and states the profile
 * expected. The cases expect one processor to be weak whatever the name, and a description that
 * cannot be read (nullopt) to be weak. An empty name is not weak. Name matching depends on exact
 * spelling: "Celeron(R)" and "Pentium'" count as weak, while "Pentium(R)", "Pentium " and
 * lower-case "celeron" do not.
 */
#include "coding/processor_probe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace livecam {
namespace {

struct probe_case {
    // Used as the instantiated test's name, so it must be a valid, unique gtest name of letters,
    // digits and underscores.
    const char* title;
    int processor_count;
    std::optional<std::string> processor_name;
    bool weak;
};

class processor_rule_test : public ::testing::TestWithParam<probe_case> {};

TEST_P(processor_rule_test, chooses_the_profile) {
    const probe_case& c = GetParam();
    // The lambdas capture the parameter by reference; it lives for the whole test, so they stay
    // valid while is_weak_cpu calls them.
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

}  // namespace
}  // namespace livecam
