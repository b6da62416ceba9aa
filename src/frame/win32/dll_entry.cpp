// The DLL entry point: process attach sets the library up, process detach
// takes down what points into the library's code.
#include <windows.h>

#include "frame/attach.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) zelvik::attachProcess();
  if (reason == DLL_PROCESS_DETACH) zelvik::detachProcess();
  return TRUE;
}
