// The reader of the run's JSON (ResultJson.h writes it): the one place that
// knows its keys, for `flightleak plot`, the figures and the results window.
// It reads schema 2 (snake_case) and schema 1 (camelCase keys, the case as a
// text, no outcome names, no inputs), the program's units or any a
// --units JSON names in its cases' "units" objects.
//
// What it accepts is bounded, so that a file that is no run of this program
// cannot make its readers take unbounded time or memory: a run has two
// cases, each with at most kMaxJsonWarnings warnings of at most
// kMaxJsonMessageBytes each.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "solver/Calculation.h"

namespace flightleak {

inline constexpr std::size_t kMaxJsonCases = 2;
inline constexpr std::size_t kMaxJsonWarnings = 200;
inline constexpr std::size_t kMaxJsonMessageBytes = 2000;

// The text is not the JSON of a run, or breaks the bounds above; the message
// says where.
class RunJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One input as the JSON gives it: the number used and its unit, or the text
// that was not a number.
struct RunJsonInput {
  std::string key;  // kInputNames[k].key
  std::optional<double> value;
  std::string unit;
  std::string text;  // when the value is null
  friend bool operator==(const RunJsonInput&, const RunJsonInput&) = default;
};

// The units a case's numbers are in, as the JSON names them ("kgf/cm2",
// "degC"); the program's where it names none.
struct RunJsonUnits {
  std::string leakageFlow = "cm3/s per cm";
  std::string length = "cm";
  std::string pressure = "kgf/cm2";
  std::string temperature = "degC";
  std::string velocity = "cm/s";
  std::string shearRate = "1/s";
  std::string viscosity = "gf.s/cm2";
  friend bool operator==(const RunJsonUnits&, const RunJsonUnits&) = default;
};

// One case. Tables are [node][station], node 1 at the flight.
struct RunJsonCase {
  int number = 1;       // 1 adiabatic flight, 2 isothermal flight
  std::string outcome;  // an outcome name of base/Outcome.h; empty in schema 1
  std::string detail;
  bool converged = false;  // its tables are there and checked
  std::optional<double> leakageFlow;
  int marches = -1;  // -1 when not given
  RunJsonUnits units;
  std::vector<double> x;
  std::vector<double> pressure;
  std::vector<double> mixingCup;
  std::vector<std::vector<double>> temperature;
  std::vector<std::vector<double>> velocity;
  std::vector<std::vector<double>> shearRate;
  std::vector<std::vector<double>> viscosity;  // empty when not given
  // The helical model's velocity along the flight (w); empty when not given
  // (the circumferential model's JSON has none).
  std::vector<std::vector<double>> alongVelocity;
  // Beside the leakage flow: per cm of flight length, over one turn of one
  // flight, and the flow along the flight; none where the JSON gives none.
  std::optional<double> leakageFlowPerFlightLength;
  std::optional<double> leakageFlowPerTurn;
  std::optional<double> alongFlightFlow;
  // The summary the method took on its own grid (the tables may be a
  // sample of it), in `units`; none where the JSON gives none.
  std::optional<double> exitMixingCupTemp;
  std::optional<double> maxTemp;
  std::optional<double> maxTempX;  // along the land from its entry
  std::optional<double> maxTempY;  // across the clearance from the flight
  std::optional<GridSize> grid;    // the grid the case was solved on
  // The checks' warnings (stations and nodes 1-based, 0: no place); none
  // when the JSON carries no "warnings" (a run without its checks).
  std::optional<std::vector<CaseWarning>> warnings;
  friend bool operator==(const RunJsonCase&, const RunJsonCase&) = default;
};

struct RunJson {
  int schemaVersion = 1;  // 1 when the JSON names none
  std::string method;     // empty when not given
  std::string model;      // the clearance model; empty when not given (circumferential)
  std::string outcome;
  std::string detail;
  std::string unitSystem;            // empty: the program's units
  std::vector<RunJsonInput> inputs;  // those the JSON holds, in kInputNames order
  std::vector<RunJsonCase> cases;    // in the JSON's order
  friend bool operator==(const RunJson&, const RunJson&) = default;
};

// Reads the JSON of a run. Throws RunJsonError; for text that is not JSON at
// all, the message says where it breaks, and for a study's JSON lines (one
// JSON object per point), that it is one.
RunJson ReadRunJson(std::string_view text);
RunJson ReadParsedRunJson(const nlohmann::json& json);

// The clearance of the run's inputs in `lengthUnit` (cm, mm, m or in), when
// the JSON gives it and both units are known.
std::optional<double> RunJsonClearance(const RunJson& run, const std::string& lengthUnit);

}  // namespace flightleak
