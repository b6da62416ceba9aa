#include "frame/errors.h"

namespace zelvik {

LastError processLastError;

}  // namespace zelvik
