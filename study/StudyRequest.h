// A study's plan completed from the options a single run takes: the unit
// system of its rows, an inputs file, a material file or name, and the
// degradation limit, read
// exactly as the single run reads them (PrepareRequest). The command line's
// `study` and Python's study() both build their plans through here.
#pragma once

#include "run/RunInputs.h"
#include "study/Study.h"

namespace flightleak {

// Sets plan.units, plan.viscosityWindow and plan.maxMeltTemp from `options`,
// the inputs file's model when the plan names none,
// and gives every input the study does not sweep (no values in `plan`) the
// inputs file's value, else the material's, when they have one.
// `options.typed` is set here from the plan. Throws StudyError with the
// request's refusal, its message prefixed with "--material: " or "--inputs: "
// when the material or the inputs file was refused and `materialPrefix` is
// set.
void ApplyRequestOptions(StudyPlan& plan, RequestOptions options, bool materialPrefix = true);

}  // namespace flightleak
