// The output protocol, the same for every method: one Init call at the start, one Point call per
// output point with f last evaluated at exactly that point, one Done call at the end; the result
// holds the start and exactly the Point calls; a non-zero return stops the solve.
#include <vector>

#include <gtest/gtest.h>

#include "method_cases.hpp"
#include "problems.hpp"

namespace solver_tests {
namespace {

using solvers::OdeOptions;
using solvers::OdeResult;
using solvers::OutputKind;

/// A right-hand side that remembers where it was last evaluated, like the caller's model does,
/// and an output callback that checks each call against that memory.
class Recorder {
public:
    explicit Recorder(const Problem& problem, long stopAtPoint = -1)
        : problem_(problem), stopAtPoint_(stopAtPoint) {}

    solvers::RhsFunction rhs() {
        return [this](double t, const Vector& y, Vector& dy) {
            latestT_ = t;
            latestY_ = y;
            ++evaluations_;
            problem_.f(t, y, dy);
        };
    }

    solvers::OutputFunction output() {
        return [this](double t, const Vector& y, OutputKind kind) {
            calls.push_back({kind, t, y, evaluations_});
            if (kind != OutputKind::Done) {
                EXPECT_EQ(latestT_, t) << "call " << calls.size();
                EXPECT_EQ(latestY_, y) << "call " << calls.size();
            }
            const bool stop = kind == OutputKind::Point && ++points_ == stopAtPoint_;
            return stop ? 1 : 0;
        };
    }

