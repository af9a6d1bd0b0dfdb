/*
 * Copies the command line into a new list before the option parser sees it, splitting the trailing
 * "=" off a long option and adding an empty argument after it.
 */
#include "cli/Arguments.h"

namespace flightleak::cli {

std::vector<std::string> ExpandEmptyAssignments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(argc) + 1);
  bool optionsEnded = false;
  for (int k = 0; k < argc; ++k) {
    const std::string argument = argv[k];
    if (k == 0 || optionsEnded) {
      out.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      out.push_back(argument);
      continue;
    }
    const bool longOption = argument.size() > 3 && argument.compare(0, 2, "--") == 0;
    // The only "=" must be the last character: "--a=" splits, while "--a=b=" already has a value
    // and stays whole.
    if (longOption && argument.back() == '=' && argument.find('=') == argument.size() - 1) {
      out.push_back(argument.substr(0, argument.size() - 1));
      out.emplace_back();
      continue;
    }
    out.push_back(argument);
  }
  return out;
}

}  // namespace flightleak::cli
