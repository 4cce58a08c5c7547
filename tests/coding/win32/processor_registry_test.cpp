/*
 * Tests the Windows registry reads behind the processor probe. The first test aims
 * read_processor_name_string at a per-process scratch key under HKEY_LOCAL_MACHINE. It covers a
 * missing key, a key without the value, values that fit, and a value too long for the 256-byte
 * read. The second test writes ProcessorNameString on first_processor_key through
 * test::registry_value. It checks that system_processor_sources and is_weak_cpu see that name, and
 * that once the scope ends the written text is no longer read.
 */
#include "coding/win32/processor_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "coding/processor_probe.h"
#include "coding/video_encoder.h"
#include "support/win32/registry_value.h"

namespace livecam {
namespace {

// A key of this test process's own under HKEY_LOCAL_MACHINE.
std::string scratch_key() {
    // The process id keeps concurrent test runs from sharing a key.
    return "SOFTWARE\\livecam-tests\\processor-" + std::to_string(GetCurrentProcessId());
}

TEST(processor_registry, reads_the_name_within_its_256_bytes) {
    const std::string key = scratch_key();
    // Nothing has been written yet, so the key is missing and the read gives no value at all.
    EXPECT_EQ(read_processor_name_string(key.c_str()), std::nullopt);

    test::registry_value name(key, "ProcessorNameString");
    name.remove();
    // With the value removed, the read is expected to give an empty name, unlike the nullopt for
    // the missing key above.
    EXPECT_EQ(read_processor_name_string(key.c_str()), std::optional<std::string>(""));

    // 255 characters plus the terminator fill exactly 256 bytes, the longest name that still fits.
    const std::string cases[] = {"Intel(R) Celeron(R) CPU G1820 @ 2.70GHz", std::string(255, 'x'),
                                 ""};
    for (const std::string& text : cases) {
        // Only the first 40 characters go into the trace, so the 255-character case does not flood
        // the failure output.
        SCOPED_TRACE(text.substr(0, 40));
        name.set(text);
        EXPECT_EQ(read_processor_name_string(key.c_str()), std::optional<std::string>(text));
    }
    // 256 characters and the terminator do not fit: the read fails and the name is empty.
    name.set(std::string(256, 'x'));
    EXPECT_EQ(read_processor_name_string(key.c_str()), std::optional<std::string>(""));
}

TEST(processor_registry, the_system_sources_read_the_first_processors_description) {
    const std::string written = "Intel(R) Celeron(R) CPU " + std::to_string(GetCurrentProcessId());
    {
        test::registry_value name(first_processor_key, "ProcessorNameString");
        name.set(written);
        const processor_sources sources = system_processor_sources();
        EXPECT_EQ(sources.processor_name(), std::optional<std::string>(written));
        EXPECT_GE(sources.processor_count(), 1);
        // The no-argument form reads the system sources, and the written Celeron(R) name is
        // expected to make it weak, as in the probe cases.
        EXPECT_TRUE(is_weak_cpu());
    }
    // After name leaves scope, the first processor's description must no longer read as the text
    // this test wrote.
    EXPECT_NE(system_processor_sources().processor_name(), std::optional<std::string>(written));
}

}  // namespace
}  // namespace livecam
