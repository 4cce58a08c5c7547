/*
 * Derives a loopback address from a test's name, so that each test gets the same block of eight
 * addresses run after run, and a host number picks one address inside that block.
 */
#include "support/test_address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace livecam::test {
namespace {

// FNV-1a: a stable spread of the name, the same on every platform and run.
std::uint32_t spread(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}

}  // namespace

std::string test_address(int host) {
    const auto* running = ::testing::UnitTest::GetInstance()->current_test_info();
    if (running == nullptr) throw std::logic_error("test_address: no test is running");
    return test_address_for(std::string(running->test_suite_name()) + "." + running->name(), host);
}

std::string test_address_for(const std::string& test_name, int host) {
    if (host < 1 || host > 6) throw std::invalid_argument("test_address: host is 1 to 6");
    constexpr std::uint32_t blocks_per_third = 256 / 8;
    constexpr std::uint32_t blocks = 254 * 256 * blocks_per_third;
    const std::uint32_t block = spread(test_name) % blocks;
    const std::uint32_t second = 1 + block / (256 * blocks_per_third);
    const std::uint32_t third = block / blocks_per_third % 256;
    const std::uint32_t fourth = block % blocks_per_third * 8 + static_cast<std::uint32_t>(host);
    return "127." + std::to_string(second) + "." + std::to_string(third) + "." +
           std::to_string(fourth);
}

}  // namespace livecam::test
