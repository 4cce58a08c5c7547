/*
 * Tests the Linux companion launcher: finding a running companion by its executable name, reading
 * the ExePath of a settings file's [General] section, starting that command line and then waiting,
 * and splitting a command line at blanks. Companions are copies of /bin/sleep started under chosen
 * names from a scratch folder of their own. recorded_companion replaces the launcher's wait with
 * one that only records the durations asked for, so a test can check the wait without sleeping.
 */
#include "capture/companion_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capture/linux/command_line.h"
#include "support/child_process.h"
#include "support/deadline.h"

namespace livecam::test {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test case, removed at the end.
struct scratch_folder {
    fs::path path;
    scratch_folder() {
        // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer that
        // pattern.data() gives.
        std::string pattern = (fs::temp_directory_path() / "livecam-companion-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~scratch_folder() { fs::remove_all(path); }

    fs::path write(const std::string& name, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path / name) << text;
        return path / name;
    }
};

// A companion whose name no other test case's process carries, with its waits recorded.
struct recorded_companion {
    std::vector<std::chrono::milliseconds> waits;
    companion_program program;

    explicit recorded_companion(const fs::path& settings) {
        // The process id in the name keeps companions started by other test processes from
        // matching this one.
        program.executable_name = "Quorbit" + std::to_string(getpid()) + ".exe";
        program.settings_path = settings.string();
        program.wait = [this](std::chrono::milliseconds time) { waits.push_back(time); };
    }
};

TEST(CompanionLauncher, ARunningCompanionIsFoundWithoutRegardToCase) {
    // The third name shows that a process name which only contains the companion's name, in
    // another case, also counts.
    const char* names[] = {"Quorbit.exe", "QUORBIT.EXE", "MyQuorbit.exe.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        scratch_folder folder;
        const fs::path program_file = folder.path / name;
        fs::copy_file("/bin/sleep", program_file);
        child_process companion({program_file.string(), "60"});

        recorded_companion recorded(folder.path / "missing.conf");
        // Drops the pid suffix so that the copies started above match.
        recorded.program.executable_name = "Quorbit.exe";
        // The new process need not be visible at once, so the check is retried until it is.
        EXPECT_TRUE(wait_until([&] { return companion_is_running(recorded.program); }));
        ensure_companion_running(recorded.program);
        // No wait is recorded, which shows that a companion already running is neither started nor
        // waited for.
        EXPECT_TRUE(recorded.waits.empty());
    }
}

TEST(CompanionLauncher, AnotherNameDoesNotCount) {
    scratch_folder folder;
    recorded_companion recorded(folder.path / "missing.conf");
    // Differs from the expected name only by ".ex" for ".exe", so a near miss is shown not to
    // count.
    const fs::path program_file = folder.path / ("Quorbit" + std::to_string(getpid()) + ".ex");
    fs::copy_file("/bin/sleep", program_file);
    child_process other({program_file.string(), "60"});
    // Waiting until the process runs makes the negative result below mean a mismatch and not a
    // process that had not started yet.
    EXPECT_TRUE(wait_until([&] { return other.running(); }));
    EXPECT_FALSE(companion_is_running(recorded.program));
}

TEST(CompanionLauncher, StartsTheRecordedCommandLineThenWaits) {
    scratch_folder folder;
    const fs::path started = folder.path / "started";
    // The script writes all its arguments into the file named by its second argument, so the
    // output shows how the ExePath value was split and passed.
    const fs::path script = folder.write("start", "#!/bin/sh\necho \"$@\" > \"$2\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // The ExePath under [Other] must be ignored, and the blanks around '=' must be trimmed, or the
    // script would not run.
    const fs::path settings = folder.write(
        "Quorbit.conf", "[Other]\nExePath=/bin/false\n\n[General]\nVersion=2\nExePath = " +
                            script.string() + " one " + started.string() + "\n");
    recorded_companion recorded(settings);

    ensure_companion_running(recorded.program);
    // A single wait of 3000 ms follows the start.
    EXPECT_EQ(recorded.waits,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}));
    // The script runs on its own, so its output is awaited until the file has content.
    EXPECT_TRUE(wait_until([&] { return fs::exists(started) && fs::file_size(started) > 0; }));
    std::ifstream output(started);
    std::string line;
    std::getline(output, line);
    EXPECT_EQ(line, "one " + started.string());
}

TEST(CompanionLauncher, WithoutSettingsNothingStartsButTheWaitStays) {
    scratch_folder folder;
    recorded_companion recorded(folder.path / "missing.conf");
    // Even without a settings file, the 3000 ms wait is still recorded.
    ensure_companion_running(recorded.program);
    EXPECT_EQ(recorded.waits,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}));
}

TEST(CompanionLauncher, ReadsExePathOfTheGeneralSectionWithinItsRoom) {
    // Lines ending in CRLF lose the CR; a key outside [General] gives nothing; a value of 255
    // characters (1 + 254) is read while one of 256 gives an empty result.
    const std::pair<std::string, std::string> cases[] = {
        {"[General]\nExePath=/opt/quorbit/Quorbit.exe\n", "/opt/quorbit/Quorbit.exe"},
        {"[General]\r\nExePath=/opt/q/Quorbit.exe --tray\r\n", "/opt/q/Quorbit.exe --tray"},
        {"ExePath=/top/level\n[General]\nName=x\n", ""},
        {"[Paths]\nExePath=/elsewhere\n", ""},
        {"[General]\nExePath=/" + std::string(254, 'a') + "\n", "/" + std::string(254, 'a')},
        {"[General]\nExePath=/" + std::string(255, 'a') + "\n", ""},
        {"", ""},
    };
    scratch_folder folder;
    for (const auto& [text, path] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        // Each case overwrites the same file in the one folder.
        recorded_companion recorded(folder.write("Quorbit.conf", text));
        EXPECT_EQ(read_companion_path(recorded.program), path);
    }
}

TEST(CompanionLauncher, SplitsTheCommandLineAtBlanks) {
    // Spaces and tabs split with no quoting, so a path containing a blank is cut in two; leading
    // and trailing blanks give no empty pieces.
    EXPECT_EQ(split_command_line("  /opt/My Programs/q.exe\t-x  "),
              (std::vector<std::string>{"/opt/My", "Programs/q.exe", "-x"}));
    EXPECT_TRUE(split_command_line("").empty());
    EXPECT_TRUE(split_command_line(" \t ").empty());
}

}  // namespace
}  // namespace livecam::test
