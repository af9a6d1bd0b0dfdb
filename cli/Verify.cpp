// flightleak verify: a method against solutions known independently.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <optional>
#include <span>
#include <string>

#include "base/InputReading.h"
#include "base/OutputFile.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/Subcommands.h"
#include "solver/Method.h"
#include "trust/Verify.h"

namespace flightleak::cli {

namespace {

// Declares the options of `flightleak verify` in `app`, bound to `method`
// and `model`.
void AddVerifyOptions(CLI::App& app, std::string& method, std::string& model) {
  std::vector<std::string> names;
  std::string choices;
  // Help text and accepted names both come from this one list, so they cannot drift apart.
  const std::span<const CaseMethod* const> all = Methods();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const MethodTraits& t = all[k]->Traits();
    names.emplace_back(t.name);
    // The separator goes before each name but the first: two names read "A or B", three read "A, B
    // or C".
    if (k > 0) {
      choices += k + 1 == all.size() ? " or " : ", ";
    }
    choices += t.name;
  }
  SetChoices(app.add_option("--method", method, "the method to check: " + choices), names)
      ->default_str(MethodName(kDefaultMethod));
  std::vector<std::string> models;
  for (const ClearanceModel m : ClearanceModelList()) {
    models.emplace_back(ModelName(m));
  }
  SetChoices(app.add_option("--model", model,
                            "the clearance model whose solutions to check: circumferential (the "
                            "closed forms and its manufactured solutions) or helical (its "
                            "manufactured solutions, with the flow along the flight too)"),
             models)
      ->default_str(ModelName(ClearanceModel::Circumferential));
}

}  // namespace

void VisitVerifyOptions(const OptionVisitor& visit) {
  // The options hold references to these strings, so both must outlive the call to visit.
  std::string method, model;
  CLI::App app{"flightleak verify", "flightleak verify"};
  AddVerifyOptions(app, method, model);
  visit(app);
}

int VerifyMain(int argc, char** argv) {
  CLI::App app{
      "Checks a method against solutions known independently: the leakage flow of a Newtonian "
      "melt from forward flow to back flow at the flight and net reverse flow, the "
      "viscous-heating limits of a long land with constant viscosity, and manufactured "
      "solutions of a shear-thinning, temperature-dependent melt refined along the land and "
      "across the clearance, whose observed orders must match the method's design orders and "
      "whose refined values must match the exact ones. Prints one row per check (expected, "
      "obtained, difference, threshold, pass, FAIL, or LIMIT for a failure the method does not "
      "claim to avoid: back flow for the standard method); exits 0 when no check fails but "
      "LIMIT rows, 1 otherwise. Takes a few seconds for the accurate method (the default), about "
      "half a minute for the standard one.",
      "flightleak verify"};
  UseHelpFormatter(app);
  // The defaults are set here because an option left out does not touch its string; default_str in
  // AddVerifyOptions only changes what the help shows.
  std::string methodName(MethodName(kDefaultMethod));
  std::string modelName = ModelName(ClearanceModel::Circumferential);
  AddVerifyOptions(app, methodName, modelName);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help arrives here too, since CLI11 reports it as a ParseError; the status returned tells
    // it from a usage error.
    return ParseFailureStatus(app, e);
  }
  const Method method = MethodFromName(methodName).value_or(kDefaultMethod);
  const ClearanceModel model = ModelFromName(modelName).value_or(ClearanceModel::Circumferential);
  // A method and model that do not go together are refused before any check runs, judged at the
  // default inputs. The status is 1, the same as for a failed check, so only the message on
  // standard error tells them apart.
  if (const std::optional<std::string> problem =
          MethodModelProblem(method, model, DefaultCalculationInputs())) {
    std::cerr << "flightleak verify: " << *problem << "\n";
    return 1;
  }
  // Declared outside the try block because the table and the exit status below both need it.
  // Exceptions other than std::invalid_argument pass on to the caller.
  std::vector<VerifyRow> rows;
  try {
    rows = RunVerification(method, model);
  } catch (const std::invalid_argument& e) {
    std::cerr << "flightleak verify: " << e.what() << "\n";
    return 1;
  }
  std::cout << VerifyTable(rows, method);
  // Tested before the verdict: when the table could not be written the status is 3, whether or not
  // a check failed.
  if (!StandardOutputWritten()) {
    std::cerr << "flightleak verify: could not write standard output\n";
    return 3;
  }
  // The number of failures is folded into 0 or 1, since an exit status keeps only its low eight
  // bits and a count of 256 would read as success.
  return FailedCount(rows) == 0 ? 0 : 1;
}

}  // namespace flightleak::cli
