// The driver against the stepper contract, with a scripted stepper standing in for the implicit
// and multistep methods to come: failed stage iterations, restarts at stop times, steps that
// never cross a stop time.
#include "solvers/driver.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "problems.hpp"

namespace solver_tests {
namespace {

using solvers::Attempt;
using solvers::AttemptStatus;

/// Euler steps whose attempts fail their stage iteration as scripted; records every call.
class ScriptedStepper final : public solvers::Stepper {
public:
    ScriptedStepper(solvers::RhsEvaluator& rhs, int newtonFailures)
        : Stepper(1), rhs_(rhs), failuresLeft_(newtonFailures), f_(1) {}

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        f_ = dydt;
    }
    Attempt attempt(double tNew) override {
        attempts.push_back({t_, tNew});
        if (failuresLeft_ > 0) {
            --failuresLeft_;
            return {AttemptStatus::NewtonFailed, 0};
        }
        tNew_ = tNew;
        yNew_ = y_ + (tNew - t_) * f_;
        return {AttemptStatus::Completed, 0.5};
    }
    void accept() override {
        advance();
        rhs_(t_, y_, f_);
    }
    void interpolate(double, Vector&) const override {
        ADD_FAILURE() << "Refine 1 needs no interpolation";
    }
    void restart(const Vector& dydt) override {
        restarts.push_back({t_, dydt[0]});
        f_ = dydt;
    }
    int errorOrder() const override { return 1; }

    std::vector<std::pair<double, double>> attempts;  ///< (from, to)
    std::vector<std::pair<double, double>> restarts;  ///< (time, derivative given)

private:
    solvers::RhsEvaluator& rhs_;
    int failuresLeft_;
    Vector f_;
};

struct DrivenRun {
    solvers::OdeResult result;
    std::vector<std::pair<double, double>> attempts, restarts;
    long initCalls = 0;
};

/// y' = 1 before t = 1 and 2 after it (a schedule that switches at the stop times 1 and 2.5).
DrivenRun drive(int newtonFailures, std::vector<double> stopTimes) {
    const solvers::RhsFunction f = [](double t, const Vector&, Vector& dy) {
        dy[0] = t < 1 ? 1 : t < 2.5 ? 2 : 3;
    };
    solvers::RhsEvaluator rhs(f, 1, 1);
    const solvers::ErrorNorm norm(1e-3, 1e-6);
    ScriptedStepper stepper(rhs, newtonFailures);
    DrivenRun run;
    const solvers::OutputFunction output = [&](double, const Vector&, solvers::OutputKind kind) {
        run.initCalls += kind == solvers::OutputKind::Init;
        return 0;
    };
    run.result =
        integrate(stepper, rhs, norm, 0, 4, Vector::Zero(1), {0.25, 1, output, stopTimes, true});
    run.attempts = stepper.attempts;
    run.restarts = stepper.restarts;
    return run;
}

TEST(Driver, FailedStageIterationHalvesTheStepWithoutGrowthAfterIt) {
    const DrivenRun run = drive(2, {});
    ASSERT_GE(run.attempts.size(), 4u);
    const double first = run.attempts[0].second - run.attempts[0].first;
    EXPECT_DOUBLE_EQ(run.attempts[1].second - run.attempts[1].first, first / 2);
    EXPECT_DOUBLE_EQ(run.attempts[2].second - run.attempts[2].first, first / 4);
    EXPECT_DOUBLE_EQ(run.attempts[3].second - run.attempts[3].first, first / 4)
        << "no growth right after failures";
    EXPECT_EQ(run.result.stats.failedSteps, 2);
    EXPECT_EQ(run.result.t.back(), 4);
}

TEST(Driver, StepperRestartsAtEachStopTimeWithTheNewDerivative) {
    const DrivenRun run = drive(0, {2.5, 1, 7, 0});
    EXPECT_EQ(run.restarts, (std::vector<std::pair<double, double>>{{1, 2}, {2.5, 3}}));
    EXPECT_EQ(run.initCalls, 1) << "a restart is no new start";
    for (const auto& [from, to] : run.attempts) {
        for (double stop : {1.0, 2.5}) {
            EXPECT_FALSE(from < stop && to > stop)
                << "attempt " << from << " -> " << to << " crosses " << stop;
        }
        EXPECT_LE(to - from, 0.25) << "MaxStep";
    }
    // Euler is exact on a piecewise constant slope when the steps meet the switches.
    EXPECT_DOUBLE_EQ(run.result.y.back(), 1 + 2 * 1.5 + 3 * 1.5);
}

}  // namespace
}  // namespace solver_tests
