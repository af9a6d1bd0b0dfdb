// Argument preparation shared by the single run and the subcommands.
#pragma once

#include <string>
#include <vector>

namespace flightleak::cli {

// The arguments as the option parser should see them: a long option written
// with "=" and nothing after it ("--clearance=") becomes the option followed
// by an explicit empty value, so that it never takes the next argument as its
// value. Everything after a "--" stays as it is. argv[0] is kept.
std::vector<std::string> ExpandEmptyAssignments(int argc, const char* const* argv);

}  // namespace flightleak::cli
