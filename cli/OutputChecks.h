// The files a command writes and reads, checked alike by every command that
// writes more than one file (the single run, the screw) before it calculates
// anything: no two outputs name one file, no output replaces a file the
// command reads, and each output can be written where it is asked for, the
// figures' folder and every figure in it included.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/OutputFile.h"

namespace flightleak::cli {

struct CommandFiles {
  // Outputs compared with the others only: a file that tells itself why it
  // cannot be opened when the command writes it (the single run's -o).
  std::vector<NamedOutput> comparedOnly;
  // Outputs compared and checked (see OutputPathProblem); "-" is standard
  // output.
  std::vector<NamedOutput> outputs;
  // The figures' folder (empty: no figures), the option that names it and
  // every file name a figure may take in it.
  std::string figuresFolder;
  std::string figuresOption = "--plots";
  std::vector<std::string> figureNames;
  // The files the command reads (--inputs, --material).
  std::vector<NamedOutput> inputs;
};

// The message for two outputs that name one file, a figure among them
// ("--json and --plots (pressure.pdf) name the same file ..."), or for an
// output that names a file the command reads: a usage error. Nothing when
// every output has a file of its own.
std::optional<std::string> CommandFilesClash(const CommandFiles& files);

// Why an output cannot be written where it is asked for: a path that
// OutputPathProblem refuses (a pipe, a folder, a name too long), or a
// figures' folder that exists and is not a folder ("--plots: out.png is not
// a folder (it is a regular file)"). Nothing when every output can be tried.
std::optional<std::string> CommandFilesProblem(const CommandFiles& files);

}  // namespace flightleak::cli
