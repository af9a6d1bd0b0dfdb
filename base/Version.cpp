/*
 * Returns the version text that the build supplies as the macro FLIGHTLEAK_VERSION.
 */
#include "base/Version.h"

namespace flightleak {

const char* ProgramVersion() {
  return FLIGHTLEAK_VERSION;
}

}  // namespace flightleak
