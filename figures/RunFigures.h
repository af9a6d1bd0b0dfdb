// The figures of one run, for every converged case:
//   pressure                       pressure along the land, both cases on one axis
//   temperature_along_land         mixing-cup and highest temperature along the land
//   caseN_temperature_field        temperature in the clearance as a colour map
//   caseN_temperature_profiles     temperature across the clearance at five stations
//   caseN_velocity_profiles        velocity across the clearance less the linear drag
//                                  flow between its walls (every node known only)
//   caseN_shear_rate_profiles      shear rate across the clearance (every node known only)
//   caseN_velocity_components      the helical model's velocities across the land (u) and
//                                  along the flight (w) at the land's entry, middle and exit
// drawn from a run in memory, its JSON (every node) or its results file (the
// five reported heights). A case that did not converge gets no figures. Both
// cases' temperature fields share one colour scale. A case's warnings (a run
// or its JSON; a results file carries none) are drawn on the figures they
// concern: a warning with a station or node as a hatched region with a note,
// one without as a note under the title.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "figures/FigureData.h"
#include "report/ResultsFileReader.h"
#include "run/ResultJsonReader.h"
#include "solver/Calculation.h"

namespace flightleak::figures {

// One case as the figures see it. Tables are [row][station], rows from the
// flight surface (height 0) to the barrel (height 1); `heights` gives each
// row's height as a fraction of the clearance.
struct CaseProfiles {
  int number = 1;  // 1 adiabatic flight, 2 isothermal flight
  bool converged = false;
  double leakageFlow = 0.0;                      // cm3/s per cm
  int marches = -1;                              // -1 when not known (a results file)
  std::vector<double> x;                         // cm
  std::vector<double> pressure;                  // kgf/cm2
  std::vector<double> mixingCup;                 // degC
  std::vector<double> heights;                   // 0..1
  std::vector<std::vector<double>> temperature;  // degC
  std::vector<std::vector<double>> velocity;     // cm/s; empty when not known
  std::vector<std::vector<double>> shearRate;    // 1/s; empty when not known
  // The helical model's velocity along the flight (w; `velocity` is then u,
  // across the land), cm/s; empty for the circumferential model.
  std::vector<std::vector<double>> alongVelocity;
  std::vector<CaseWarning> warnings;  // stations and nodes 1-based, 0: no place
};

// The units of a source's numbers, as its JSON or the program names them
// ("kgf/cm2", "degC"); figures write them with UnitText. The comments of
// CaseProfiles give the program's units, which a run and a results file use.
struct SourceUnits {
  std::string length = "cm";
  std::string pressure = "kgf/cm2";
  std::string temperature = "degC";
  std::string velocity = "cm/s";
  std::string shearRate = "1/s";
};

struct RunFigureSource {
  std::string method;  // the method's name; empty when not known (a results file naming none)
  std::optional<double> clearance;  // in units.length; heights are fractions without it
  bool everyNode = true;            // false: the five heights of a results file
  SourceUnits units;
  std::vector<CaseProfiles> cases;
};

// The source is not one the figures can be drawn from.
class FigureSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

RunFigureSource SourceFromCases(const std::vector<CaseResult>& cases,
                                std::optional<double> clearance,
                                ClearanceModel model = ClearanceModel::Circumferential);
RunFigureSource SourceFromResultsFile(const ResultsFileContents& contents);
// The single-run JSON (read by run/ResultJsonReader.h), in the units its
// cases' "units" objects name, with its warnings.
RunFigureSource SourceFromRunJson(const RunJson& run);
// The same from the parsed JSON; throws FigureSourceError where ReadRunJson
// refuses it.
RunFigureSource SourceFromJson(const nlohmann::json& json);

// The stations whose profiles are drawn: entry, quarter, middle, three
// quarters and exit of the land (1-based).
inline constexpr std::array<int, 5> kProfileStations = {1, 11, 21, 31, 41};

// Every figure names the source's method in a note, when it is known.
std::vector<Figure> RunFigures(const RunFigureSource& source, char separator = '.');

// A run among others on one figure, with the text that names it.
struct LabelledSource {
  std::string label;
  RunFigureSource source;
};

// Two runs or more on the same axes (new against worn, two methods): each
// run in a colour of its own, its legend entries led by its label. The
// pressure and the temperatures along the land (the cases by line style),
// and each case's temperature, velocity and shear-rate profiles at the land
// entry, middle and exit (the stations by line style) for the runs that have
// them. Heights are lengths when every run gives its clearance, else
// fractions of the clearance. A case that did not converge in a run is left
// out and said so in a note; every figure names the runs' methods. Throws
// FigureSourceError for runs in different units.
std::vector<Figure> ComparisonFigures(const std::vector<LabelledSource>& runs,
                                      char separator = '.');

// The colours of compared runs, told apart by colour-blind readers.
inline constexpr std::array<Rgb, 7> kRunColours = {{
    {0, 114, 178},
    {213, 94, 0},
    {0, 158, 115},
    {204, 121, 167},
    {230, 159, 0},
    {86, 180, 233},
    {0, 0, 0},
}};

// Every file name RunFigures may give a figure (NAME.png and NAME.pdf of
// both cases), whatever converges: the files a --plots folder may receive.
std::vector<std::string> RunFigureFileNames();

}  // namespace flightleak::figures
