// The standard method's entry in the list of methods (Method.h).
#include "solver/Method.h"

namespace flightleak {

namespace {

constexpr ClearanceModel kModels[] = {ClearanceModel::Circumferential};

class StandardMethod final : public CaseMethod {
 public:
  const MethodTraits& Traits() const override {
    static constexpr MethodTraits traits{
        .name = "standard",
        .help =
            "the window's, kept to reproduce its reports: 20 x 40 grid, first order along the "
            "land, unreliable where the melt flows back",
        // The march lags the coefficients a step along the land; the
        // conduction across the clearance is central.
        .orderAlong = 1,
        .orderAcross = 2,
        .backFlow = false,
        .errorControlledGrid = false,
        .original = true,
        .models = kModels,
        // Its grid and its long double forms are made for kHelixAngleDegrees.
        .anyHelixAngle = false,
    };
    return traits;
  }
  CalculationResult Solve(const CalculationInputs& inputs,
                          const CalculationOptions& options) const override {
    return CalculateStandard(inputs, options);
  }
};

}  // namespace

const CaseMethod& StandardCaseMethod() {
  static const StandardMethod method;
  return method;
}

}  // namespace flightleak
