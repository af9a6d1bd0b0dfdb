// The Python module `flightleak`: the calculation for notebooks and scripts,
// with the inputs as keyword arguments and the station tables as NumPy arrays.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Outcome.h"
#include "base/Version.h"
#include "python/Bindings.h"
#include "solver/Method.h"

namespace py = pybind11;

namespace flightleak::python {

namespace {

std::string Number(double value) {
  return py::repr(py::float_(value)).cast<std::string>();
}

// The signature line Python's inspect.signature() reads from a builtin's
// docstring: "name(*, keyword=default, ...)\n--\n\n" (defaults as Python
// literals), before the docstring proper.
std::string TextSignature(const std::string& name, const std::string& options) {
  // The bare star makes everything after it keyword-only, which matches the functions' refusal of
  // positional arguments. The line has to begin with the function's own name, or Python does not
  // recognise it as a signature.
  std::string line = name + "(*";
  for (std::size_t k = 0; k < kInputCount; ++k) {
    line += ", " + KeywordOf(k) + "=None";
  }
  // The two dashes on their own line end the signature. Python cuts everything up to them from
  // __doc__, so help() shows the text after them. The options arrive as ready Python source, such
  // as "refine=False, units='report'".
  return line + ", " + options + ")\n--\n\n";
}

// The methods of the method keyword, one a line, from the list of methods.
std::string MethodLines() {
  std::string lines;
  for (const CaseMethod* m : Methods()) {
    // The four spaces put each line at the depth of a parameter's description, and the line break
    // at the end lets the next parameter follow directly.
    lines +=
        "    '" + std::string(m->Traits().name) + "': " + std::string(m->Traits().help) + ".\n";
  }
  return lines;
}

// The models of the model keyword, one a line, from the list of models.
std::string ModelLines() {
  // Starts with a line break because RunDoc has just written "The clearance model: " and left that
  // line open; the models then stand on lines of their own.
  std::string lines = "\n";
  for (const ClearanceModel model : ClearanceModelList()) {
    lines += "    '" + std::string(ModelName(model)) + "': " + ModelHelp(model) + ".\n";
  }
  return lines;
}

// run()'s docstring, its parameters listed from the inputs' captions.
std::string RunDoc() {
  std::ostringstream doc;
  // The option names and defaults are written out by hand here, while the real defaults are the
  // array in BindRun. A keyword added, renamed or given another default must change in both, and
  // in the readable signature below, or inspect.signature() tells something the call does not do.
  doc << TextSignature("run", "max_marches=" + std::to_string(kMinMarchLimit) +
                                  ", results_file=None, material=None, max_melt_temp=None, "
                                  "method='" +
                                  MethodName(kDefaultMethod) +
                                  "', refine=False, inputs=None, units='report', model=None");
  // A second signature for human readers, with types. The first one cannot carry this role, as
  // Python strips it from the visible docstring.
  doc << "run(*, ";
  for (std::size_t k = 0; k < kInputCount; ++k) {
    doc << KeywordOf(k) << ": float | str | None = None, ";
  }
  doc << "max_marches: int = " << kMinMarchLimit
      << ", results_file: str | os.PathLike | None = None"
      << ", material: str | os.PathLike | None = None"
      << ", max_melt_temp: float | str | None = None"
      << ", method: str = '" << MethodName(kDefaultMethod) << "', refine: bool = False"
      << ", inputs: str | os.PathLike | None = None, units: str = 'report'"
      << ", model: str | None = None) -> Result\n\n"
      << "Calculate the leakage flow over the flight land for both thermal cases.\n\n"
         "Case 1 has an adiabatic flight, case 2 an isothermal one (case 2 runs only when case 1\n"
         "completes). Inputs are keyword arguments named like the command line's options, as\n"
         "numbers in the units below or as texts read like the window's input boxes (full stop as\n"
         "decimal separator), optionally with a unit after the number (\"0.1 mm\", \"50bar\",\n"
         "\"470 degF\"). Inputs left at None take the inputs file's value when `inputs` is\n"
         "given, else the material's when `material` is given, else the default shown. Results "
         "are\n"
         "in the units below unless `units` asks for others. The checks' warnings on the result\n"
         "are issued as Python warnings (ResultWarning, SeriousResultWarning) as well as listed\n"
         "in Case.warnings. The calculation runs with the GIL released; Ctrl-C stops it within\n"
         "a fraction of a second and raises KeyboardInterrupt.\n\n"
         "Parameters\n----------\n";
  // One entry per input in table order, so a new row in kInputs documents itself. An input that is
  // not editable has a bare caption, which gets the words "viscosity coefficient" in front; an
  // editable one gets its meaning on a second line, unless that text is empty.
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const InputRow& field = kInputs[k];
    doc << KeywordOf(k) << " : float or str, default " << Number(DefaultInput(k)) << "\n    "
        << (field.editable ? std::string(field.caption)
                           : std::string("viscosity coefficient ") + field.caption)
        << (field.editable && *field.meaning != 0 ? std::string(":\n    ") + field.meaning : "")
        << "\n";
  }
  // The lower limit doubles as the default: a call that says nothing about marches gets the
  // smallest number allowed.
  doc << "max_marches : int, default " << kMinMarchLimit << "\n"
      << "    Marches along the land allowed per case, " << kMinMarchLimit << ".." << kMaxMarchLimit
      << ".\n"
      << "results_file : str or path-like, optional\n"
         "    Also write the results file (the same report as the command line's and the\n"
         "    window's). Relative names are relative to the current folder. No file is written\n"
         "    when it is None.\n"
         "material : str or path-like, optional\n"
         "    A material file (TOML), or the name of a shipped material (\"default\"): its\n"
         "    density, specific heat, conductivity and viscosity coefficients for the inputs\n"
         "    not given, and its data window for the viscosity_range check.\n"
         "max_melt_temp : float or str, optional\n"
         "    Degradation limit in degC (or a text with a temperature unit) for the\n"
         "    max_melt_temp check.\n"
         "method : str, default '"
      << MethodName(kDefaultMethod) << "'\n"
      << MethodLines()
      << "refine : bool, default False\n"
         "    Also estimate the error of each case by refining the grid along the land and\n"
         "    across the clearance (costly): Case.refinement holds the estimate, as the\n"
         "    JSON's `refinement` object (a dict).\n"
         "inputs : str or path-like, optional\n"
         "    An inputs file (TOML), as the command line's --inputs: a key per input named as\n"
         "    its keyword, a number in the units below or a text with its unit\n"
         "    (clearance = \"0.2 mm\"). Keywords not None win over it; it wins over `material`.\n"
         "units : str, default 'report'\n"
         "    The units of the cases' numbers: 'report' (the program's, below), 'si' (mm, bar,\n"
         "    mm3/s per mm, ...) or 'us' (in, psi, degF, ...), as the command line's --units;\n"
         "    Case.units names them. Result.inputs stays in the program's units, as run() takes\n"
         "    them. The results file is always in the program's units.\n"
         "model : str, optional\n"
         "    The clearance model: "
      << ModelLines()
      << "    None takes the inputs file's `model`, else circumferential. The method must solve\n"
         "    it. Case.leakage_flow_per_flight_length compares the two like with like.\n\n"
         "Returns\n-------\nResult\n    Both cases with their station tables, and the work "
         "counters.\n\n"
         "Raises\n------\n"
         "InputError\n    A text that is not a number, an unknown or wrong unit, NaN, an "
         "infinity,\n"
         "    a value no melt or screw can have, a bad march limit, file name, material file or\n"
         "    inputs file; the message names the keyword.\n"
         "TypeError\n    An argument of the wrong type, a positional argument or an unknown "
         "keyword.\n"
         "NotConvergedError\n    A case did not converge (carries case, reason, result).\n"
         "FloatingPointFaultError\n    A floating-point fault abandoned a case (carries case, "
         "fault, step, result).\n"
         "ResultsFileError\n    The results file could not be written.\n\n"
         "Notes\n-----\n"
         "The viscosity model is ln eta = a0 + a1 L + a11 L^2 + a2 T + a22 T^2 + a12 L T, with "
         "eta\n"
         "in gf.s/cm2, L = ln(shear rate in 1/s) and T in degC.\n\n"
         "Example\n-------\n"
         ">>> import flightleak\n"
         ">>> r = flightleak.run(clearance=0.02, back_pressure=50.0)\n"
         ">>> r.cases[0].leakage_flow        # cm3/s per cm of axial length (circumferential)\n"
         ">>> r.cases[0].leakage_flow_per_flight_length  # cm3/s per cm of flight length\n"
         ">>> r.cases[1].temperature[:, -1]  # exit temperatures, flight to barrel, degC\n";
  return doc.str();
}

// Built like RunDoc: a signature for inspect, one for readers, then the prose. The inputs come
// from the table, the options are typed by hand and must agree with the array in BindStudy in
// names and defaults.
std::string StudyDoc() {
  std::ostringstream doc;
  // The options follow study's own order, which is not run's: jobs and method come second and
  // third here, where run has results_file and material.
  doc << TextSignature("study", "max_marches=" + std::to_string(kMinMarchLimit) +
                                    ", jobs=None, method='" + MethodName(kDefaultMethod) +
                                    "', material=None, "
                                    "units='report', refine=False, max_melt_temp=None, "
                                    "inputs=None, model=None");
  doc << "study(*, ";
  for (std::size_t k = 0; k < kInputCount; ++k) {
    doc << KeywordOf(k) << ": Values = None, ";
  }
  doc << "max_marches: int = " << kMinMarchLimit
      << ", jobs: int | None = None, method: str | Iterable[str] = '" << MethodName(kDefaultMethod)
      << "'"
         ", material: str | os.PathLike | None = None, units: str = 'report'"
         ", refine: bool = False, max_melt_temp: float | str | None = None"
         ", inputs: str | os.PathLike | None = None"
         ", model: str | Iterable[str] | None = None) -> StudyTable\n\n"
      << "Calculate every combination of the values given per input (the last input varying\n"
         "fastest) on `jobs` worker threads, all CPUs of the process by default, with the GIL\n"
         "released; Ctrl-C stops it within a fraction of a second and raises KeyboardInterrupt.\n"
         "`jobs` is a whole number from 1 to 4096, as `flightleak study --jobs`; no more threads\n"
         "run than the CPUs of the process and the points.\n\n"
         "Each input takes a number or text as run() does, a range \"A:B:N\" (N evenly spaced\n"
         "values from A to B, both included: \"0.01:0.05:5\", \"0.1 mm:0.5 mm:5\"), or an\n"
         "iterable of them (a list, numpy.linspace(...)); inputs not given keep their\n"
         "defaults, or the values of the inputs file `inputs`, else the material's values\n"
         "when `material` is given. A point that does not\n"
         "converge or faults raises nothing: its rows say so in `outcome` and `detail`. The\n"
         "checks' findings are summed up in one ResultWarning, and one SeriousResultWarning for\n"
         "the serious ones; the `warnings` column tells the rows. An InputError names the\n"
         "keyword; a mistyped keyword raises TypeError naming the one meant.\n\n"
      << "`method` is " << MethodNamesText("'", " or ")
      << ", as for run(), or a list of them (a method\n"
         "column then names each row's method). `units` is 'report' (the program's units),\n"
         "'si' or 'us': the columns' names and numbers follow it. `refine` adds the columns\n"
         "refined_leakage_flow_... and leakage_flow_relative_error (costly). `inputs`,\n"
         "`material` and `max_melt_temp` are as for run(). `model` is as for run(), or a list\n"
         "of models (a model column then names each row's model, as with the methods).\n\n"
         "Returns\n-------\nStudyTable\n"
         "    A dict of numpy.ndarray (to_pandas() makes a pandas.DataFrame):\n"
         "    Two rows per point (case 1, case 2), in point order, with the columns of the\n"
         "    command line's study CSV: point, one column per input with its unit in the name\n"
         "    (e.g. clearance_cm), case, outcome, marches, leakage_flow_cm3_s_cm,\n"
         "    exit_mixing_cup_temp_c, max_temp_c, max_temp_x_cm, max_temp_y_cm,\n"
         "    min_pressure_kgf_cm2, max_pressure_kgf_cm2, max_abs_shear_rate_1_s,\n"
         "    leakage_flow_per_flight_length_cm3_s_cm, leakage_flow_per_turn_cm3_s,\n"
         "    along_flight_flow_cm3_s_cm, warnings;\n"
         "    then detail (why a case did not complete). Figures of cases that did not\n"
         "    complete are NaN.\n\n"
         "Example\n-------\n"
         ">>> import numpy, pandas, flightleak\n"
         ">>> table = pandas.DataFrame(flightleak.study(\n"
         "...     clearance=numpy.linspace(0.01, 0.05, 9), screw_speed=[60, 80, 100]))\n"
         ">>> flightleak.study(clearance=\"0.1 mm:0.5 mm:5\", units=\"si\").to_pandas()\n";
  return doc.str();
}

std::string CaseRepr(const Case& c) {
  std::ostringstream out;
  out << "<flightleak.Case " << c.number
      << (c.adiabatic ? " (adiabatic flight): " : " (isothermal flight): ")
      << OutcomeName(c.outcome);
  // The flow of a case that did not complete may be a last iterate or NaN, so it is left out and
  // the outcome stands alone.
  if (c.outcome == CaseOutcome::Completed) {
    // The unit is read from the case's own units, because the number was already converted to the
    // units the run asked for; a fixed text would be wrong for 'si' and 'us'.
    out << ", leakage_flow=" << Number(c.leakageFlow) << " "
        << py::str(c.units["leakage_flow"]).cast<std::string>() << ", " << c.marches
        << (c.marches == 1 ? " march" : " marches");
  }
  out << ">";
  return out.str();
}

// Defines `name` in `m` as a function of keyword arguments only: one per
// input (kInputs, default None), then the function's own `options` with
// their defaults; inspect.signature() reads them from the docstring's first
// line. `call` takes the inputs' arguments and the options' arguments as
// arrays. A positional argument or an unknown keyword raises TypeError, the
// latter naming the keyword meant when one is near.
template <std::size_t N, typename Call>
void DefineWithInputs(py::module_& m, const char* name, const char* doc, Call call,
                      const std::array<std::pair<const char*, py::object>, N>& options) {
  // The order is a contract: the inputs fill positions 0 to kInputCount - 1 and the options
  // follow. The call below turns a position in this list straight into an array index, and the
  // same list feeds the suggestion for a mistyped keyword.
  std::vector<std::string> names;
  for (const InputRow& input : kInputs) {
    names.emplace_back(input.key);
  }
  for (const auto& option : options) {
    names.emplace_back(option.first);
  }
  // The lambda captures copies of the names, the defaults and the call, since this function has
  // returned long before Python calls it. Taking args and kwargs whole leaves the checking to the
  // code below, so the errors name the keyword meant instead of listing pybind11's overloads.
  m.def(
      name,
      [function = std::string(name), names, options, call](const py::args& args,
                                                           const py::kwargs& kwargs) {
        // Two arguments give "run() takes 0 positional arguments but 2 were given: every argument
        // is a keyword", close to Python's own wording.
        if (!args.empty()) {
          throw py::type_error(function + "() takes 0 positional arguments but " +
                               std::to_string(args.size()) + (args.size() == 1 ? " was" : " were") +
                               " given: every argument is a keyword");
        }
        std::array<py::object, kInputCount> inputs;
        // A default-constructed py::object holds a null pointer, not None. Without this fill, an
        // input the caller left out would reach the call as null.
        inputs.fill(py::none());
        std::array<py::object, N> rest;
        // Starts from the defaults on every call, so a value given in one call does not linger
        // into the next. An option passed explicitly as None overrides its default and arrives as
        // None.
        for (std::size_t j = 0; j < N; ++j) {
          rest[j] = options[j].second;
        }
        for (const auto& [key, value] : kwargs) {
          Py_ssize_t size = 0;
          const char* text = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
          if (text == nullptr) {
            // The failed conversion left a Python error pending; it is cleared before more Python
            // calls are made. RaiseUnexpectedKeyword throws on every path, so the null text is not
            // used afterwards.
            PyErr_Clear();
            RaiseUnexpectedKeyword(function, key, names);
          }
          // Compares by length as well as by bytes, so a keyword with a null character inside does
          // not pass for the shorter name before it.
          const auto found = std::find(names.begin(), names.end(),
                                       std::string_view(text, static_cast<std::size_t>(size)));
          if (found == names.end()) {
            RaiseUnexpectedKeyword(function, key, names);
          }
          // Position kInputCount is the first option, so it lands in rest[0], and the one after it
          // in rest[1]. The kwargs own the value; borrowing adds a reference that keeps it alive
          // in the array.
          const auto at = static_cast<std::size_t>(found - names.begin());
          (at < kInputCount ? inputs[at] : rest[at - kInputCount]) =
              py::reinterpret_borrow<py::object>(value);
        }
        // Both arrays are complete at this point: an entry is either what the caller gave or its
        // default, and none is null.
        return call(inputs, rest);
      },
      doc);
}

// flightleak.Work: the work counters of a run.
void BindWork(py::module_& m) {
  // The attributes are read-only from Python. The first two counters are totals over the run, the
  // other three are the largest value seen, so adding up the latter over several runs says
  // nothing.
  py::class_<WorkCounters>(m, "Work",
                           "Counts of the expensive operations of a run and the longest searches "
                           "seen.")
      .def_readonly("viscosity_evaluations", &WorkCounters::viscosityEvaluations,
                    "Evaluations of the viscosity model.")
      .def_readonly("linear_solves", &WorkCounters::linearSolves,
                    "Solutions of the energy equations' linear system (one per station step).")
      .def_readonly("max_node_shear_rate_trials", &WorkCounters::maxNodeShearRateTrials,
                    "Longest shear-rate search at one node.")
      .def_readonly("max_wall_stress_passes", &WorkCounters::maxWallStressPasses,
                    "Most passes over the nodes in one velocity solution.")
      .def_readonly("max_gradient_updates", &WorkCounters::maxGradientUpdates,
                    "Most pressure-gradient updates at one station.")
      .def("__repr__", [](const WorkCounters& w) {
        // Shows the two totals; the three maxima are left to their attributes.
        return "<flightleak.Work viscosity_evaluations=" + std::to_string(w.viscosityEvaluations) +
               ", linear_solves=" + std::to_string(w.linearSolves) + ">";
      });
}

// flightleak.CaseWarning: a finding of the checks.
void BindCaseWarning(py::module_& m) {
  // The position is stored counting from 1, with 0 for none, and is shifted to Python's indices in
  // the two getters. WarnOfCases applies the same shift to the Python warnings, and the two must
  // stay alike or the same finding would point at different stations.
  py::class_<CaseWarning>(m, "CaseWarning",
                          "A finding of the checks after a run: something to know before "
                          "trusting the case.")
      .def_readonly("code", &CaseWarning::code,
                    "'back_flow', 'temperature_bounds', 'oscillation', 'max_melt_temp', "
                    "'viscosity_range', 'last_march', 'flow_resolution' or "
                    "'grid_tolerance'.")
      .def_readonly("message", &CaseWarning::message, "The warning as the program prints it.")
      .def_readonly("serious", &CaseWarning::serious,
                    "True when the result cannot be trusted as a whole (back_flow, "
                    "temperature_bounds).")
      .def_property_readonly(
          "station",
          [](const CaseWarning& w) -> py::object {
            // Station 1, the land's entry, becomes 0 and fits case.x[0]; station 0 means the
            // finding has no station. Both branches are wrapped in py::object because the
            // conditional needs one common type.
            return w.station > 0 ? py::object(py::int_(w.station - 1)) : py::object(py::none());
          },
          "Station index (0-based, into the case's arrays) where it applies, or None.")
      .def_property_readonly(
          "node",
          [](const CaseWarning& w) -> py::object {
            return w.node > 0 ? py::object(py::int_(w.node - 1)) : py::object(py::none());
          },
          "Node index (0-based, 0 at the flight land) where it applies, or None.")
      .def("__iter__",
           [](const CaseWarning& w) {
             // Lets Python unpack a finding as "code, message, station, node = w". Station and
             // node are fetched through the Python attributes, so they come out shifted or None as
             // there. The serious flag is not part of the tuple; adding it would break such
             // unpacking.
             const py::object self = py::cast(w);
             return py::iter(
                 py::make_tuple(w.code, w.message, self.attr("station"), self.attr("node")));
           })
      .def("__repr__", [](const CaseWarning& w) {
        return "<flightleak.CaseWarning " + w.code + ": " + w.message + ">";
      });
}

// flightleak.Case: one thermal case with its station tables.
void BindCase(py::module_& m) {
  // The attributes cannot be assigned from Python. Where a getter hands out something changeable
  // it makes a new one: units returns a copy of the dict and warnings a fresh list at each access,
  // so editing them leaves the case as it was. The unit names in the help texts hold for
  // units='report' alone.
  py::class_<Case>(m, "Case",
                   "One thermal case of a run. Arrays are read-only float64 NumPy arrays indexed "
                   "from 0;\nthey are None when the case did not complete. Numbers are in the "
                   "run's units, which\n`units` names; the units below are the program's "
                   "(units='report').")
      .def_readonly("number", &Case::number, "1 (adiabatic flight) or 2 (isothermal flight).")
      .def_readonly("adiabatic", &Case::adiabatic, "True for the adiabatic flight (case 1).")
      .def_property_readonly(
          "outcome", [](const Case& c) { return OutcomeName(c.outcome); },
          "'completed', 'not_converged', 'fault', 'interrupted', 'not_run' or 'outside_model'.")
      .def_property_readonly(
          "completed", [](const Case& c) { return c.outcome == CaseOutcome::Completed; },
          "True when the case converged and its tables are filled.")
      .def_readonly("leakage_flow", &Case::leakageFlow,
                    "Leakage flow in cm3/s per cm: of axial length for the circumferential model, "
                    "of flight length\nfor the helical one; for a case that did not complete, the "
                    "last iterate, or NaN when it is not known.")
      .def_readonly("model", &Case::model,
                    "The clearance model of the run: 'circumferential' or 'helical'.")
      .def_readonly("leakage_flow_per_flight_length", &Case::leakageFlowPerFlightLength,
                    "Leakage flow in cm3/s per cm of flight length, for either model (the "
                    "circumferential model's\nleakage_flow times sin(helix angle)); None unless "
                    "completed.")
      .def_readonly("leakage_flow_per_turn", &Case::leakageFlowPerTurn,
                    "Leakage flow in cm3/s over one turn of one flight: per cm of flight length "
                    "times\npi D / cos(helix angle); None unless completed, and at a helix angle "
                    "of 90 degrees.")
      .def_readonly("along_flight_flow", &Case::alongFlightFlow,
                    "The helical model's mean flow along the flight in the clearance, cm3/s per "
                    "cm of land width;\nNone for the circumferential model and unless completed.")
      .def_readonly("marches", &Case::marches,
                    "Marches along the land made (leakage-flow iterations).")
      .def_readonly("detail", &Case::detail, "Why the case did not complete; empty when it did.")
      .def_readonly("x", &Case::x,
                    "Station positions along the land in cm from its entry, shape (41,).")
      .def_readonly("y", &Case::y,
                    "Node positions across the clearance in cm from the flight land, shape "
                    "(21,).")
      .def_readonly("pressure", &Case::pressure,
                    "Pressure at each station in kgf/cm2, shape (41,).")
      .def_readonly("mixing_cup_temperature", &Case::mixingCupTemperature,
                    "Mixing-cup temperature at each station in degC, shape (41,).")
      .def_readonly("temperature", &Case::temperature,
                    "Temperature in degC, shape (21, 41): [node, station], node 0 at the flight "
                    "land, node 20 at the barrel.")
      .def_readonly("velocity", &Case::velocity,
                    "Velocity in cm/s, shape (21, 41): [node, station].")
      .def_readonly("w", &Case::w,
                    "The helical model's velocity along the flight in cm/s, shape (21, 41): "
                    "[node, station]\n(its `velocity` is then across the land, u); None for the "
                    "circumferential model.")
      .def_readonly("shear_rate", &Case::shearRate,
                    "Shear rate in 1/s, shape (21, 41): [node, station].")
      .def_readonly("viscosity", &Case::viscosity,
                    "Viscosity in gf.s/cm2, shape (21, 41): [node, station].")
      .def_readonly("exit_mixing_cup_temp", &Case::exitMixingCupTemp,
                    "Mixing-cup temperature at the land exit in degC, on the method's own grid; "
                    "None unless completed.")
      .def_readonly("max_temp", &Case::maxTemp,
                    "Highest temperature in degC on the method's own grid, which the tables may "
                    "sample between two of its stations; None unless completed.")
      .def_readonly("max_temp_x", &Case::maxTempX,
                    "Where max_temp is, in cm along the land from its entry; None unless "
                    "completed.")
      .def_readonly("max_temp_y", &Case::maxTempY,
                    "Where max_temp is, in cm across the clearance from the flight land; None "
                    "unless completed.")
      .def_readonly("grid", &Case::grid,
                    "The grid the method solved the case on, as (strips across the clearance, "
                    "steps along the land); the summary above is taken on it. None unless "
                    "completed.")
      .def_property_readonly(
          "warnings", [](const Case& c) { return py::list(py::cast(c.warnings)); },
          "The checks' warnings on the case (list of CaseWarning; empty for a case without "
          "tables).")
      .def_readonly("brinkman", &Case::brinkman,
                    "Brinkman number: viscous heating against the barrel-to-melt temperature "
                    "difference; None when the two temperatures are equal.")
      .def_readonly("graetz", &Case::graetz,
                    "Graetz number: time on the land against time for heat to cross the "
                    "clearance; None for a case that did not complete.")
      .def_readonly("viscous_heating_scale", &Case::viscousHeatingScale,
                    "Viscous heating scale J eta V^2 / k in degC: the temperature rise viscous "
                    "heating alone\nwould set up across the clearance; None for a case the run "
                    "did not reach.")
      .def_property_readonly(
          "units", [](const Case& c) { return c.units.attr("copy")(); },
          "Attribute -> the unit of its numbers in this run, e.g. {'leakage_flow': "
          "'cm3/s per cm',\n'x': 'cm', 'temperature': 'degC', ...}.")
      .def_readonly("refinement", &Case::refinement,
                    "The refinement estimate of the case (run(refine=True)), as the JSON's "
                    "`refinement`\nobject: a dict; None when not asked for.")
      .def(
          "to_xarray",
          [](const py::object& self) {
            // The helper is looked up in the module when the method is called, so it need not
            // exist yet while the class is being bound. At that time the module is already loaded
            // and the import merely finds it.
            return py::module_::import("flightleak").attr("_case_to_xarray")(self);
          },
          "The case as an xarray.Dataset: temperature, velocity, shear_rate and viscosity on "
          "(y, x),\npressure and mixing_cup_temperature on x, coordinates x and y; each with "
          "its units (the run's),\na long_name short enough for an axis label and a "
          "description. Raises ValueError for a case\nthat did not complete.")
      .def("__repr__", &CaseRepr);
}

// flightleak.Result: both cases of a run.
void BindResult(py::module_& m) {
  // The cases come as a tuple, so Python code cannot swap or append one, and inputs as a copy of
  // the dict, so changing it does not alter the record of what was calculated. Model and units are
  // turned into their names at each access.
  py::class_<Result>(m, "Result", "Both cases of one run, case 1 first, and the work it took.")
      .def_property_readonly(
          "cases", [](const Result& r) { return py::tuple(py::cast(r.cases)); },
          "(case 1, case 2): adiabatic flight, isothermal flight.")
      .def_readonly("work", &Result::work, "The work counters of the run.")
      .def_property_readonly(
          "inputs", [](const Result& r) { return r.inputs.attr("copy")(); },
          "The inputs used, keyword -> number in the program's units.")
      .def_readonly("results_file", &Result::resultsFile, "The results file written, or None.")
      .def_property_readonly(
          "model", [](const Result& r) { return ModelName(r.model); },
          "The clearance model: 'circumferential' or 'helical'.")
      .def_property_readonly(
          "units", [](const Result& r) { return UnitSystemName(r.units); },
          "The units of the cases' numbers: 'report', 'si' or 'us' (run()'s `units`).")
      .def_property_readonly("completed", &Result::completed, "True when both cases completed.")
      .def("__repr__", [](const Result& r) {
        // Puts every case on its own line, indented by two spaces, with the closing bracket after
        // the last one.
        std::string out = "<flightleak.Result";
        for (const Case& c : r.cases) {
          out += "\n  " + CaseRepr(c);
        }
        return out + ">";
      });
}

// flightleak.run() with a keyword per input and its options.
void BindRun(py::module_& m) {
  // Turns off the signature pybind11 would otherwise write at the top of the docstring. It would
  // read run(*args, **kwargs) and, by standing first, hide the line from TextSignature. The
  // setting ends with this object's scope, so the other bindings are not affected.
  py::options options;
  options.disable_function_signatures();
  // Built once at import; being static, its characters stay valid for as long as the function can
  // be asked for its help.
  static const std::string runDoc = RunDoc();
  using Options = std::array<py::object, 9>;
  // The 9 is the number of options and has to agree with the Options alias, the defaults at the
  // end and the fields handed to RunArguments.
  DefineWithInputs<9>(
      m, "run", runDoc.c_str(),
      [](const std::array<py::object, kInputCount>& inputs, const Options& o) {
        // The options travel by position: o[0] is max_marches, o[1] results_file, and so on to
        // o[8], the model. Since all of them are py::object, swapping two entries in the defaults
        // below still compiles but feeds a value to the wrong field.
        return Run(inputs, RunArguments{o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]});
      },
      {{{"max_marches", py::int_(kMinMarchLimit)},
        {"results_file", py::none()},
        {"material", py::none()},
        {"max_melt_temp", py::none()},
        {"method", py::str(MethodName(kDefaultMethod))},
        {"refine", py::bool_(false)},
        {"inputs", py::none()},
        {"units", py::str("report")},
        {"model", py::none()}}});
}

