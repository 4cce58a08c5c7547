#include "capture/companion_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/win32/command_line.h"
#include "support/deadline.h"
#include "support/win32/registry_value.h"

namespace livecam::test {
namespace {

namespace fs = std::filesystem;

// Wine starts a process in well under this; a busy machine gets plenty of room.
constexpr auto start_limit = 60s;

// Unique within this machine's Wine prefix: the process id and a count.
std::string unique_tag() {
    // The counter grows on each call within this process, and the process id keeps separate test
    // processes apart, giving tags such as 4242-0 and 4242-1.
    static int count = 0;
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
}

// The stand-in companion is built beside the test program.
fs::path stand_in_program() {
    wchar_t own_path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own_path, MAX_PATH);
    return fs::path(own_path).parent_path() / "stand_in_companion.exe";
}

// A folder of its own for one test case; removed at the end, once nothing runs from it.
struct scratch_folder {
    // Initialised before the constructor body runs, so create_directories creates this tagged
    // path.
    fs::path path = fs::temp_directory_path() / ("livecam-companion-" + unique_tag());

    scratch_folder() { fs::create_directories(path); }
    ~scratch_folder() {
        // Retries until removal reports no error, because files of a process that is still exiting
        // cannot be deleted yet. The wait_until result is ignored.
        wait_until([&] {
            std::error_code error;
            fs::remove_all(path, error);
            return !error;
        });
    }

    fs::path copy_stand_in(const fs::path& name) const {
        // Creates any subfolder in the name first, so names such as Program Files\name can be
        // copied.
        fs::create_directories((path / name).parent_path());
        fs::copy_file(stand_in_program(), path / name);
        return path / name;
    }
};

// The named event every stand-in of a test case waits on; set at the end, so that stand-ins
// started by the launcher end too.
class stop_event {
public:
    // name_ is declared before handle_, so it is already built when used here. The event is
    // manual-reset and starts unset, so once the destructor sets it, every waiter is released and
    // stays released.
    stop_event() : handle_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())) {}
    ~stop_event() {
        SetEvent(handle_);
        CloseHandle(handle_);
    }
    stop_event(const stop_event&) = delete;
    stop_event& operator=(const stop_event&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_ = "livecam-companion-stop-" + unique_tag();
    HANDLE handle_;
};

