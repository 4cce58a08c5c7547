// A stand-in for the companion program, copied under the names the launcher tests need.
//   stand_in_companion wait EVENT   runs until the named event is set, at most 60 s
//   stand_in_companion probe NAME   exits 1 when the launcher finds a process named like NAME
//                                   other than this one, 0 when it does not

#include <windows.h>

#include <cstring>

#include "capture/companion_launcher.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "wait") == 0) {
        const HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (!stop) return 2;
        WaitForSingleObject(stop, 60000);
        CloseHandle(stop);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "probe") == 0) {
        livecam::companion_program program;
        program.executable_name = argv[2];
        return livecam::companion_is_running(program) ? 1 : 0;
    }
    return 2;
}