// flightleak.study() with a keyword per input and its options.
void BindStudy(py::module_& m) {
  // As in BindRun, pybind11's own signature line must stay away for inspect.signature() to find
  // the one in the docstring.
  py::options options;
  options.disable_function_signatures();
  static const std::string studyDoc = StudyDoc();
  using Options = std::array<py::object, 9>;
  // Shares the keyword handling with run(), so both functions refuse the same things with the same
  // words. An input's value is passed on untouched here, be it a number, a range text or an
  // iterable.
  DefineWithInputs<9>(
      m, "study", studyDoc.c_str(),
      [](const std::array<py::object, kInputCount>& inputs, const Options& o) {
        // By position again, in study's order: o[1] is jobs and o[2] the method. The indices do
        // not carry over from BindRun.
        return Study(inputs, StudyArguments{o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]});
      },
      {{{"max_marches", py::int_(kMinMarchLimit)},
        {"jobs", py::none()},
        {"method", py::str(MethodName(kDefaultMethod))},
        {"material", py::none()},
        {"units", py::str("report")},
        {"refine", py::bool_(false)},
        {"max_melt_temp", py::none()},
        {"inputs", py::none()},
        {"model", py::none()}}});
}

// The land's inputs screw() takes: all but those the zone sets.
bool ScrewTakesInput(std::size_t k) {
  // Decides in one place which inputs screw() has: the signature, the list in the help, the names
  // for suggestions and the sorting of the arguments all ask it. The view makes the comparison one
  // of text, not of pointers.
  const std::string_view key = kInputs[k].key;
  return key != "back_pressure" && key != "down_channel_gradient";
}

