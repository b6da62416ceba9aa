// The Windows side of the platform seam, over the Win32 API.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "frame/error_words.h"
#include "frame/platform.h"

namespace zelvik::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are WCHARs on Windows");

// One copy for every process that loads this DLL file: the section carries
// the shared, read and write attributes, and starts zero in the image.
__attribute__((section(".shared"), shared)) uint8_t sharedSection[kSharedSectionBytes] = {};

uint8_t* processSharedSection() { return sharedSection; }

namespace {

// Hands the reason of the call just made to a caller that asked for it. Read
// at once: any later call may change the thread's last error.
void passOnLastError(bool failed, OsError* error) {
  if (error != nullptr) *error = failed ? GetLastError() : 0;
}

}  // namespace

OsErrorText describeOsError(OsError error) {
  OsErrorText words = {};
  // The width mask joins the lines of a message that the system broke for
  // display.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, error, 0, words.text, sizeof words.text, nullptr);
  if (length == 0) std::snprintf(words.text, sizeof words.text, "error %lu", static_cast<unsigned long>(error));
  fitAfterColon(words.text);
  return words;
}

// A mapping backed by the paging file is charged whole against the system's
// commit limit when it is created, and its pages are made on first touch: a
// write can never fail for want of memory, so both backings are one.
OsHandle openMapping(const char* name, uint32_t bytes, OsError* error, Backing) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name);
  passOnLastError(mapping == nullptr, error);
  return mapping;
}

bool reserveMapping(OsHandle, uint32_t) { return true; }

MappedView mapView(OsHandle mapping, OsError* error) {
  MappedView view;
  void* data = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  passOnLastError(data == nullptr, error);
  if (data == nullptr) return view;
  // A pagefile-backed view is one committed read-write region, so the region
  // that VirtualQuery reports is the whole object.
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(data, &region, sizeof region) == 0) {
    passOnLastError(true, error);
    UnmapViewOfFile(data);
    return view;
  }
  view.data = static_cast<uint8_t*>(data);
  view.size = static_cast<uint32_t>(region.RegionSize);
  return view;
}

void unmapView(MappedView view) {
  if (view.data != nullptr) UnmapViewOfFile(view.data);
}

void closeMapping(OsHandle mapping) {
  if (mapping != nullptr) CloseHandle(mapping);
}

// A mapping exists exactly while some process has a handle on it, so one
// that can be opened is held. Windows names no holders.
MappingInspection inspectMapping(const char* name, OsError* error) {
  MappingInspection found;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  const DWORD reason = mapping == nullptr ? GetLastError() : 0;
  if (mapping != nullptr) {
    CloseHandle(mapping);
    found.state = MappingState::held;
  } else if (reason == ERROR_FILE_NOT_FOUND) {
    found.state = MappingState::absent;
  }
  if (error != nullptr) *error = found.state == MappingState::unknown ? reason : 0;
  return found;
}

// The session's named objects have no listing that a program may read.
bool listMappings(void (*)(const char*, void*), void*) { return false; }

OsHandle openMutex(const char* name, OsError* error) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  passOnLastError(mutex == nullptr, error);
  return mutex;
}

OsHandle openMutexWithoutWaiting(const char* name, OsError* error) { return openMutex(name, error); }

// An abandoned mutex (WAIT_ABANDONED) is owned by the waiter all the same;
// a handle that is no mutex, or none, makes the wait fail (WAIT_FAILED).
LockOutcome lockMutex(OsHandle mutex) {
  if (mutex == nullptr) return LockOutcome::failed;
  switch (WaitForSingleObject(mutex, INFINITE)) {
    case WAIT_OBJECT_0: return LockOutcome::acquired;
    case WAIT_ABANDONED: return LockOutcome::ownerDied;
    default: return LockOutcome::failed;
  }
}

void unlockMutex(OsHandle mutex) { ReleaseMutex(mutex); }

void closeMutex(OsHandle mutex) {
  if (mutex != nullptr) CloseHandle(mutex);
}

namespace {

// What ntdll's NtQueryMutant tells of a mutex without waiting for it.
struct MutantBasicInformation {
  LONG currentCount;  // 1 when free, 0 or less while a thread owns it
  BOOLEAN ownedByCaller;
  BOOLEAN abandonedState;
};
using QueryMutant = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
constexpr DWORD kMutantQueryState = 0x0001;

QueryMutant queryMutant() {
  // Through void*, as for any export found by name: FARPROC has no arguments.
  static const auto query = reinterpret_cast<QueryMutant>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryMutant")));
  return query;
}

}  // namespace

