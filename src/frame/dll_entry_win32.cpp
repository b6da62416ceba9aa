// The DLL entry point: process attach sets the library up; nothing else.
#include <windows.h>

#include "frame/attach.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) zelvik::attachProcess();
  // Detach releases nothing: handles the process never closed keep their
  // channels registered for the other processes.
  return TRUE;
}