// Takes the options with their defaults from BindScrew, so the signature cannot drift from what
// the call uses. The prose further down still names defaults by hand, such as 5 for characteristic
// and 'helical' for model, and has to follow a change.
std::string ScrewDoc(const std::vector<std::pair<const char*, py::object>>& options) {
  std::ostringstream doc;
  // Writes the signature itself instead of using TextSignature, which would list the two inputs
  // that screw() refuses and has no place for the screw's own inputs.
  doc << "screw(*";
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (ScrewTakesInput(k)) doc << ", " << KeywordOf(k) << "=None";
  }
  for (const ScrewInputRow& inputRow : kScrewInputs) doc << ", " << inputRow.key << "=None";
  for (const auto& [name, value] : options) {
    // repr turns each default into a Python literal: the text helical gets its quotes, a missing
    // value becomes None and a bool True or False. inspect.signature() could not parse them
    // otherwise.
    doc << ", " << name << "=" << py::repr(value).cast<std::string>();
  }
  doc << ")\n--\n\n";
  doc << "What wear costs: the metering zone of a screw (a channel coupled turn by turn with\n"
         "the flight clearance) at one or more clearances, the first the reference (as new),\n"
         "as `flightleak screw` calculates it. The clearances run on `jobs` threads with the\n"
         "GIL released; Ctrl-C stops them within a fraction of a second and raises\n"
         "KeyboardInterrupt. A clearance that does not complete raises nothing: its row says\n"
         "so in `outcome` and `detail`.\n\n"
         "Parameters\n----------\n"
         "clearance : float, str or an iterable of them\n"
         "    The radial flight clearances, numbers in cm or texts with a unit (\"0.1 mm\").\n"
         "    Default: the inputs file's, else the default clearance.\n"
         "<land inputs> : float or str\n"
         "    As run() takes them:";
  // Running width of the current line, used to wrap the list of inputs near column 88.
  std::size_t column = 22;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const std::string key = KeywordOf(k);
    // clearance is left out because it has an entry of its own above, where it may be several
    // values. It is still a keyword and stays in the signature.
    if (!ScrewTakesInput(k) || key == "clearance") continue;
    // The 2 stands for the space before a key and the comma after it. At column 80 a key of 12
    // letters would reach 94, so a new line begins; its three spaces and the key's own space make
    // the indent of four, and the count goes on from 3 to 17.
    if (column + key.size() + 2 > 88) {
      doc << "\n   ";
      column = 3;
    }
    doc << " " << key << ",";
    column += key.size() + 2;
  }
  // The last key has left a comma behind, and this sentence part continues from it.
  doc << "\n    the land's pressure difference is the zone's.\n";
  // The default is the table's text and not a number, so it is printed as it stands, unlike the
  // defaults of the land's inputs in RunDoc.
  for (const ScrewInputRow& inputRow : kScrewInputs) {
    doc << inputRow.key << " : float or str, default " << inputRow.defaultText << "\n    "
        << inputRow.caption << ": " << inputRow.help << ".\n";
  }
  doc << "method : str, default '" << MethodName(kDefaultMethod) << "'\n"
      << MethodLines()
      << "model : str, default 'helical'\n"
         "    The clearance's model: 'helical' (the land as a strip along the flight) or\n"
         "    'circumferential' (what the model of a single run would have said).\n"
         "case : int, default 1\n"
         "    The clearance's thermal case: 1 (adiabatic flight) or 2 (isothermal flight).\n"
         "flat_plate : bool, default False\n"
         "    The channel as a flat plate (shape factors 1), as the closed forms take it.\n"
         "characteristic : int, default 5\n"
         "    Points of the screw characteristic (0 to twice the operating point's pressure\n"
         "    rise), 0 for none.\n"
         "restoring_speed : bool, default True\n"
         "    Search the screw speed that restores the reference's output.\n"
         "jobs : int or None\n"
         "    Clearances calculated at once, 1..1024; None: the CPUs of the process.\n"
         "max_marches, material, inputs, units\n"
         "    As for run(); `inputs` may hold the screw's keys too.\n\n"
         "Returns\n-------\nScrewTable\n"
         "    A dict of numpy.ndarray, a row per clearance: the columns of the command's\n"
         "    CSV (clearance_cm, output, output_mass, loss, leakage_flow_cm3_s_cm, ...,\n"
         "    past_max_loss, outcome) and detail; `summary`, `max_loss_clearance`,\n"
         "    `characteristic` (a ScrewCharacteristic), `units`, `channel`; to_pandas().\n\n"
         "Example\n-------\n"
         ">>> import flightleak\n"
         ">>> t = flightleak.screw(clearance=[\"0.1 mm\", \"0.3 mm\"], barrel_diameter=\"60 mm\",\n"
         "...                      pressure_rise=\"150 bar\", max_loss=\"10%\")\n"
         ">>> t[\"loss\"], t.summary\n";
  return doc.str();
}

