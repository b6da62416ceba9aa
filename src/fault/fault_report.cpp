#include "fault/fault_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "frame/intervention.h"

namespace zelvik::fault {
namespace {

constexpr const char* kCaption = "Exception";
constexpr char kReportWritten[] = "ZELVIK exception occured, check %s";  // %s: the log's file name
constexpr const char* kLogUnavailable = "ZELVIK unhandled exception";
// What line 4 names when the fault lies in a region that is no module image.
constexpr const char* kNoModule = "(no module)";

// The classic Windows path limit, terminator included.
constexpr size_t kPathBytes = 260;

// The log's path: the temporary directory and the log's file name. False
// when there is no temporary directory or the whole would not fit, which
// counts as a log that cannot be opened.
bool faultLogPath(const platform::FaultLogName& fileName, char (&path)[kPathBytes]) {
  const size_t directoryLength = temporaryDirectory(path, sizeof path);
  if (directoryLength == 0) return false;
  const size_t fileNameLength = std::strlen(fileName.text);
  if (directoryLength + fileNameLength >= sizeof path) return false;
  std::memcpy(path + directoryLength, fileName.text, fileNameLength + 1);
  return true;
}

// The box that sends the user to the log names its file, without the
// separator that the Windows name carries to join it to the directory.
struct BoxText {
  char text[sizeof kReportWritten + sizeof(platform::FaultLogName)];
};
BoxText reportWrittenText(const platform::FaultLogName& fileName) {
  const char* bareName = fileName.text;
  while (*bareName == '\\') ++bareName;
  BoxText box;
  std::snprintf(box.text, sizeof box.text, kReportWritten, bareName);
  return box;
}

// Lines 1 to 3, each flushed, so that a report cut short by a second fault
// still says when, where and what.
void writeHeading(std::FILE* log, const char* exportName, const CMyException& fault) {
  const platform::UtcTime now = platform::currentUtcTime();
  std::fprintf(log, "Systemtime: %02d.%02d.%d %02d:%02d:%02d.%3d\n", now.day, now.month, now.year, now.hour,
               now.minute, now.second, now.milliseconds);
  std::fflush(log);
  std::fprintf(log, "EXCEPTION in function %s, code %08" PRIx32 "\n", exportName, fault.code);
  std::fflush(log);
  std::fprintf(log, "Can continue: %d\n", fault.records.flags == 0 ? 1 : 0);
  std::fflush(log);
}

// Lines 4 to 7: the module, when the platform knows the region of the
// faulting instruction, the address and the exception's parameters.
void writePlace(std::FILE* log, const platform::FaultRecord& fault) {
  uintptr_t allocationBase = 0;
  char moduleFile[kPathBytes];
  if (platform::describeAddress(fault.address, &allocationBase, moduleFile, sizeof moduleFile)) {
    std::fprintf(log, "Module: %s (%08" PRIxPTR ")\n", moduleFile[0] != '\0' ? moduleFile : kNoModule,
                 allocationBase);
  }
  std::fprintf(log, "Address: %08" PRIxPTR "\n", fault.address);
  for (uint32_t i = 0; i < fault.parameterCount; ++i) {
    std::fprintf(log, "Param[%d]: %08" PRIxPTR "\n", static_cast<int>(i), fault.parameters[i]);
  }
  std::fprintf(log, "\n");
}

// Lines 8 to 17.
void writeRegisters(std::FILE* log, const platform::FaultRecord& fault) {
  for (int i = 0; i < fault.registerCount; ++i) {
    const platform::FaultRegister& reg = fault.registers[i];
    std::fprintf(log, "%s: %0*" PRIx64 "\n", reg.name, fault.registerHexDigits, reg.value);
  }
  std::fprintf(log, "\n");
}

// Lines 18 to 23, flushed.
void writeSystem(std::FILE* log) {
  const platform::SystemDescription system = platform::describeSystem();
  std::fprintf(log, "System info:\n");
  std::fprintf(log, "Processor Architecture: %d\n", static_cast<int>(system.processorArchitecture));
  std::fprintf(log, "\t\t Type: %d\n", static_cast<int>(system.processorType));
  std::fprintf(log, "\t\t Level: %d\n", static_cast<int>(system.processorLevel));
  std::fprintf(log, "\t\t Revision: %d\n", static_cast<int>(system.processorRevision));
  std::fprintf(log, "OS: %d.%d.%d %s\n", static_cast<int>(system.osMajor), static_cast<int>(system.osMinor),
               static_cast<int>(system.osBuild), system.servicePack);
  std::fflush(log);
}

void writeReport(std::FILE* out, const char* exportName, const CMyException& fault) {
  writeHeading(out, exportName, fault);
  writePlace(out, fault.records);
  writeRegisters(out, fault.records);
  writeSystem(out);
}

// Appends the report to the log; false when the log cannot be had, and the
// report then goes where the platform sends it instead (standard error on
// POSIX), after a line that says why. The threads of one process take turns,
// so that their reports stay whole and none is written over (the runtime's
// append mode on Windows seeks to the end before each write, which two open
// files of one log would race for). Nothing here can fault: it reads only
// the copies the guard made.
bool appendReport(const char* exportName, const CMyException& fault, const platform::FaultLogName& fileName) {
  static std::mutex oneWriterAtATime;
  const std::lock_guard<std::mutex> turn(oneWriterAtATime);
  char path[kPathBytes];
  const bool placed = faultLogPath(fileName, path);
  platform::OsError reason = 0;
  std::FILE* log = placed ? platform::openFaultLog(path, &reason) : nullptr;
  if (log != nullptr) {
    writeReport(log, exportName, fault);
    std::fclose(log);
    return true;
  }
  if (std::FILE* instead = platform::faultReportFallback()) {
    if (placed) {
      std::fprintf(instead, "zelvik: cannot append to the fault log %s: %s; the report follows\n", path,
                   platform::describeOsError(reason).text);
    } else {
      std::fprintf(instead,
                   "zelvik: the fault log has no path (no temporary directory, or one too long); the report follows\n");
    }
    writeReport(instead, exportName, fault);
  }
  return false;
}

}  // namespace

void writeFaultReport(const char* exportName, const CMyException& fault) {
  // The box comes after the log is closed and the turn given up: it waits for
  // the user, and other threads' reports need not wait with it.
  const platform::FaultLogName fileName = platform::faultLogFileName();
  if (appendReport(exportName, fault, fileName)) {
    showErrorBox(reportWrittenText(fileName).text, kCaption);
  } else {
    showErrorBox(kLogUnavailable, kCaption);
  }
}

}  // namespace zelvik::fault
