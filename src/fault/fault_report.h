// The fault report: one entry appended to the fault log in the temporary
// directory ("zelvik.elog" on Windows, "zelvik.<uid>.elog" on POSIX), and a
// message box that tells the user about it.
#pragma once

#include <cstdint>

#include "frame/platform.h"

namespace zelvik::fault {

// A caught fault: its exception code and copies of the records that the
// platform made at the fault. The report is written after the jump back to
// the guard, when the fault's own records are gone, so it is written from
// these copies.
struct CMyException {
  uint32_t code;
  platform::FaultRecord records;
};

// Appends one report on `fault` under the name of the guarded export, then
// shows "ZELVIK exception occured, check <the log's file name>"; when the log
// cannot be had (no temporary directory, a path longer than 259 bytes, no
// right to write, a file that is not the user's own) it shows "ZELVIK
// unhandled exception", and the report goes to standard error on POSIX and
// nowhere on Windows. Returns when the box has been dismissed. Takes no lock
// and writes no last error; the processes of one user that share a temporary
// directory append to the same file.
void writeFaultReport(const char* exportName, const CMyException& fault);

}  // namespace zelvik::fault
