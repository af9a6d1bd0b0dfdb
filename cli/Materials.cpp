// flightleak materials: the materials a --material name finds, and where.
#include <CLI/CLI.hpp>

#include <iostream>

#include "base/MessageText.h"
#include "base/OutputFile.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/Subcommands.h"
#include "materials/Material.h"

namespace flightleak::cli {

namespace {

constexpr char kMaterialsDescription[] =
    "Lists the materials that --material NAME finds: NAME.toml in the folders below, searched "
    "in this order (a name in an earlier folder hides the same name in a later one). Put your "
    "own material files, made with `flightleak fit -o` or by hand, into the first folder.";

void AddMaterialsOptions(CLI::App& app, bool& names) {
  app.add_flag("--names", names,
               "print only the names that --material NAME takes, one a line (for scripts and "
               "the shell completion)");
}

}  // namespace

// Declares the same options as MaterialsMain, bound to a local flag, and parses nothing. The app
// and the flag end with this call, so `visit` must not keep a pointer to either.
void VisitMaterialsOptions(const OptionVisitor& visit) {
  CLI::App app{kMaterialsDescription, "flightleak materials"};
  bool names = false;
  AddMaterialsOptions(app, names);
  visit(app);
}

int MaterialsMain(int argc, char** argv) {
  CLI::App app{kMaterialsDescription, "flightleak materials"};
  UseHelpFormatter(app);
  bool namesOnly = false;
  AddMaterialsOptions(app, namesOnly);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailureStatus(app, e);
  }
  if (namesOnly) {
    // Scripts read this list, so the names go out as they are, without PrintableFileName and
    // without the folders and headings printed below.
    for (const MaterialEntry& entry : ListMaterials()) {
      std::cout << entry.name << '\n';
    }
    // flush() returns the stream, which tests false once a write has failed: a list cut short by a
    // full disk, say, ends with 3 instead of 0.
    return std::cout.flush() ? 0 : 3;
  }
  std::cout << "Folders searched, in order:\n";
  for (const std::filesystem::path& folder : MaterialSearchFolders()) {
    std::error_code error;
    // With an error_code argument, a folder that cannot be examined counts as missing; the
    // overload without one would throw and end the listing.
    const bool present = std::filesystem::is_directory(folder, error);
    std::cout << "  " << PrintableFileName(folder.string()) << (present ? "" : " (missing)")
              << '\n';
  }
  const std::vector<MaterialEntry> entries = ListMaterials();
  std::cout << "Materials:\n";
  if (entries.empty()) {
    std::cout << "  (none)\n";
  }
  for (const MaterialEntry& entry : entries) {
    std::cout << "  " << PrintableFileName(entry.name);
    // Caught per file: a material that fails with MaterialFileError shows the reason on its own
    // line, the others are still listed, and the exit status is not changed by it.
    try {
      const Material material = ReadMaterialFile(entry.file);
      std::cout << "  " << PrintableFileName(material.name);
      if (!material.source.empty()) {
        std::cout << " (" << PrintableFileName(material.source) << ")";
      }
    } catch (const MaterialFileError& error) {
      std::cout << "  unreadable: " << PrintableFileName(error.what());
    }
    std::cout << "\n    " << PrintableFileName(entry.file.string()) << '\n';
  }
  if (!StandardOutputWritten()) {
    std::cerr << "flightleak materials: could not write standard output\n";
    return 3;
  }
  return 0;
}

}  // namespace flightleak::cli
