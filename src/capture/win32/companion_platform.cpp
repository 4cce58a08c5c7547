/*
 * Windows support for the companion program: lists running processes with their executable names,
 * reads a command line stored in the registry under HKEY_LOCAL_MACHINE, and starts that command
 * line as a detached process. launch_command_line depends on program_of_command_line to split the
 * command line into program and arguments, checking each candidate path against the file system.
 * read_recorded_command_line rejects any value that does not fit in the caller's room.
 */
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

#include <cstring>

#include "capture/companion_launcher.h"
#include "capture/companion_platform.h"
#include "capture/win32/command_line.h"
#include "win32/handles.h"

namespace livecam {
namespace {

// Enough to read a process's module list.
constexpr DWORD module_query_access = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr DWORD module_name_capacity = 260;

std::string utf8_of(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // Zero means the conversion failed, and one means only the terminator, so both give an empty
    // string.
    if (bytes <= 1) return {};
    std::string converted(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), bytes, nullptr, nullptr);
    // The length that was asked for includes the terminating null, which the string must not keep.
    converted.pop_back();
    return converted;
}

std::string executable_base_name(DWORD id) {
    // The placeholder stays when the process cannot be opened or its modules cannot be listed.
    wchar_t name[module_name_capacity] = L"<unknown>";
    const owned_handle process(OpenProcess(module_query_access, FALSE, id));
    if (process) {
        HMODULE first_module = nullptr;
        DWORD needed = 0;
        // There is room for one handle only; the first module listed is the process's executable.
        if (EnumProcessModules(process.get(), &first_module, sizeof first_module, &needed))
            GetModuleBaseNameW(process.get(), first_module, name, module_name_capacity);
    }
    // Forces a terminator so that utf8_of, which scans up to the null, stays inside the buffer.
    name[module_name_capacity - 1] = L'\0';
    return utf8_of(name);
}

bool names_a_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::string companion_settings_path() {
    return "SOFTWARE\\Tobrekin\\Quorbit";
}

std::optional<std::vector<running_process>> list_running_processes() {
    DWORD ids[max_processes_examined];
    DWORD filled = 0;
    // filled counts bytes: 400 bytes give 100 ids. Ids beyond the array's capacity are not listed.
    if (!EnumProcesses(ids, sizeof ids, &filled)) return std::nullopt;
    std::vector<running_process> processes;
    for (DWORD i = 0; i < filled / sizeof(DWORD); ++i)
        processes.push_back({ids[i], executable_base_name(ids[i])});
    return processes;
}

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}

std::string read_recorded_command_line(const std::string& settings_path, std::size_t room) {
    HKEY handle = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, settings_path.c_str(), &handle) != ERROR_SUCCESS) return {};
    const open_key key(handle);
    DWORD size = 0;
    // The first query asks only for the size, so a value larger than room is refused before
    // anything is read.
    if (RegQueryValueExA(key.get(), "ExePath", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0 || size > room)
        return {};
    std::string value(room, '\0');
    if (RegQueryValueExA(key.get(), "ExePath", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return {};
    // A value stored without its terminator may fill the whole room: then it does not fit.
    const std::size_t length = strnlen(value.data(), size);
    if (length >= room) return {};
    value.resize(length);
    return value;
}

program_command program_of_command_line(const std::string& command_line) {
    const std::size_t start = command_line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    if (command_line[start] == '"') {
        const std::size_t closing = command_line.find('"', start + 1);
        // A missing closing quote makes the rest of the line the program's path.
        const std::size_t end = closing == std::string::npos ? command_line.size() : closing;
        std::string application = command_line.substr(start + 1, end - start - 1);
        if (!names_a_file(application)) return {};
        // The command line keeps its quotes and arguments and starts at the first non-blank
        // character.
        return {std::move(application), command_line.substr(start)};
    }
    // Every end of a word, longest first.
    for (std::size_t end = command_line.size(); end > start; --end) {
        if (is_blank(command_line[end - 1])) continue;
        // A candidate must end after a non-blank and before a blank or the line's end. For
        // "C:\Program Files\app.exe -x", the whole line is tried first, then "C:\Program
        // Files\app.exe", which is quoted when found.
        if (end < command_line.size() && !is_blank(command_line[end])) continue;
        std::string application = command_line.substr(start, end - start);
        if (!names_a_file(application)) continue;
        const std::string rest = command_line.substr(end);
        const bool has_blank = application.find_first_of(" \t") != std::string::npos;
        std::string line = has_blank ? '"' + application + '"' + rest : application + rest;
        return {std::move(application), std::move(line)};
    }
    return {};
}

void launch_command_line(const std::string& command_line) {
    program_command command = program_of_command_line(command_line);
    if (command.application.empty()) return;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessA may write into its command line argument, so the string's writable buffer is
    // passed.
    if (CreateProcessA(command.application.c_str(), command.command_line.data(), nullptr, nullptr,
                       FALSE, 0, nullptr, nullptr, &startup, &started)) {
        // Detached: nothing waits for the program.
        const owned_handle thread(started.hThread);
        // Both handles close when the block ends; the program keeps running.
        const owned_handle process(started.hProcess);
    }
}

}  // namespace livecam
