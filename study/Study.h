// Studies: the calculation over the Cartesian product of values given per
// input, on several worker threads, with the results as rows of a table.
//
// Indexing: inputs are numbered 0..15 in the order of kInputFields (barrel
// diameter first, A12 last); points are numbered from 0 in the product, the
// last input varying fastest. A shard K/N holds the points whose index i has
// i mod N = K - 1; its ordinals 0, 1, ... are its points in increasing order.
//
// Units are the program's: cm, rpm, kgf/cm2, degC, g/cm3, cal/(g.degC),
// cal/(cm.s.degC), degrees; flows in cm3/s per cm (the leakage flow per cm of
// axial length for the circumferential model, of flight length for the
// helical one), shear rates in 1/s.
//
// Thread safety: the functions are reentrant; RunStudy starts its own worker
// threads and calls the point callback from the calling thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/InputReading.h"
#include "materials/Units.h"
#include "solver/Calculation.h"

namespace flightleak {

// A study that cannot be built or resumed as asked: a bad value, an empty
// range, a zero count, an unknown option. The message names the option and
// the text.
class StudyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Reading values -------------------------------------------------------

// One value of input `field` read from a text, or why it cannot be.
struct ValueReading {
  std::optional<double> value;
  std::string error;  // when there is no value: what is wrong with the text
};

// Every value of a study is read through this function: the single run's
// number rule with the full stop as decimal point, or else with the decimal
// separator of the user's settings (DecimalSeparatorFromEnvironment),
// followed by an optional unit ("0.2 mm", "480 degF", "30 bar"). The value is
// in the program's unit; a plain number is taken as it is.
ValueReading ReadStudyValue(int field, std::string_view text);

// N evenly spaced values from a to b, both included: value i is
// a + i (b - a) / (n - 1), the last one exactly b. n >= 1; n = 1 needs a == b.
std::vector<double> EvenlySpaced(double a, double b, std::int64_t n);

// The values of one input from the texts given for it: each text is a value
// or a range "A:B:N"; A and B each carry their own unit or none
// ("0.1mm:0.4mm:4", "0.1:0.4 mm:4" is 0.1 cm to 0.04 cm). Throws StudyError for no text, a bad
// value, an empty part of a range, a count that is not a whole number >= 1;
// its message names the input and the text as "--clearance '0.1:x:4'", or
// with InputNaming::Keyword as "clearance='0.1:x:4'".
std::vector<double> ReadStudyValues(int field, const std::vector<std::string>& texts,
                                    InputNaming naming = InputNaming::Option);

// ---- The study ------------------------------------------------------------

// The shard K/N of a study: 1 <= index <= count.
struct Shard {
  std::uint64_t index = 1;
  std::uint64_t count = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// "K/N"; throws StudyError.
Shard ReadShard(std::string_view text);

// What a study is: values per input, the calculation options, the shard.
struct StudyPlan {
  // values[field]: the values of that input; an empty list keeps the
  // default value.
  std::array<std::vector<double>, kInputCount> values;
  SearchBounds bounds;
  int maxMarches = kFlowIterationLimit;  // kMinMarchLimit..kMaxMarchLimit
  Shard shard;
  // The checks after each point: the degradation limit, degC, and the window
  // where the viscosity coefficients hold (from a material file).
  std::optional<double> maxMeltTemp;
  std::optional<ViscosityWindow> viscosityWindow;
  // The refinement estimate of the leakage flow of every case (costly).
  bool refine = false;
  // The units of the rows (the calculation is always in the program's).
  UnitSystem units = UnitSystem::Report;
  // The methods each point is calculated with, in this order (the method
  // varies fastest of all, so the methods of one set of inputs are adjacent
  // points); empty: the default method (kDefaultMethod) alone.
  std::vector<Method> methods;
  // The clearance models each point is calculated with, in this order (next
  // fastest after the method); empty: the circumferential model alone.
  std::vector<ClearanceModel> models;
};

// The methods in force: the given ones or the default method.
std::vector<Method> StudyMethods(const StudyPlan& plan);
// Whether the rows name their method: any but the window's own method alone
// (MethodTraits::original), as a results file names it.
bool StudyNamesMethods(const StudyPlan& plan);

// The models in force: the given ones or the circumferential model.
std::vector<ClearanceModel> StudyModels(const StudyPlan& plan);
// Whether the rows name their model: any but the circumferential model alone,
// as a results file names it.
bool StudyNamesModels(const StudyPlan& plan);
// Why a method of the plan cannot calculate one of its models, or one of its
// helix angles (MethodModelProblem); nothing when every point can be.
std::optional<std::string> StudyModelProblem(const StudyPlan& plan);

// Sets the values of one input, by field index or by option name
// ("clearance", "a12"); throws StudyError for an unknown input or no values.
void SetStudyValues(StudyPlan& plan, int field, std::vector<double> values);
void SetStudyValues(StudyPlan& plan, std::string_view option, std::vector<double> values);

// The values in force for input `field`: the given ones or the default.
std::vector<double> StudyValues(const StudyPlan& plan, int field);

// Points of the whole product, and of the plan's shard. Throws StudyError
// when the product does not fit in 64 bits.
std::uint64_t StudyPointCount(const StudyPlan& plan);
std::uint64_t ShardPointCount(const StudyPlan& plan);
// The point index of a shard ordinal.
std::uint64_t ShardPoint(const StudyPlan& plan, std::uint64_t ordinal);

// The inputs of point `point` of the whole product, and its method.
CalculationInputs StudyPointInputs(const StudyPlan& plan, std::uint64_t point);
Method StudyPointMethod(const StudyPlan& plan, std::uint64_t point);
ClearanceModel StudyPointModel(const StudyPlan& plan, std::uint64_t point);

// The options of every point's calculation (cancel as given; the method is
// the point's, StudyPointMethod).
CalculationOptions StudyCalculationOptions(const StudyPlan& plan,
                                           const std::atomic<bool>* cancel = nullptr);

// What the study is, as text: every value of every input (exactly), the
// march limit, the search bounds, the shard, and, when not as by default,
// the checks' settings, the refinement and the unit system. Two plans give the same text
// exactly when they make the same rows. The first line is a 64-bit hash of
// the rest in hexadecimal.
std::string StudyFingerprint(const StudyPlan& plan);

// ---- Rows -----------------------------------------------------------------

// One row of a study table: one case of one point.
struct StudyRow {
  std::uint64_t point = 0;
  CalculationInputs inputs;
  Method method = kDefaultMethod;
  ClearanceModel model = ClearanceModel::Circumferential;
  int caseNumber = 1;  // 1 adiabatic flight, 2 isothermal flight
  CaseOutcome outcome = CaseOutcome::NotRun;
  int marches = 0;
  // The figures below are set for completed cases only.
  bool hasFigures = false;
  double leakageFlow = 0.0;                 // cm3/s per cm (of axial length: circumferential model)
  double leakageFlowPerFlightLength = 0.0;  // cm3/s per cm of flight length
  std::optional<double> leakageFlowPerTurn;  // cm3/s over one turn; none at 90 degrees
  std::optional<double> alongFlightFlow;     // cm3/s per cm of land width; helical model only
  double exitMixingCupTemp = 0.0;            // degC, at the land exit
  double maxTemp = 0.0;                      // degC, over all nodes and stations
  double maxTempX = 0.0;                     // cm along the land from its entry
  double maxTempY = 0.0;                     // cm across the clearance from the flight
  double minPressure = 0.0;                  // kgf/cm2, over the stations
  double maxPressure = 0.0;                  // kgf/cm2
  double maxAbsShearRate = 0.0;              // 1/s, over all nodes and stations
  std::vector<std::string> warnings;         // codes of the case's warnings, each once
  // The refinement estimate, when asked for and available.
  std::optional<double> refinedLeakageFlow;        // cm3/s per cm
  std::optional<double> leakageFlowRelativeError;  // (standard - refined) / refined
};

// What the table holds besides the figures always there, and in what units.
struct StudyTableFormat {
  UnitSystem units = UnitSystem::Report;
  bool refine = false;  // the two refinement columns
  bool method = false;  // the method column, after the inputs
  bool model = false;   // the model column, after the method's place
};
StudyTableFormat TableFormatOf(const StudyPlan& plan);

// The row of case `caseNumber` (1 or 2) of a point.
StudyRow MakeStudyRow(std::uint64_t point, const CalculationInputs& inputs, int caseNumber,
                      const CaseResult& result,
                      ClearanceModel model = ClearanceModel::Circumferential);

// The CSV columns in order: point, the sixteen inputs with their units,
// case, outcome, marches, the figures, warnings.
const std::vector<std::string>& StudyColumnNames();
// The columns of a table in `format`: the units' suffixes follow the unit
// system; the refinement columns come after the figures, before warnings.
std::vector<std::string> StudyColumnNames(const StudyTableFormat& format);

// The header line and one row, each ending in '\n'. Numbers in the shortest
// text that reads back to the same double both through a correctly rounding
// reader and through ParseNumberText, else with 17 significant digits; '.'
// always; empty fields for missing figures; warnings joined by ';'.
std::string StudyCsvHeader();
std::string StudyCsvLine(const StudyRow& row);
std::string StudyCsvHeader(const StudyTableFormat& format);
std::string StudyCsvLine(const StudyRow& row, const StudyTableFormat& format);
std::string StudyNumberText(double value);

// ---- Running --------------------------------------------------------------

// One calculated point with its two rows.
struct StudyPointResult {
  std::uint64_t point = 0;
  std::uint64_t ordinal = 0;  // within the shard
  Method method = kDefaultMethod;
  ClearanceModel model = ClearanceModel::Circumferential;
  CalculationInputs inputs;
  CalculationResult result;
  std::array<StudyRow, 2> rows;
  // The time its calculation, checks and refinement took on its thread, by
  // the wall clock.
  double seconds = 0.0;
};

// The jobs a study may be asked for, on the command line and in Python: a
// whole number kMinStudyJobs..kMaxStudyJobs. A study runs with StudyWorkers
// of them.
inline constexpr int kMinStudyJobs = 1;
inline constexpr int kMaxStudyJobs = 4096;

// The worker threads that calculate `points` points when `jobs` are asked
// for: no more than the points, nor than the CPUs the process may use
// (AvailableCpus), and at least 1. More threads than CPUs make no point
// sooner and delay a cancel.
int StudyWorkers(int jobs, std::uint64_t points);

struct StudyRunOptions {
  int jobs = 1;  // asked for, >= 1; the study runs StudyWorkers of them
  // Set from another thread or a signal handler to stop: no new point
  // starts, points in flight are stopped and dropped.
  const std::atomic<bool>* cancel = nullptr;
  // The shard ordinal to start at (the points before it are done already).
  std::uint64_t firstOrdinal = 0;
  // Called on the worker threads before every station of every calculation
  // of every point, refinements included (CalculationOptions::beforeStation);
  // empty: none.
  std::function<void(const GridSize& grid)> beforeStation;
  // What each shard ordinal is expected to cost, for the order in which the
  // workers start the points (see RunStudy); called under the runner's lock,
  // once per ordinal, and must not throw. Empty: in turn with one worker,
  // else EstimatedPointCost of the point's inputs (study/StudySchedule.h).
  std::function<double(std::uint64_t ordinal)> pointCost;
};

struct StudyRunSummary {
  std::uint64_t delivered = 0;  // points handed to the callback
  int workers = 0;              // worker threads started (StudyWorkers)
  bool interrupted = false;     // stopped by the cancel flag before the end
};

// Calculates the shard's points from options.firstOrdinal on and hands each
// to `onPoint` in point order, on the calling thread, as soon as it and every
// point before it are done. The workers start the points in the order of
// their expected cost, the costliest first, among those not yet handed over
// and not too far ahead (128 points, 4 per worker with more workers): the
// order in which points are calculated never changes a row or the order of
// the rows. A point stopped by the cancel flag is never
// handed over. An exception from `onPoint` stops the workers and is rethrown.
using StudyPointCallback = std::function<void(const StudyPointResult&)>;
StudyRunSummary RunStudy(const StudyPlan& plan, const StudyRunOptions& options,
                         const StudyPointCallback& onPoint);

// Shard ordinal `ordinal` calculated on the calling thread as RunStudy
// calculates it: its method, the checks, the refinement when asked for.
StudyPointResult CalculateStudyPoint(const StudyPlan& plan, std::uint64_t ordinal,
                                     const std::atomic<bool>* cancel = nullptr);

// The whole shard as rows, two per point, in order.
std::vector<StudyRow> RunStudyRows(const StudyPlan& plan, int jobs = 1,
                                   const std::atomic<bool>* cancel = nullptr);

// The worker threads a process may use: the CPUs of its affinity mask, at
// least 1.
int AvailableCpus();

}  // namespace flightleak
