// study(): the product of values given per input, calculated by the study
// runner on worker threads, as a table of NumPy columns.
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/InputNames.h"
#include "base/Outcome.h"
#include "base/PhysicalInputs.h"
#include "python/Bindings.h"
#include "study/Study.h"

namespace flightleak::python {

namespace {

// The values of one input: a number or text, or an iterable of them.
std::vector<double> ReadValues(std::size_t k, const py::handle& argument) {
  if (py::isinstance<py::str>(argument) || !py::hasattr(argument, "__iter__")) {
    return {ReadInput(k, argument)};
  }
  std::vector<double> values;
  for (const py::handle item : argument) {
    values.push_back(ReadInput(k, item));
  }
  if (values.empty()) {
    RaiseInputError(KeywordOf(k) + " has no values");
  }
  return values;
}

int ReadJobs(const py::handle& argument) {
  if (argument.is_none()) {
    return AvailableCpus();
  }
  if (py::isinstance<py::bool_>(argument) || !py::hasattr(argument, "__index__")) {
    throw py::type_error("jobs must be an integer or None, not " +
                         py::type::handle_of(argument).attr("__name__").cast<std::string>());
  }
  // The command line's limits; the study runs no more workers than the CPUs
  // and the points allow (StudyWorkers).
  return static_cast<int>(WholeNumberIn(argument, "jobs", kMinStudyJobs, kMaxStudyJobs));
}

// The columns after the inputs, in the order of StudyColumnNames().
constexpr std::size_t kFigureCount = 8;
constexpr std::size_t kColumnCount = 1 + kInputCount + 3 + kFigureCount + 1;

struct Rows {
  std::vector<std::int64_t> point, caseNumber, marches;
  std::array<std::vector<double>, kInputCount> inputs;
  std::array<std::vector<double>, kFigureCount> figures;
  std::vector<std::string> outcome, warnings, detail;

  void Add(const StudyRow& row, const CaseResult& c) {
    point.push_back(static_cast<std::int64_t>(row.point));
    for (std::size_t k = 0; k < kInputCount; ++k) {
      inputs[k].push_back(InputValue(row.inputs, static_cast<int>(k)));
    }
    caseNumber.push_back(row.caseNumber);
    outcome.emplace_back(OutcomeName(row.outcome));
    marches.push_back(row.marches);
    const std::array<double, kFigureCount> values{
        row.leakageFlow, row.exitMixingCupTemp, row.maxTemp,     row.maxTempX,
        row.maxTempY,    row.minPressure,       row.maxPressure, row.maxAbsShearRate};
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      figures[f].push_back(row.hasFigures ? values[f] : std::nan(""));
    }
    std::string codes;
    for (const std::string& code : row.warnings) {
      codes += (codes.empty() ? "" : ";") + code;
    }
    warnings.push_back(std::move(codes));
    detail.push_back(c.detail);
  }
};

template <class T>
py::array Column(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::array TextColumn(const std::vector<std::string>& values) {
  py::list items;
  for (const std::string& v : values) {
    items.append(py::str(v));
  }
  return py::module_::import("numpy").attr("array")(items, py::arg("dtype") = "object");
}

}  // namespace

py::dict Study(const std::array<py::object, kInputCount>& arguments, const py::handle& maxMarches,
               const py::handle& jobsArgument, const py::handle& method) {
  StudyPlan plan;
  if (const Method m = ReadMethod(method); m != Method::Standard) {
    plan.methods = {m};
  }
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (!arguments[k].is_none()) {
      SetStudyValues(plan, static_cast<int>(k), ReadValues(k, arguments[k]));
    }
  }
  if (const std::optional<std::string> problem = PhysicalValuesProblem(plan.values)) {
    RaiseInputError(*problem);
  }
  plan.maxMarches = ReadMarchLimit(maxMarches);
  const int jobs = ReadJobs(jobsArgument);
  try {
    StudyPointCount(plan);
  } catch (const StudyError& e) {
    RaiseInputError(e.what());
  }

  const Rows rows = RunInterruptibly([&](const std::atomic<bool>* cancel) {
    Rows out;
    StudyRunOptions options;
    options.jobs = jobs;
    options.cancel = cancel;
    RunStudy(plan, options, [&](const StudyPointResult& p) {
      for (std::size_t n = 0; n < 2; ++n) {
        out.Add(p.rows[n], p.result.cases[n]);
      }
    });
    return out;
  });

  const std::vector<std::string>& names = StudyColumnNames();
  if (names.size() != kColumnCount) {
    throw std::logic_error("the study's columns changed: study() must follow");
  }
  py::dict table;
  std::size_t column = 0;
  table[py::str(names[column++])] = Column(rows.point);
  for (std::size_t k = 0; k < kInputCount; ++k) {
    table[py::str(names[column++])] = Column(rows.inputs[k]);
  }
  table[py::str(names[column++])] = Column(rows.caseNumber);
  table[py::str(names[column++])] = TextColumn(rows.outcome);
  table[py::str(names[column++])] = Column(rows.marches);
  for (std::size_t f = 0; f < kFigureCount; ++f) {
    table[py::str(names[column++])] = Column(rows.figures[f]);
  }
  table[py::str(names[column++])] = TextColumn(rows.warnings);
  table["detail"] = TextColumn(rows.detail);
  return table;
}

}  // namespace flightleak::python
