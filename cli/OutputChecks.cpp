/*
 * Compares and checks the paths of a command's files before the command writes them. Both checks
 * expand the figures' folder into one path per figure name, so a figure is treated like any other
 * output. The first problem found is returned as text, and no value means none was found.
 */
#include "cli/OutputChecks.h"

#include <sys/stat.h>

#include <filesystem>

namespace flightleak::cli {

namespace {

// Every figure's path in the folder.
std::vector<NamedOutput> FigureOutputs(const CommandFiles& files) {
  std::vector<NamedOutput> figures;
  // Without this return an empty folder would turn "pressure.pdf" into a path in the current
  // folder.
  if (files.figuresFolder.empty()) {
    return figures;
  }
  for (const std::string& name : files.figureNames) {
    figures.push_back({files.figuresOption + " (" + name + ")",
                       (std::filesystem::path(files.figuresFolder) / name).string()});
  }
  return figures;
}

}  // namespace

std::optional<std::string> CommandFilesClash(const CommandFiles& files) {
  std::vector<NamedOutput> outputs = files.comparedOnly;
  outputs.insert(outputs.end(), files.outputs.begin(), files.outputs.end());
  const std::vector<NamedOutput> figures = FigureOutputs(files);
  outputs.insert(outputs.end(), figures.begin(), figures.end());
  // Outputs are compared among themselves first, so a clash between two of them is reported before
  // one with an input.
  if (std::optional<std::string> clash = OutputClash(outputs)) {
    return clash;
  }
  return InputClash(files.inputs, outputs);
}

std::optional<std::string> CommandFilesProblem(const CommandFiles& files) {
  for (const NamedOutput& output : files.outputs) {
    if (output.path == "-") {
      continue;
    }
    if (std::optional<std::string> problem = OutputPathProblem(output.path)) {
      return output.option + ": " + *problem;
    }
  }
  if (files.figuresFolder.empty()) {
    return std::nullopt;
  }
  struct stat info {};
  // A folder that does not exist yet passes, since stat fails on it.
  if (::stat(files.figuresFolder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    return files.figuresOption + ": " + files.figuresFolder + " is not a folder (it is " +
           FileKindText(info.st_mode) + ")";
  }
  for (const NamedOutput& figure : FigureOutputs(files)) {
    if (std::optional<std::string> problem = OutputPathProblem(figure.path)) {
      return files.figuresOption + ": " + *problem;
    }
  }
  return std::nullopt;
}

}  // namespace flightleak::cli
