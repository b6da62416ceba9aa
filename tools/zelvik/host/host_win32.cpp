/*
 * Implements the host services with the Windows API. The default library is found from the
 * program's own path and goes through loadLibrary, which comes back to openModule and findExport
 * here. The console functions test that there is a console, so redirected output gives a width of
 * 0 and no mode change.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "host/host.h"

namespace zelvik_tool::host {
namespace {

std::string lastErrorText() {
  // Fetched before any other call can overwrite it.
  const DWORD code = GetLastError();
  char text[256] = {};
  // System messages can hold placeholders such as %1; as no values are passed for them, they must
  // be left alone.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
  std::string message(text, length);
  // System texts end in a line break, which would split the sentence they are put in.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "Windows error " + std::to_string(code) : message;
}

// "C:\tools\zelvik.exe" gives "C:\tools"; a path without a separator gives ".", the current
// directory.
std::string programDirectory() {
  char self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

void* openModule(const std::string& path, std::string& problem) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) problem = lastErrorText();
  return reinterpret_cast<void*>(module);
}

void* findExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// The zelvik.dll beside zelvik.exe, by full path, so that no other copy on
// the search path is picked up by accident.
LoadedLibrary defaultLibrary() { return loadLibrary(programDirectory() + "\\zelvik.dll"); }

const char* defaultLibraryHelp() {
  return "The tool loads the zelvik.dll beside zelvik.exe, or the one given with\n"
         "--dll PATH. The registry of open channels belongs to one DLL file: only\n"
         "processes that loaded the same zelvik.dll see each other's channels in\n"
         "`zelvik channels`. The other commands find a channel by its name, whichever\n"
         "zelvik.dll opened it.";
}

uint32_t processId() { return GetCurrentProcessId(); }

// Belongs before the first read or write. Text mode would also take a Ctrl-Z byte in the input for
// its end.
void useBinaryStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool outputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

size_t terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!outputIsTerminal() || !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) return 0;
  // Both edges belong to the window, hence the 1: Left 0 and Right 119 make 120 columns. The
  // window is measured because the buffer behind it can be wider.
  return static_cast<size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
}

void prepareTerminal() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Adds the flag to the current mode, so the other console settings stay.
  if (GetConsoleMode(output, &mode)) SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace zelvik_tool::host
