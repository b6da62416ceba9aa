// The fault report: one entry appended to the fault log "zelvik.elog" in the
// temporary directory, and a message box that tells the user about it.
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
// shows "ZELVIK exception occured, check zelvik.elog"; when the log cannot be
// opened (no temporary directory, a path longer than 259 bytes, no right to
// write) it writes nothing and shows "ZELVIK unhandled exception". Returns
// when the box has been dismissed. Takes no lock and writes no last error;
// processes that share a temporary directory append to the same file.
void writeFaultReport(const char* exportName, const CMyException& fault);

}  // namespace zelvik::fault