// flightleak.screw(): the land's inputs, the screw's and the command's options
// as keywords.
void BindScrew(py::module_& m) {
  py::options options;
  options.disable_function_signatures();
  // The order of the entries fixes the meaning of rest[0] to rest[10] in the call below: an entry
  // inserted in the middle shifts all that follow. Being static, the list can be read inside the
  // lambda without a capture.
  static const std::vector<std::pair<const char*, py::object>> kOptions = {
      {"method", py::str(MethodName(kDefaultMethod))},
      {"model", py::str("helical")},
      {"case", py::int_(1)},
      {"flat_plate", py::bool_(false)},
      {"characteristic", py::int_(5)},
      {"restoring_speed", py::bool_(true)},
      {"jobs", py::none()},
      {"max_marches", py::int_(kMinMarchLimit)},
      {"material", py::none()},
      {"inputs", py::none()},
      {"units", py::str("report")}};
  // Has to come after kOptions, from which it takes the signature's defaults.
  static const std::string doc = ScrewDoc(kOptions);
  // This list serves the suggestion for a mistyped keyword; the arguments themselves are sorted by
  // the lookups further down. A keyword missing here would still work but would not be suggested.
  std::vector<std::string> names;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    // Leaving out back_pressure and down_channel_gradient keeps them from being suggested for a
    // name that screw() would then refuse.
    if (ScrewTakesInput(k)) names.emplace_back(kInputs[k].key);
  }
  for (const ScrewInputRow& inputRow : kScrewInputs) names.emplace_back(inputRow.key);
  for (const auto& option : kOptions) names.emplace_back(option.first);
  // Does the work of DefineWithInputs by hand, because there are two tables of inputs to fill and
  // two of the land's inputs to refuse. The rules are the same: no positional arguments, and an
  // unknown keyword raises TypeError.
  m.def(
      "screw",
      [names](const py::args& args, const py::kwargs& kwargs) {
        if (!args.empty()) {
          throw py::type_error("screw() takes 0 positional arguments but " +
                               std::to_string(args.size()) + (args.size() == 1 ? " was" : " were") +
                               " given: every argument is a keyword");
        }
        // Keeps the full length of the land's table, so an index means the same input here as in
        // run(). The places of the two inputs that screw() refuses stay None.
        std::array<py::object, kInputCount> inputs;
        inputs.fill(py::none());
        std::array<py::object, kScrewInputCount> screwInputs;
        screwInputs.fill(py::none());
        std::vector<py::object> rest;
        // Copies the defaults anew for each call; writing into kOptions itself would carry one
        // caller's choice over to the next.
        for (const auto& option : kOptions) rest.push_back(option.second);
        for (const auto& [key, value] : kwargs) {
          Py_ssize_t size = 0;
          const char* text = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
          if (text == nullptr) {
            PyErr_Clear();
            RaiseUnexpectedKeyword("screw", key, names);
          }
          // The view points into text that the key object holds, which is fine here because kwargs
          // keeps the key alive for the whole loop.
          const std::string_view name(text, static_cast<std::size_t>(size));
          const py::object given = py::reinterpret_borrow<py::object>(value);
          // A negative index means the name is no input of the land. The final comparison accepts
          // nothing but the exact key, whatever other spellings the lookup may know, so that a
          // keyword works here just when it is in names. back_pressure fails the middle test,
          // matches nothing further down unless another table has it, and ends as an unexpected
          // keyword.
          if (const int k = InputOfKey(name); k >= 0 &&
                                              ScrewTakesInput(static_cast<std::size_t>(k)) &&
                                              name == kInputs[static_cast<std::size_t>(k)].key) {
            inputs[static_cast<std::size_t>(k)] = given;
          } else if (const int s = ScrewInputOfKey(name);
                     s >= 0 && name == kScrewInputs[static_cast<std::size_t>(s)].key) {
            // Reached when the land's table did not take the name, so a key present in both tables
            // would go to the land's input.
            screwInputs[static_cast<std::size_t>(s)] = given;
          } else {
            // The options come last and are few, so a plain search does. An input of the same name
            // would win over an option.
            const auto found = std::find_if(kOptions.begin(), kOptions.end(),
                                            [&](const auto& o) { return name == o.first; });
            // Does not return, so found points at a real entry in the next line.
            if (found == kOptions.end()) RaiseUnexpectedKeyword("screw", key, names);
            rest[static_cast<std::size_t>(found - kOptions.begin())] = given;
          }
        }
        // Unpacks the options by position, from rest[0], the method, to rest[10], the units. All
        // are py::object, so the compiler does not notice two that have changed places.
        return Screw(inputs, screwInputs,
                     ScrewCallArguments{rest[0], rest[1], rest[2], rest[3], rest[4], rest[5],
                                        rest[6], rest[7], rest[8], rest[9], rest[10]});
      },
      doc.c_str());
}

