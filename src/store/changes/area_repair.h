// The repair of a damaged RecordArea: it cuts the area back to its whole
// records and holes, and drops the older records of a key that repeats,
// each a change through the journal, so that a repair that dies is completed
// or dropped by the next owner of the lock like any other change. It
// allocates, so it belongs in tools and tests, never on an export's path.
#pragma once

#include <string>

#include "store/changes/change_span.h"
#include "store/format/area_check.h"
#include "store/journal/journal.h"

namespace zelvik {

struct AreaRepair {
  AreaCheck found;           // the check made before the repair; the area now holds its whole records
  uint32_t zeroedBytes = 0;  // bytes of the old used area beyond the cut, now zero
  bool changed = false;      // whether any byte was written
  AreaWords after;           // the header words the repair left
};

// Cuts the area back to its whole records: the header words are set to what
// they and the holes among them cover, and the bytes from the new end of the
// used area up to the old one (within the region) are zeroed. Then the older
// records of each key that repeats go: in a packed area as one change that
// moves the kept records down, in a spaced one each becoming a hole. The
// journal must reach journalBytesUpTo(the used end). The index is left to be
// built afresh. A whole area, and a region too small for the header, are left
// as they are. Afterwards checkArea finds the area whole.
AreaRepair repairArea(RecordArea area, Journal journal, AreaCompanions kept = {});

std::string describeRepair(const AreaRepair& repair);

}  // namespace zelvik
