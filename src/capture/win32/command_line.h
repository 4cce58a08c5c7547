#pragma once

// How the companion's recorded command line is started on Windows.

#include <string>

namespace livecam {

struct program_command {
    // The program to start, named explicitly so that no shorter prefix of a path with blanks
    // is tried; empty when the command line names no existing file.
    std::string application;
    // The command line handed to it, with the program's path quoted when it has blanks.
    std::string command_line;
};

// A quoted first argument names the program. Otherwise the longest run of words, from the
// start, that names an existing file does: a path with blanks still starts its own program,
// never a file planted at one of its shorter prefixes.
program_command program_of_command_line(const std::string& command_line);

}  // namespace livecam