// flightleak.default_inputs().
void BindDefaultInputs(py::module_& m) {
  m.def(
      "default_inputs",
      [] {
        // Builds a new dict at each call, so a caller may change the one returned without touching
        // the defaults.
        py::dict inputs;
        for (std::size_t k = 0; k < kInputCount; ++k) {
          // A dict keeps the order of insertion, so the inputs come out in the order of the table.
          inputs[py::str(KeywordOf(k))] = DefaultInput(k);
        }
        return inputs;
      },
      "The default inputs, keyword -> number in the program's units, in reading order.");
}

}  // namespace

}  // namespace flightleak::python

// Runs when Python first imports the module. An exception that leaves this block makes the import
// fail, and the user does not get a half-registered module.
PYBIND11_MODULE(flightleak, m) {
  using namespace flightleak;
  using namespace flightleak::python;

  // Comes first so that a missing NumPy shows at once as a failed import, before anything is
  // registered, and not later in the middle of a calculation.
  py::module_::import("numpy");
  m.doc() =
      "flightleak: leakage flow of a polymer melt through the radial clearance between a screw\n"
      "flight land and the barrel (non-isothermal, non-Newtonian), for an adiabatic and an\n"
      "isothermal flight.\n\n"
      "run() calculates one design; the result holds both cases with their station tables as\n"
      "NumPy arrays. Units are the program's: cm, rpm, kgf/cm2, degC, g/cm3, cal/(g.degC),\n"
      "cal/(cm.s.degC), gf.s/cm2, degrees, leakage flow in cm3/s per cm (of axial length for\n"
      "the circumferential model, of flight length for the helical one).";
  m.attr("__version__") = ProgramVersion();

  // Fills the exception classes that the functions below raise. It must come before any call that
  // can raise an InputError or issue a warning.
  RegisterErrors(m);
  DefineNotebookHelpers(m);

  // The classes are bound before the functions, and CaseWarning before Case before Result, since
  // each holds the one before. pybind11 looks a type up when it writes a signature or converts a
  // value, and an unknown one shows as a raw C++ name or fails to convert.
  BindWork(m);
  BindCaseWarning(m);
  BindCase(m);
  BindResult(m);
  // From here on the order is free: the four functions depend on the classes and exceptions above,
  // not on one another.
  BindRun(m);
  BindStudy(m);
  BindScrew(m);
  BindDefaultInputs(m);
}
