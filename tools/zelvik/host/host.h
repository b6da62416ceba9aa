// The few operating-system services the tool needs, one source file per
// platform (host_win32.cpp, host_posix.cpp): loading a library file, the
// standard streams and the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/loaded_library.h"

namespace zelvik_tool::host {

// Loads a shared library by path; null with `problem` set when it cannot.
void* openModule(const std::string& path, std::string& problem);

// The address of an exported function, or null.
void* findExport(void* module, const char* name);

// The library used unless --dll names another. The registry of open
// channels belongs to one library file, so this choice decides which
// channels the tool sees.
LoadedLibrary defaultLibrary();

// One sentence for --help on where the default library comes from.
const char* defaultLibraryHelp();

// The id of this process, as the system names processes.
uint32_t processId();

// Standard input and output carry bytes as they are: a value with a
// newline in it is printed with that newline, not with the CR LF of a
// Windows text stream, and read back the same way.
void useBinaryStreams();

// Whether standard output is a terminal, which can redraw in place.
bool outputIsTerminal();

// The width of the terminal that standard output is, in columns; 0 when it
// is none or will not say.
size_t terminalColumns();

// Lets the terminal take the escape sequences that redraw in place.
void prepareTerminal();

}  // namespace zelvik_tool::host
