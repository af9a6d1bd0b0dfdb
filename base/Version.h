// The program's version, as the command line and machine-readable outputs
// show it.
#pragma once

namespace flightleak {

const char* ProgramVersion();

}  // namespace flightleak
