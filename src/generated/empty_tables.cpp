// Dispatch tables of a build without translated routines: every dispatch takes the miss path.
#include "runtime/dispatch.h"

extern "C" {
const DispatchEntry kRomDispatchTable[1] = {};
const uint32_t kRomDispatchTableCount = 0;
const DispatchEntry kBiosDispatchTable[1] = {};
const uint32_t kBiosDispatchTableCount = 0;
}
