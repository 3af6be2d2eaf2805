#pragma once

// The window program, a private library beside the executable: the
// executable (main.cpp) loads it once the termination signals are held and
// hands it the command line. Its one exported function, by this name.
#define ZENTIO_WINDOW_PROGRAM_FILE "zentio-thermo-window.so"
#define ZENTIO_WINDOW_PROGRAM_ENTRY "ZentioThermoWindowMain"

extern "C" int ZentioThermoWindowMain(int argc, char** argv);
