// What every method says about itself, and the one list of them.
//
// A method is an entry of Methods(): its traits (name, one line of help, its
// design orders, whether it follows a layer that flows back, the clearance
// models it solves) and its calculation of both cases. The checks, the
// verification, the refinement and every front end ask the traits; none of
// them names a method. A method's handle (CalculationOptions::method) is its
// name, so a new method is a folder of solver/ (its sources added to the
// library) and one line in the list (Method.cpp), nothing else.
//
// Thread safety: the list and its entries are immutable once built; Solve
// works only on its arguments (see Calculation.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "solver/Calculation.h"

namespace flightleak {

struct MethodTraits {
  std::string_view name;  // in every front end's options and output; a literal
  std::string_view help;  // one line, for --help
  int orderAlong = 1;     // design order of the error along the land
  int orderAcross = 2;    // and across the clearance
  // Follows a layer that flows back (back flow at the flight, net reverse
  // flow); a method that does not is warned about and checked only where the
  // flow is forward everywhere.
  bool backFlow = false;
  // Without a grid chosen (CalculationOptions::grid empty) it chooses its own
  // by error control; else it solves its default grid, GridSize{}.
  bool errorControlledGrid = false;
  // The window's own method, whose results files the window has always
  // written: they name no method. A results file of any other method names
  // the method that made it (see run/RunCommand.h).
  bool original = false;
  std::span<const ClearanceModel> models;
  // Solves any helix angle (CalculationInputs::helixAngle, 0 < angle <= 90);
  // false: only the default kHelixAngleDegrees, its grid made for it.
  bool anyHelixAngle = true;

  // CalculationOptions::method of this method.
  constexpr Method handle() const { return Method{name}; }
};

class CaseMethod {
 public:
  virtual ~CaseMethod() = default;
  virtual const MethodTraits& Traits() const = 0;
  // Both cases, as Calculate (Calculation.h) describes; options.method is
  // this method's.
  virtual CalculationResult Solve(const CalculationInputs& inputs,
                                  const CalculationOptions& options) const = 0;
};

// The cases of one calculation as a method solves them in turn: case 1
// (adiabatic flight), then case 2 on what case 1 left (its leakage flow, its
// state). Used only through SolveCases.
class CaseSolver {
 public:
  virtual ~CaseSolver() = default;
  // One case; a fault or a cancellation becomes its outcome, never an
  // exception. Adds its work to `work`.
  virtual CaseResult Solve(bool adiabatic, WorkCounters& work) = 0;
};

// The one sequence of the cases: case 1, then case 2 when case 1 completed
// (else case 2 is NotRun on `grid`), each given to options.afterCase as it is
// final.
CalculationResult SolveCases(CaseSolver& solver, const GridSize& grid,
                             const CalculationOptions& options);

// The cases of a result already calculated, given to options.afterCase as
// SolveCases would have: what a method that chooses between whole
// calculations returns.
CalculationResult ReportCases(CalculationResult result, const CalculationOptions& options);

// Every method, in the order front ends list them.
std::span<const CaseMethod* const> Methods();

// The entry of `method`; throws std::invalid_argument for a handle that names
// no entry.
const CaseMethod& MethodOf(Method method);
const MethodTraits& TraitsOf(Method method);

// The method's name (its traits' name; a literal, so the pointer stays).
const char* MethodName(Method method);
// The method of a name as MethodName gives it; nothing for any other text.
std::optional<Method> MethodFromName(std::string_view name);

// The names of all methods in the order of Methods(), each as `quote` + name
// + `quote`, joined by ", " and the last by `lastJoin` ({"'", " or "} gives
// "'standard' or 'accurate'").
std::string MethodNamesText(std::string_view quote, std::string_view lastJoin);

// The clearance models, in the order front ends list them, with their names
// ("circumferential", "helical") and one line of help each.
std::span<const ClearanceModel> ClearanceModelList();
const char* ModelName(ClearanceModel model);
const char* ModelHelp(ClearanceModel model);
// What the model's leakage flow (CaseResult::leakageFlow) is per cm of, in
// the words of every output: "axial length" (circumferential), "flight
// length" (helical).
const char* ModelLeakageLength(ClearanceModel model);
// The model of a name as ModelName gives it; nothing for any other text.
std::optional<ClearanceModel> ModelFromName(std::string_view name);
// As MethodNamesText, for the models.
std::string ModelNamesText(std::string_view quote, std::string_view lastJoin);

// Why `method` cannot calculate `inputs` with `model`: a model it does not
// solve (its traits' models), a helix angle it does not solve (its traits'
// anyHelixAngle). Nothing when it can; the message names the method and what
// it refuses.
std::optional<std::string> MethodModelProblem(Method method, ClearanceModel model,
                                              const CalculationInputs& inputs);

}  // namespace flightleak