// A stand-in started by the test itself; ended and waited for at the end.
class started_program {
public:
    started_program(const fs::path& program, const std::string& arguments) {
        // The program path is quoted so that a path with blanks stays one argument, and the
        // arguments follow after a space.
        std::string command_line = '"' + program.string() + "\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(program.string().c_str(), command_line.data(), nullptr, nullptr, FALSE,
                            0, nullptr, nullptr, &startup, &info_))
            throw std::runtime_error("cannot start " + program.string());
        // Only the process handle is needed, for ending, waiting and reading the exit code.
        CloseHandle(info_.hThread);
    }
    ~started_program() {
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hProcess);
    }
    started_program(const started_program&) = delete;
    started_program& operator=(const started_program&) = delete;

    // The exit code, or STILL_ACTIVE when it does not end in time.
    DWORD exit_code() const {
        // Waits up to 60 s. If the process is still running, GetExitCodeProcess reports
        // STILL_ACTIVE, which is also the initial value.
        WaitForSingleObject(info_.hProcess, 60000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
};

// A companion named so that no other test case's process carries its name, with its waits
// recorded and its command line in a key of this test case's own.
struct recorded_companion {
    std::vector<std::chrono::milliseconds> waits;
    companion_program program;

    explicit recorded_companion(std::string executable_name) {
        program.executable_name = std::move(executable_name);
        // A registry key unique to this case, so an ExePath written by one case is never read by
        // another.
        program.settings_path = "SOFTWARE\\livecam-tests\\companion-" + unique_tag();
        // Instead of sleeping, each wait the launcher requests is recorded, so tests can compare
        // the requested durations.
        program.wait = [this](std::chrono::milliseconds time) { waits.push_back(time); };
    }
};

// The single 3000 ms wait expected whenever ensure_companion_running does not find the companion
// already running.
const std::vector<std::chrono::milliseconds> one_launch_wait{std::chrono::milliseconds(3000)};

TEST(CompanionLauncher, ARunningCompanionIsFoundWithoutRegardToCase) {
    // An exact name, an upper-case name, and a name with extra text before and after must all be
    // found when Quorbit.exe is asked for.
    for (const char* name : {"Quorbit.exe", "QUORBIT.EXE", "MyQuorbit.exe.bin"}) {
        SCOPED_TRACE(name);
        scratch_folder folder;
        stop_event stop;
        started_program companion(folder.copy_stand_in(name), "wait " + stop.name());

        recorded_companion recorded("Quorbit.exe");
        EXPECT_TRUE(
            wait_until([&] { return companion_is_running(recorded.program); }, start_limit));
        // The companion is already running, so no wait may be requested.
        ensure_companion_running(recorded.program);
        EXPECT_TRUE(recorded.waits.empty());
    }
}

TEST(CompanionLauncher, AnotherNameDoesNotCount) {
    scratch_folder folder;
    stop_event stop;
    const std::string name = "Quorbit" + unique_tag();
    // Runs under name plus .ex: it is found when that exact name is asked for, but not when name
    // plus .exe is asked for.
    started_program other(folder.copy_stand_in(name + ".ex"), "wait " + stop.name());

    recorded_companion seen(name + ".ex");
    ASSERT_TRUE(wait_until([&] { return companion_is_running(seen.program); }, start_limit));
    EXPECT_FALSE(companion_is_running(recorded_companion(name + ".exe").program));
}

TEST(CompanionLauncher, AHostNamedLikeTheCompanionDoesNotCountItself) {
    scratch_folder folder;
    stop_event stop;
    const std::string name = "Quorbit" + unique_tag() + ".exe";
    const fs::path program = folder.copy_stand_in(name);
    // With no companion running, the probe finds nothing besides itself and exits 0. With one
    // started, it exits 1, which shows the launcher does not count its own process.
    EXPECT_EQ(started_program(program, "probe " + name).exit_code(), 0u);

    started_program companion(program, "wait " + stop.name());
    ASSERT_TRUE(wait_until([&] { return companion_is_running(recorded_companion(name).program); },
                           start_limit));
    EXPECT_EQ(started_program(program, "probe " + name).exit_code(), 1u);
}

TEST(CompanionLauncher, StartsTheProgramRecordedInTheRegistryThenWaits) {
    scratch_folder folder;
    stop_event stop;
    const std::string name = "Quorbit" + unique_tag() + ".exe";
    // Places the companion inside a folder whose name contains a blank.
    const fs::path program = folder.copy_stand_in(fs::path("Program Files") / name);
    // Where a path with blanks, taken word by word, would first find a program.
    folder.copy_stand_in("Program.exe");

    registry_value exe_path("SOFTWARE\\Tobrekin\\Quorbit", "ExePath");
    exe_path.set(program.string() + " wait " + stop.name());
    recorded_companion recorded(name);
    // Uses the default settings path instead of the per-case key; the test expects this to lead to
    // the ExePath written above.
    recorded.program.settings_path = companion_program{}.settings_path;

    ensure_companion_running(recorded.program);
    // Exactly one 3000 ms wait is requested, and the started companion must then become visible.
    EXPECT_EQ(recorded.waits, one_launch_wait);
    EXPECT_TRUE(wait_until([&] { return companion_is_running(recorded.program); }, start_limit));
}

TEST(CompanionLauncher, WithoutAProgramNothingStartsButTheWaitStays) {
    scratch_folder folder;
    const std::string name = "Quorbit" + unique_tag() + ".exe";
    const std::string missing = (folder.path / name).string();
    // For no key, nothing is written or removed; for no value, ExePath is removed; for no such
    // file, it names a path in the folder that was never created.
    for (const char* record : {"no key", "no value", "no such file"}) {
        SCOPED_TRACE(record);
        recorded_companion recorded(name);
        registry_value exe_path(recorded.program.settings_path, "ExePath");
        if (record != std::string("no key")) exe_path.remove();
        if (record == std::string("no such file")) exe_path.set(missing);
        ensure_companion_running(recorded.program);
        // Even when nothing can be started, the launcher still requests its one 3000 ms wait.
        EXPECT_EQ(recorded.waits, one_launch_wait);
    }
}

TEST(CompanionLauncher, ReadsExePathWithinItsRoom) {
    // Two ordinary paths, strings of 3 + 252 = 255 and 3 + 253 = 256 characters on either side of
    // the read limit, and the empty string.
    const std::string cases[] = {
        "C:\\Program Files\\Tobrekin\\Quorbit\\Quorbit.exe",
        "C:\\Quorbit\\Quorbit.exe --tray",
        "C:\\" + std::string(252, 'a'),
        "C:\\" + std::string(253, 'a'),
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        recorded_companion recorded("Quorbit.exe");
        registry_value exe_path(recorded.program.settings_path, "ExePath");
        exe_path.set(text);
        // 255 characters and the terminator fill the 256 bytes; one more counts as missing.
        EXPECT_EQ(read_companion_path(recorded.program), text.size() <= 255 ? text : "");
    }
    // A key that was never written reads as an empty path.
    recorded_companion no_key("Quorbit.exe");
    EXPECT_EQ(read_companion_path(no_key.program), "");
}

TEST(CompanionLauncher, NamesTheProgramOfACommandLineExplicitly) {
    scratch_folder folder;
    const std::string base = folder.path.string();
    // A program inside a folder with a blank, next to Program.exe, which an unquoted word-by-word
    // lookup would find first.
    const std::string in_blanks = base + "\\Program Files\\Quorbit.exe";
    fs::create_directories(folder.path / "Program Files");
    // Both files are created empty so that they exist on disk; the missing-folder case below
    // contrasts with them.
    for (const std::string& file : {in_blanks, base + "\\Program.exe"})
        CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));

    struct expected {
        std::string command_line;
        program_command command;
    };
    // An unquoted path with blanks resolves to the whole path and is quoted. Leading blanks are
    // dropped, and a quoted line is kept as it is. Program.exe -x stays as written. A missing
    // file, a quote closing inside the path, or blanks alone yield an empty command.
    const expected cases[] = {
        {in_blanks, {in_blanks, '"' + in_blanks + '"'}},
        {"  " + in_blanks + " --tray", {in_blanks, '"' + in_blanks + "\" --tray"}},
        {'"' + in_blanks + "\" --tray", {in_blanks, '"' + in_blanks + "\" --tray"}},
        {base + "\\Program.exe -x", {base + "\\Program.exe", base + "\\Program.exe -x"}},
        {base + "\\Missing Files\\Quorbit.exe", {}},
        {'"' + base + "\\Program\" Files\\Quorbit.exe", {}},
        {" \t ", {}},
    };
    for (const expected& c : cases) {
        SCOPED_TRACE(c.command_line);
        const program_command command = program_of_command_line(c.command_line);
        EXPECT_EQ(command.application, c.command.application);
        EXPECT_EQ(command.command_line, c.command.command_line);
    }
}

}  // namespace
}  // namespace livecam::test