    struct Call {
        OutputKind kind;
        double t;
        Vector y;
        long evaluationsBefore;
    };
    std::vector<Call> calls;

private:
    Problem problem_;
    long stopAtPoint_;
    long points_ = 0;
    long evaluations_ = 0;
    double latestT_ = NAN;
    Vector latestY_;
};

class OutputProtocolTest : public testing::TestWithParam<MethodCase> {};

void expectProtocol(const std::vector<Recorder::Call>& calls, const OdeResult& result, double t0,
                    const Vector& y0, const std::string& label) {
    ASSERT_GE(calls.size(), 2u) << label;
    EXPECT_EQ(calls.front().kind, OutputKind::Init) << label;
    EXPECT_EQ(calls.front().t, t0) << label;
    EXPECT_EQ(calls.front().y, y0) << label;
    EXPECT_EQ(calls.back().kind, OutputKind::Done) << label;
    ASSERT_EQ(result.size(), calls.size() - 1) << label << ": the start and every Point call";
    for (std::size_t k = 1; k + 1 < calls.size(); ++k) {
        EXPECT_EQ(calls[k].kind, OutputKind::Point) << label << " call " << k;
        EXPECT_EQ(result.t[k], calls[k].t) << label << " call " << k;
        EXPECT_EQ(row(result, k), calls[k].y) << label << " call " << k;
        EXPECT_GT(calls[k].t, calls[k - 1].t) << label << " call " << k;
    }
    EXPECT_EQ(calls.back().t, result.t.back()) << label;
    EXPECT_EQ(calls.back().y, row(result, result.size() - 1)) << label;
}

TEST_P(OutputProtocolTest, EveryOutputCallSeesFEvaluatedAtItsPoint) {
    const Problem problem = kepler(0.5);
    struct Case {
        std::string label;
        double refine;
        std::vector<double> stopTimes;
    };
    const Case cases[] = {
        {"Refine 1", 1, {}},
        {"Refine 4", 4, {}},
        {"Refine 1 with stop times", 1, {7, 2.5, 7, 30, -1}},
        {"Refine 3 with stop times", 3, {7, 2.5, 7, 30, -1}},
    };
    for (const Case& c : cases) {
        Recorder recorder(problem);
        OdeOptions options;
        options.RelTol = 1e-5;
        options.AbsTol = 1e-8;
        options.Refine = c.refine;
        options.StopTimes = c.stopTimes;
        options.OutputFcn = recorder.output();
        const OdeResult result =
            solveOde(GetParam().method, recorder.rhs(), 0, 20, problem.initial(), options);
        expectProtocol(recorder.calls, result, 0, problem.initial(), c.label);
        EXPECT_EQ(result.t.back(), 20) << c.label;
        // Each step end is evaluated already by the step (Refine 1) or else by an interpolated
        // point, except at stop times, where the restart evaluation serves, and at the span end,
        // which the step sees only from its own side.
        const long stopsInside = c.stopTimes.empty() ? 0 : 2;
        const long expectedOutputEvals =
            c.refine == 1 && GetParam().stepEndEvaluated
                ? 1
                : static_cast<long>(c.refine) * result.stats.steps - stopsInside;
        if (GetParam().stepEndEvaluated) {
            EXPECT_EQ(result.stats.outputEvals, expectedOutputEvals) << c.label;
        } else {
            // An iteration whose last correction is exactly zero ends at its last evaluation.
            EXPECT_LE(result.stats.outputEvals, expectedOutputEvals) << c.label;
            EXPECT_GE(result.stats.outputEvals, expectedOutputEvals - result.stats.steps / 20)
                << c.label;
        }
    }
}

TEST_P(OutputProtocolTest, NonZeroReturnStopsTheSolve) {
    const Problem problem = kepler(0.5);
    for (long stopAt : {1L, 5L, 6L}) {
        Recorder recorder(problem, stopAt);
        OdeOptions options;
        options.Refine = 3;
        options.OutputFcn = recorder.output();
        const OdeResult result =
            solveOde(GetParam().method, recorder.rhs(), 0, 20, problem.initial(), options);
        expectProtocol(recorder.calls, result, 0, problem.initial(),
                       "stop at point " + std::to_string(stopAt));
        EXPECT_EQ(result.size(), static_cast<std::size_t>(1 + stopAt));
        const auto& last = recorder.calls[recorder.calls.size() - 2];
        EXPECT_EQ(recorder.calls.back().evaluationsBefore, last.evaluationsBefore)
            << "no work after the stop";
    }
}

// A caller that records through the callback can leave the points out of the result: the calls
// and the work stay the same, the result keeps the last point and counts them all.
TEST_P(OutputProtocolTest, PointsLeftOutOfTheResultChangeNoCall) {
    const Problem problem = kepler(0.5);
    auto solve = [&](bool keep, Recorder& recorder) {
        OdeOptions options;
        options.Refine = 2;
        options.StopTimes = {7};
        options.OutputFcn = recorder.output();
        options.KeepOutputs = keep;
        return solveOde(GetParam().method, recorder.rhs(), 0, 20, problem.initial(), options);
    };
    Recorder kept(problem), left(problem);
    const OdeResult all = solve(true, kept), last = solve(false, left);
    ASSERT_EQ(left.calls.size(), kept.calls.size());
    for (std::size_t k = 0; k < kept.calls.size(); ++k) {
        EXPECT_EQ(left.calls[k].t, kept.calls[k].t) << k;
        EXPECT_EQ(left.calls[k].y, kept.calls[k].y) << k;
    }
    EXPECT_EQ(all.points, all.size());
    EXPECT_EQ(last.points, all.size());
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.t[0], all.t.back());
    EXPECT_EQ(row(last, 0), row(all, all.size() - 1));
    EXPECT_EQ(last.stats.rhsEvals, all.stats.rhsEvals);
}

TEST_P(OutputProtocolTest, NonZeroReturnFromInitStopsBeforeTheFirstStep) {
    const Problem problem = decay();
    Recorder recorder(problem);
    OdeOptions options;
    options.OutputFcn = [&](double t, const Vector& y, OutputKind kind) {
        recorder.output()(t, y, kind);
        return 1;
    };
    const OdeResult result =
        solveOde(GetParam().method, recorder.rhs(), 0, 1, problem.initial(), options);
    expectProtocol(recorder.calls, result, 0, problem.initial(), "stop at Init");
    EXPECT_EQ(result.stats.steps, 0);
}

INSTANTIATE_FOR_EVERY_METHOD(OutputProtocolTest);

}  // namespace
}  // namespace solver_tests
