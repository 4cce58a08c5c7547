#include "support/child_process.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "support/deadline.h"
#include "win32/handles.h"

namespace livecam::test {
namespace {

HANDLE process_of(std::uintptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// One job for every child of this test process. It is closed only when the test process ends,
// and then kills whatever is still in it, so a crashed test leaves no relay holding its address.
HANDLE children_job() {
    static const owned_handle job = [] {
        owned_handle made(CreateJobObjectW(nullptr, nullptr));
        if (!made) return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(made.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
        return made;
    }();
    return job.get();
}

// One argument as the C runtime's parser reads it back: quoted when it holds a blank or a
// quote, with the backslashes before a quote doubled.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string result = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        result.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, '\\');
    return result + "\"";
}

}  // namespace

child_process::child_process(std::vector<std::string> arguments, std::string output_path) {
    std::string command_line;
    for (const auto& argument : arguments)
        command_line += (command_line.empty() ? "" : " ") + quoted(argument);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    owned_handle output;
    if (!output_path.empty()) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output.reset(CreateFileA(output_path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output.get() == INVALID_HANDLE_VALUE) {
            output.release();
            throw std::runtime_error("cannot write " + output_path);
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
    }
    // A process group of its own, so that Ctrl-Break reaches the child alone.
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &started))
        throw std::runtime_error("cannot start " + arguments[0]);
    if (children_job() != nullptr) AssignProcessToJobObject(children_job(), started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    pid_ = static_cast<pid_t>(started.dwProcessId);
    handle_ = reinterpret_cast<std::uintptr_t>(started.hProcess);
}

child_process::~child_process() {
    terminate();
    CloseHandle(process_of(handle_));
}

bool child_process::running() {
    if (reaped_) return false;
    if (WaitForSingleObject(process_of(handle_), 0) != WAIT_OBJECT_0) return true;
    DWORD code = 0;
    GetExitCodeProcess(process_of(handle_), &code);
    status_ = static_cast<int>(code);
    reaped_ = true;
    return false;
}

void child_process::request_stop() {
    if (running()) send_ctrl_break();
}

bool child_process::send_ctrl_break() {
    // Travels through the console the test shares with the child; Wine refuses it when the
    // test's output goes to pipes, as under ctest.
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_)) != 0;
}

int child_process::wait_exit(int limit_ms) {
    if (!wait_until([&] { return !running(); }, std::chrono::milliseconds(limit_ms))) return -1;
    return status_;
}

int child_process::terminate() {
    if (!running()) return status_;
    if (send_ctrl_break() && wait_until([&] { return !running(); }, 2s)) return status_;
    TerminateProcess(process_of(handle_), 1);
    WaitForSingleObject(process_of(handle_), INFINITE);
    reaped_ = true;
    return -1;
}

std::string program_path(const std::string& name) {
    const std::string file = name.ends_with(".exe") ? name : name + ".exe";
    return std::string(LIVECAM_BINARY_DIR) + "/" + file;
}

std::string temporary_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            (std::to_string(GetCurrentProcessId()) + "-" + name))
        .string();
}

}  // namespace livecam::test
