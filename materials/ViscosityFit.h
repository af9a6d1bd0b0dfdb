// The fit of the program's viscosity model,
//   ln eta = a0 + a1 L + a11 L^2 + a2 T + a22 T^2 + a12 L T
// (eta in gf.s/cm2, L = ln(shear rate in 1/s), T in degC), to measured points
// or to points sampled from a model that moulding databases give: Cross-WLF,
// Carreau-Yasuda with an Arrhenius or WLF shift, power law.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {

// One point: temperature in degC, shear rate in 1/s, viscosity in gf.s/cm2,
// and its weight in the least squares of ln eta.
struct ViscosityPoint {
  double temperature = 0.0;
  double shearRate = 0.0;
  double viscosity = 0.0;
  double weight = 1.0;
};

struct ViscosityFit {
  ViscosityCoefficients coefficients;
  double maxRelativeError = 0.0;  // largest |eta_fit / eta - 1| over the points
  double rmsRelativeError = 0.0;  // root mean square of the same (weights not applied)
  ViscosityWindow window;         // the span of the points
  std::size_t points = 0;
  std::vector<std::string> notes;     // what was decided for the user (A22 fixed at 0)
  std::vector<std::string> warnings;  // where the model leaves physical behaviour in the window
};

// The points cannot determine the coefficients, or are not valid points.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Weighted linear least squares of ln eta by a column-pivoting QR
// decomposition, with T and L centred on and scaled by their ranges before the
// fit and the coefficients expanded back after it. Points at only two
// temperatures fix A22 = 0 (with a note). Throws FitError when a point is not
// positive and finite, its temperature not above absolute zero, or when the
// least-squares matrix is rank deficient (one temperature, fewer than three
// shear rates, too few points).
ViscosityFit FitViscosityModel(const std::vector<ViscosityPoint>& points);

// Where, inside `window`, the model leaves physical behaviour: the local flow
// index 1 + d ln eta / d ln(shear rate) outside (0, 1] (by more than 1e-9, the
// rounding a fit leaves: a Newtonian fit is not warned of, a flow index of 0
// is), or the viscosity rising with temperature. One message per kind, naming the first place found
// on a grid over the window (corners included).
std::vector<std::string> ModelWarnings(const ViscosityCoefficients& c,
                                       const ViscosityWindow& window);

// Measured points from CSV text: a header line naming the columns, then one
// point per line. Columns: temperature_C (or _K, _F), shear_rate_1_s (or
// _1_min), viscosity_Pa_s (or _mPa_s, _kPa_s, _poise, _cP, _gf_s_cm2,
// _lbf_s_in2) and an optional weight; in any order. Blank lines and lines
// starting with # are skipped. Numbers use the full stop. `origin` names the
// text in messages. Throws FitError for a missing or unknown column, a line
// with the wrong number of fields, a text that is not a number or a
// temperature at or below absolute zero; texts are cut in messages
// (QuotedText).
std::vector<ViscosityPoint> ParseViscosityPoints(std::string_view text, std::string_view origin);

// The largest points file read, in bytes.
inline constexpr std::size_t kMaxPointsFileBytes = 16 * 1024 * 1024;

// Reads a CSV file of points (ReadInputFile: a regular file of at most
// kMaxPointsFileBytes) with ParseViscosityPoints. Throws FitError, naming the
// file and the reason when it cannot be read.
std::vector<ViscosityPoint> ReadViscosityPointsFile(const std::filesystem::path& path);

// Parameters of a model as the user gives them: "n=0.25,tau=3e4,d1=1e12,...".
// Throws FitError for a malformed list, an unknown or repeated key, or a value
// that is not a number.
using ModelParameters = std::map<std::string, double, std::less<>>;
ModelParameters ParseModelParameters(std::string_view text,
                                     const std::vector<std::string>& allowed);

// Viscosity models in SI units: temperatures in K, viscosity in Pa.s, stress
// in Pa, shear rate in 1/s. Each returns eta in Pa.s at (T in degC, shear
// rate); they throw FitError for parameters they need and lack.
//  Cross-WLF: n, tau (Pa), d1 (Pa.s), d2 (K), d3 (K/Pa, optional, 0 at the
//    atmospheric pressure used here), a1, a2 (K).
//  Carreau-Yasuda: eta0 (Pa.s), lambda (s), a, n, eta_inf (Pa.s, optional),
//    and the shift: e (J/mol) and tref (K) for Arrhenius, or c1, c2 (K) and
//    tref (K) for WLF (log10 a_T = -c1 (T - tref) / (c2 + T - tref)).
//  Power law: m (Pa.s^n), n, b (1/K), t0 (K): eta = m exp(-b (T - t0)) g^(n-1).
enum class ViscosityModelKind { CrossWlf, CarreauYasuda, PowerLaw };
const std::vector<std::string>& ModelParameterNames(ViscosityModelKind kind);
double ModelViscosityPaS(ViscosityModelKind kind, const ModelParameters& p, double temperatureC,
                         double shearRate);

// Points sampled from a model over the window: `temperatures` levels evenly
// spaced in T and `shearRates` levels evenly spaced in ln(shear rate), ends
// included; viscosity converted to gf.s/cm2. Throws FitError when the window
// reaches absolute zero or the model gives a viscosity that is not positive
// and finite there.
std::vector<ViscosityPoint> SampleModel(ViscosityModelKind kind, const ModelParameters& p,
                                        const ViscosityWindow& window, int temperatures = 11,
                                        int shearRates = 21);

}  // namespace flightleak
