// What several command-line suites give the program alike: joined argument
// lists, a Newtonian melt's viscosity options, and the settings of runs that
// draw figures.
#pragma once

#include <string>
#include <vector>

namespace flightleak::testing_files {

// `a` followed by `more`.
inline std::vector<std::string> With(std::vector<std::string> a,
                                     const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The viscosity options of a Newtonian melt: ln(viscosity) = a0 (as typed)
// at every shear rate and temperature.
inline std::vector<std::string> NewtonianMelt(const std::string& a0) {
  return {"--a0", a0, "--a1", "0", "--a11", "0", "--a2", "0", "--a22", "0", "--a12", "0"};
}

// The figures are drawn by a module that is built with the window only.
#ifdef FLIGHTLEAK_FIGURES_MODULE
#define REQUIRE_FIGURES_MODULE()
#else
#define REQUIRE_FIGURES_MODULE() GTEST_SKIP() << "built without the figures module"
#endif

// No display of any kind, as over SSH or in CI: the settings to put before a
// run's locale settings. The figures are drawn by Qt, whose libraries hold
// memory for good, hence detect_leaks=0.
inline constexpr char kNoDisplay[] =
    "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 ";

}  // namespace flightleak::testing_files
