// The accurate method's entry in the list of methods (solver/Method.h).
#include "solver/Method.h"
#include "solver/accurate/AccurateMethod.h"

namespace flightleak {

namespace {

constexpr ClearanceModel kModels[] = {ClearanceModel::Circumferential, ClearanceModel::Helical};

class AccurateMethod final : public CaseMethod {
 public:
  const MethodTraits& Traits() const override {
    static constexpr MethodTraits traits{
        .name = "accurate",
        .help =
            "the one to trust: second order along the land and across the clearance, its "
            "grid refined to its tolerance, back flow and reverse flow too",
        .orderAlong = 2,
        .orderAcross = 2,
        .backFlow = true,
        .errorControlledGrid = true,
        .models = kModels,
    };
    return traits;
  }
  CalculationResult Solve(const CalculationInputs& inputs,
                          const CalculationOptions& options) const override {
    if (options.grid || !options.afterCase) {
      return accurate::Calculate(inputs, options);
    }
    // The error control solves whole calculations on several grids: only
    // the cases of the one it returns are final.
    CalculationOptions each = options;
    each.afterCase = nullptr;
    return ReportCases(accurate::Calculate(inputs, each), options);
  }
};

}  // namespace

const CaseMethod& AccurateCaseMethod() {
  static const AccurateMethod method;
  return method;
}

}  // namespace flightleak