// The mutex's state as the system reports it, without taking it: a try
// (a wait of no time) would be granted an abandoned mutex and so swallow the
// one report that its owner died, which the next owner needs to complete the
// change that owner left. Windows names no owner.
LockHolding probeMutex(const char* name) {
  LockHolding holding;
  HANDLE mutex = OpenMutexA(kMutantQueryState, FALSE, name);
  if (mutex == nullptr) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) holding.state = LockState::free;
    return holding;
  }
  MutantBasicInformation state = {};
  const QueryMutant query = queryMutant();
  if (query != nullptr && query(mutex, 0, &state, sizeof state, nullptr) >= 0) {
    holding.state = state.currentCount > 0 ? LockState::free : LockState::held;
  }
  CloseHandle(mutex);
  return holding;
}

// Windows opens and closes named objects under no lock of the library's.
LockHolding probeCreationLock(ObjectType, const char*) { return {LockState::free}; }
LockHolding probeSectionCreationLock(const char*) { return {LockState::free}; }

uint32_t tickCount() { return GetTickCount(); }

// The system clock counts 100-nanosecond units since 1601-01-01 00:00:00
// UTC. The division rounds down, so that even a clock set before 1970 gives
// the second that has begun, as the POSIX side does.
int64_t unixSeconds() {
  constexpr int64_t kUnitsPerSecond = 10'000'000;
  constexpr int64_t kUnitsFrom1601To1970 = 116'444'736'000'000'000;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const int64_t units =
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
      kUnitsFrom1601To1970;
  const int64_t seconds = units / kUnitsPerSecond;
  return units % kUnitsPerSecond < 0 ? seconds - 1 : seconds;
}

UtcTime currentUtcTime() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  UtcTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.milliseconds = now.wMilliseconds;
  return time;
}

NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes) {
  NarrowResult result;
  result.bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, reinterpret_cast<const wchar_t*>(text), units, out, outBytes,
                                     nullptr, nullptr);
  if (result.bytes == 0) result.bufferTooSmall = GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  return result;
}

int widenFromSystemCodePage(const char* text, char16_t* out, int outUnits) {
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out), outUnits);
  if (units == 0 && outUnits > 0) out[0] = 0;
  return units;
}

int wideLength(const char16_t* text) { return lstrlenW(reinterpret_cast<const wchar_t*>(text)); }

size_t temporaryDirectory(char* out, size_t outBytes) {
  const DWORD length = GetTempPathA(static_cast<DWORD>(outBytes), out);
  return (length == 0 || length >= outBytes) ? 0 : length;
}

FaultLogName faultLogFileName() { return {"\\zelvik.elog"}; }

std::FILE* openFaultLog(const char* path, OsError* error) {
  std::FILE* log = std::fopen(path, "a");
  if (error != nullptr) *error = log == nullptr ? GetLastError() : 0;
  return log;
}

std::FILE* faultReportFallback() { return nullptr; }

bool describeAddress(uintptr_t address, uintptr_t* allocationBase, char* moduleFile, size_t moduleFileBytes) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) return false;
  // A free region has no allocation, and its null base would name the
  // program's own file.
  if (region.State == MEM_FREE) return false;
  *allocationBase = reinterpret_cast<uintptr_t>(region.AllocationBase);
  moduleFile[0] = '\0';
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), moduleFile,
                                          static_cast<DWORD>(moduleFileBytes));
  if (length == 0 || length >= moduleFileBytes) moduleFile[0] = '\0';
  return true;
}

SystemDescription describeSystem() {
  SystemDescription description;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  description.processorArchitecture = info.wProcessorArchitecture;
  description.processorType = info.dwProcessorType;
  description.processorLevel = info.wProcessorLevel;
  description.processorRevision = info.wProcessorRevision;
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&version);
#pragma GCC diagnostic pop
  description.osMajor = version.dwMajorVersion;
  description.osMinor = version.dwMinorVersion;
  description.osBuild = version.dwBuildNumber;
  if (WideCharToMultiByte(CP_ACP, 0, version.szCSDVersion, -1, description.servicePack,
                          sizeof description.servicePack, nullptr, nullptr) == 0) {
    description.servicePack[0] = '\0';
  }
  return description;
}

void showErrorBox(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_ICONERROR | MB_OK);
}

}  // namespace zelvik::platform
