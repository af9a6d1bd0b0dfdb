#include "study/StudyRequest.h"

#include <optional>

namespace flightleak {

void ApplyRequestOptions(StudyPlan& plan, RequestOptions options, bool materialPrefix) {
  for (std::size_t k = 0; k < kInputCount; ++k) {
    options.typed[k] = !plan.values[k].empty();
  }
  const PreparedRequest prepared = PrepareRequest(options);
  // The study checks each of its methods with each of its models and helix
  // angles itself (StudyModelProblem).
  if (prepared.refusal && prepared.refusal->part != RefusedPart::Model) {
    const RefusedPart part = prepared.refusal->part;
    const char* prefix = !materialPrefix                   ? ""
                         : part == RefusedPart::Material   ? "--material: "
                         : part == RefusedPart::InputsFile ? "--inputs: "
                                                           : "";
    throw StudyError(prefix + prepared.refusal->message);
  }
  plan.units = prepared.units;
  plan.viscosityWindow = prepared.checks.viscosityWindow;
  // (prepared.request holds the default texts for the inputs the study
  // sweeps; their values are checked by the caller, with the material's.)
  plan.maxMeltTemp = prepared.checks.maxMeltTemp;
  if (plan.models.empty() && prepared.request.model != ClearanceModel::Circumferential) {
    plan.models = {prepared.request.model};
  }
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const std::optional<double>& value = prepared.request.inputValues[k];
    if (value && !options.typed[k]) {
      SetStudyValues(plan, static_cast<int>(k), {*value});
    }
  }
}

}  // namespace flightleak
