// study(): the product of values given per input, calculated by the study
// runner on worker threads, as a table of NumPy columns.
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/InputNames.h"
#include "base/Outcome.h"
#include "base/PhysicalInputs.h"
#include "materials/Units.h"
#include "python/Bindings.h"
#include "solver/Method.h"
#include "study/Study.h"
#include "study/StudyColumns.h"
#include "study/StudyRequest.h"

namespace flightleak::python {

namespace {

// One item of an input's values: a number, a text read as run() reads it, or
// a range "A:B:N" (N evenly spaced values from A to B, both included, each
// end with its own unit or none) read as the command line's study reads it.
std::vector<double> ReadValue(std::size_t k, const py::handle& item) {
  if (py::isinstance<py::str>(item)) {
    const std::string text = Utf8Text(item, KeywordOf(k));
    if (text.find(':') != std::string::npos) {
      try {
        return ReadStudyValues(static_cast<int>(k), {text}, InputNaming::Keyword);
      } catch (const StudyError& e) {
        RaiseInputError(e.what());
      }
    }
  }
  return {ReadInput(k, item)};
}

// The values of one input: a number, a text or a range, or an iterable of
// them.
std::vector<double> ReadValues(std::size_t k, const py::handle& argument) {
  if (py::isinstance<py::str>(argument) || !py::hasattr(argument, "__iter__")) {
    return ReadValue(k, argument);
  }
  std::vector<double> values;
  for (const py::handle item : argument) {
    const std::vector<double> read = ReadValue(k, item);
    values.insert(values.end(), read.begin(), read.end());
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

// One column of the table: whole numbers, floating-point numbers (NaN for a
// missing figure) or texts.
struct TableColumn {
  enum class Kind { Whole, Real, Text } kind = Kind::Real;
  std::vector<std::int64_t> whole;
  std::vector<double> real;
  std::vector<std::string> text;
};

TableColumn::Kind KindOf(StudyColumnKind kind) {
  switch (kind) {
    case StudyColumnKind::Count:
    case StudyColumnKind::Whole:
      return TableColumn::Kind::Whole;
    case StudyColumnKind::Number:
      return TableColumn::Kind::Real;
    case StudyColumnKind::Text:
      return TableColumn::Kind::Text;
  }
  return TableColumn::Kind::Text;
}

// The rows of a study as columns: those of the CSV (StudyColumns), numbers in
// the format's units as the CSV writes them; then `detail`.
class Table {
 public:
  explicit Table(const StudyTableFormat& format) : columns_(StudyColumns(format)) {
    for (const StudyColumn& column : columns_) {
      names_.push_back(column.name);
      values_.push_back(TableColumn{KindOf(column.kind), {}, {}, {}});
    }
    names_.emplace_back("detail");
    values_.push_back(TableColumn{TableColumn::Kind::Text, {}, {}, {}});
  }

  void Add(const StudyRow& row, const CaseResult& c) {
    for (std::size_t n = 0; n < columns_.size(); ++n) {
      const StudyCell cell = columns_[n].value(row);
      TableColumn& out = values_[n];
      switch (columns_[n].kind) {
        case StudyColumnKind::Count:
          out.whole.push_back(static_cast<std::int64_t>(cell.count));
          break;
        case StudyColumnKind::Whole:
          out.whole.push_back(cell.whole);
          break;
        case StudyColumnKind::Number:
          out.real.push_back(cell.number.value_or(std::nan("")));
          break;
        case StudyColumnKind::Text:
          out.text.push_back(cell.text);
          break;
      }
    }
    values_.back().text.push_back(c.detail);
  }

  // The table as a StudyTable (a dict of NumPy arrays, name -> column).
  py::object ToPython() const {
    py::dict table;
    for (std::size_t n = 0; n < names_.size(); ++n) {
      const TableColumn& c = values_[n];
      switch (c.kind) {
        case TableColumn::Kind::Whole:
          table[py::str(names_[n])] =
              py::array_t<std::int64_t>(static_cast<py::ssize_t>(c.whole.size()), c.whole.data());
          break;
        case TableColumn::Kind::Real:
          table[py::str(names_[n])] =
              py::array_t<double>(static_cast<py::ssize_t>(c.real.size()), c.real.data());
          break;
        case TableColumn::Kind::Text: {
          py::list items;
          for (const std::string& v : c.text) {
            items.append(py::str(v));
          }
          table[py::str(names_[n])] =
              py::module_::import("numpy").attr("array")(items, py::arg("dtype") = "object");
          break;
        }
      }
    }
    return py::module_::import("flightleak").attr("StudyTable")(table);
  }

 private:
  const std::vector<StudyColumn>& columns_;
  std::vector<std::string> names_;
  std::vector<TableColumn> values_;
};

}  // namespace

py::object Study(const std::array<py::object, kInputCount>& arguments, const StudyArguments& a) {
  StudyPlan plan;
  for (const Method m : ReadMethods(a.method)) {
    plan.methods.push_back(m);
  }
  if (plan.methods.size() == 1 && plan.methods[0] == kDefaultMethod) {
    plan.methods.clear();
  }
  plan.models = ReadModels(a.model);
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (!arguments[k].is_none()) {
      SetStudyValues(plan, static_cast<int>(k), ReadValues(k, arguments[k]));
    }
  }
  RequestOptions options;
  options.unitsName = ReadUnits(a.units);
  if (!a.material.is_none()) {
    options.material = FileSystemName(a.material);
  }
  if (!a.inputs.is_none()) {
    options.inputsFile = FileSystemName(a.inputs);
  }
  ReadMaxMeltTemp(a.maxMeltTemp, options);
  try {
    ApplyRequestOptions(plan, options, false);
  } catch (const StudyError& e) {
    RaiseInputError(e.what());
  }
  for (std::size_t k = 0; k < kInputCount; ++k) {
    for (const double value : plan.values[k]) {
      if (const std::optional<std::string> problem = PhysicalKeywordProblem(k, value)) {
        RaiseInputError(*problem);
      }
    }
  }
  if (const std::optional<std::string> problem = StudyModelProblem(plan)) {
    RaiseInputError(*problem);
  }
  plan.maxMarches = ReadMarchLimit(a.maxMarches);
  plan.refine = ReadFlag("refine", a.refine);
  const int jobs = ReadJobs(a.jobs);
  try {
    StudyPointCount(plan);
  } catch (const StudyError& e) {
    RaiseInputError(e.what());
  }

  StudyWarnings warnings;
  const Table rows = RunInterruptibly([&](const std::atomic<bool>* cancel) {
    Table out(TableFormatOf(plan));
    StudyRunOptions runOptions;
    runOptions.jobs = jobs;
    runOptions.cancel = cancel;
    RunStudy(plan, runOptions, [&](const StudyPointResult& p) {
      for (std::size_t n = 0; n < 2; ++n) {
        out.Add(p.rows[n], p.result.cases[n]);
        warnings.Add(p.result.cases[n]);
      }
    });
    return out;
  });
  py::object table = rows.ToPython();
  WarnOfStudy(warnings);
  return table;
}

}  // namespace flightleak::python
