/*
 * Walks an entrained example run through runSolver and checks the rows left in the context's
 * tables, the returned row count, the work recorded per span and the early-stop text. Each test
 * builds its own ExampleRun, adjusts its context, state or options where needed and calls walk();
 * the rows are then read back through times() and the context. The SpanWalk cases repeat for seven
 * method names, while the plain tests cover an empty span table, an unrecognised name, a wrong
 * state size and a method that gives up.
 */
#include "integration/run_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "forcing/state_t.hpp"
#include "integration/model_ode.hpp"
#include "support/entrained_example.hpp"

namespace kesmor {
namespace {

struct ExampleRun {
    RunContext ctx = testing_support::entrainedContext();
    std::vector<double> state = testing_support::exampleNumbers("States.txt");
    // Filled by position, so reordering the fields of OdeRunOptions would hand these numbers to
    // other settings.
    OdeRunOptions options{1, 1, 1e-6, 1e-9};

    std::size_t walk(const std::string& solver, const std::vector<TimeSpan>& spans,
                     std::optional<std::string>* earlyStop = nullptr,
                     std::vector<SpanWork>* work = nullptr) {
        return runSolver(ctx, solver, options, spans, state, earlyStop, work);
    }
    // Table counts rows and columns from 1, the returned vector from 0: t[r - 1] is the time of
    // table row r.
    std::vector<double> times() const {
        std::vector<double> t;
        for (std::size_t r = 1; r <= ctx.TIME_POINTS.rows(); ++r)
            t.push_back(ctx.TIME_POINTS.at(r, 1));
        return t;
    }
};

class SpanWalk : public ::testing::TestWithParam<std::string> {};

TEST_P(SpanWalk, CountsEveryRowOnceAcrossSpans) {
    ExampleRun run;
    // A record is state number, time, amount and kind: y(4) is doubled at 10 h and halved at 30 h,
    // the two borders of the spans below.
    run.ctx.STATE_PET = {{4, 10, 2, 'f'}, {4, 30, 0.5, 'f'}};
    const std::size_t val = run.walk(GetParam(), {{0, 10}, {10, 30}, {30, 48}});
    EXPECT_EQ(val, *run.ctx.NextRow);
    EXPECT_EQ(val, run.ctx.TIME_POINTS.rows());
    const std::vector<double> t = run.times();
    EXPECT_EQ(t.front(), 0);
    EXPECT_EQ(t.back(), 48);
    EXPECT_EQ(std::count(t.begin(), t.end(), 10.0), 1);  // border rows appear once
    EXPECT_EQ(std::count(t.begin(), t.end(), 30.0), 1);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

TEST_P(SpanWalk, RowsAtLightSwitchesCarryTheNewValue) {
    ExampleRun run;
    run.walk(GetParam(), {{0, 48}});
    const std::vector<double> t = run.times();
    for (double sw : {12.0, 24.0, 36.0}) {
        // An exact match on the double: a step that ended merely near 12 would not be found. The
        // assertion has to come before the iterator serves as a row index.
        const auto at = std::find(t.begin(), t.end(), sw);
        ASSERT_NE(at, t.end()) << "no row at the switch " << sw;
        const double light = run.ctx.LD_CYCLE.at(static_cast<std::size_t>(at - t.begin()) + 1, 1);
        // For 24 the remainder is 0, so the light is on; for 12 and 36 it is 12, so it is off.
        EXPECT_EQ(light, std::fmod(sw, 24) == 0 ? 1 : 0) << "at " << sw;
    }
}

// With Refine above 1, rows also lie between the ends of steps. The light and parameter values
// stored beside such a row have to be those of the row's own time, not those of whichever
// evaluation came last.
TEST_P(SpanWalk, EveryRowBelongsToItsOwnTimeAlsoAtInterpolatedPoints) {
    ExampleRun run;
    run.options.Refine = 4;
    run.ctx.PARAM_PET = {{1, 5.3, 7.1, 2, 'f'}};
    run.ctx.PETURBED_PARAMS = {1};
    run.ctx.PARAMETERS = Table(0, 1);
    run.walk(GetParam(), {{0, 24}});
    const std::vector<double> t = run.times();
    ASSERT_GT(t.size(), 20u);
    for (std::size_t r = 1; r <= t.size(); ++r) {
        const double time = t[r - 1];
        EXPECT_EQ(run.ctx.LD_CYCLE.at(r, 1), std::fmod(time, 24) < 12 ? 1 : 0) << "row " << r;
        // The window includes its start and excludes its end: a row at 5.3 has the doubled P(1),
        // one at 7.1 the plain value again.
        const double p1 = run.ctx.PARAM_VALS[0] * (time >= 5.3 && time < 7.1 ? 2 : 1);
        EXPECT_EQ(run.ctx.PARAMETERS.at(r, 1), p1) << "row " << r << " t " << time;
    }
}

// The times rise to 30, fall back to 10 and rise to 48, so they are not sorted here. The last span
// crosses 30 again without a border there, which leaves the one exact 30 to the border of the
// first two spans.
TEST_P(SpanWalk, BackwardSpanEndsAtItsEnd) {
    ExampleRun run;
    run.ctx.STATE_PET = {{1, 30, 1, 'x'}, {1, 10, 1, 'x'}};
    const std::size_t val = run.walk(GetParam(), {{0, 30}, {30, 10}, {10, 48}});
    const std::vector<double> t = run.times();
    EXPECT_EQ(val, t.size());
    EXPECT_EQ(t.back(), 48);
    EXPECT_EQ(std::count(t.begin(), t.end(), 30.0), 1);
}

TEST_P(SpanWalk, WorkOfEachSpanIsThatOfTheLibrarysSolve) {
    const std::vector<TimeSpan> spans{{0, 10}, {10, 30}, {30, 48}};
    const std::vector<StatePerturbation> jumps{{4, 10, 2, 'f'}, {4, 30, 0.5, 'f'}};
    ExampleRun run;
    run.ctx.STATE_PET = jumps;
    std::vector<SpanWork> work;
    run.walk(GetParam(), spans, nullptr, &work);
    ASSERT_EQ(work.size(), spans.size());

    // The same spans solved directly, each from the state the one before ended in, jumps applied.
    const std::map<std::string, solvers::Method> methods{
        {"ode45", solvers::Method::DormandPrince45},
        {"ode23", solvers::Method::BogackiShampine23},
        {"ode113", solvers::Method::AdamsBashforthMoulton},
        {"ode23s", solvers::Method::Rosenbrock23},
        {"ode23t", solvers::Method::Trapezoidal},
        {"ode23tb", solvers::Method::TRBDF2},
        {"ode15s", solvers::Method::NDF15}};
    // A second run with its own context, so that neither walk finds values the other one stored.
    ExampleRun direct;
    direct.ctx.STATE_PET = jumps;
    std::vector<double> state = direct.state;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const auto [start, end] = spans[k];
        // The jump comes before the solve: at k = 1, y(4) is doubled at 10 h and then integrated
        // to 30 h.
        state = state_t(direct.ctx, state, start);
        solvers::OdeOptions options;
        options.RelTol = direct.options.RelTol;
        options.AbsTol = direct.options.AbsTol;
        options.MaxStep = direct.options.MaxStep;
        options.Refine = direct.options.Refine;
        // The counts are compared exactly, so the direct solve needs the same stop times,
        // tolerances and Jacobian; a different setting could change the steps taken.
        options.StopTimes = switchTimes(direct.ctx, start, end);
        options.OutputFcn = [](double, const solvers::Vector&, solvers::OutputKind) { return 0; };
        options.Jacobian = modelJacobian(direct.ctx);
        options.JacobianPattern = modelJacobianPattern();
        // The map only views `state`, so the vector must stay untouched until the solve returns;
        // it is overwritten at the end of the loop body.
        const solvers::OdeResult r =
            solvers::solveOde(methods.at(GetParam()), modelRhs(direct.ctx), start, end,
                              Eigen::Map<const solvers::Vector>(
                                  state.data(), static_cast<Eigen::Index>(state.size())),
                              options);
        const solvers::SolverStats& got = work[k].ode;
        EXPECT_EQ(work[k].span, spans[k]);
        EXPECT_EQ(got.steps, r.stats.steps) << "span " << k;
        EXPECT_EQ(got.failedSteps, r.stats.failedSteps) << "span " << k;
        EXPECT_EQ(got.rhsEvals, r.stats.rhsEvals) << "span " << k;
        EXPECT_EQ(got.outputEvals, r.stats.outputEvals) << "span " << k;
        EXPECT_EQ(got.jacobianEvals, r.stats.jacobianEvals) << "span " << k;
        EXPECT_EQ(got.jacobians, r.stats.jacobians) << "span " << k;
        EXPECT_EQ(got.factorizations, r.stats.factorizations) << "span " << k;
        EXPECT_EQ(got.linearSolves, r.stats.linearSolves) << "span " << k;
        EXPECT_GT(got.steps, 0) << "span " << k;
        EXPECT_EQ(work[k].stop, "");
        EXPECT_FALSE(work[k].search.has_value());
        // The values at the end of the span, before any jump there; state_t applies that in the
        // next round.
        state.assign(r.state(r.size() - 1), r.state(r.size() - 1) + r.n);
    }
}

// A name added here also needs an entry in the method map of the work test, whose at() throws for
// a missing key.
INSTANTIATE_TEST_SUITE_P(LandedMethods, SpanWalk,
                         ::testing::Values("ode45", "ode23", "ode113", "ode23s", "ode23t",
                                           "ode23tb", "ode15s"));

TEST(SpanWalk, EmptySpanTableCallsNoMethod) {
    ExampleRun run;
    EXPECT_EQ(run.walk("ode45", {}), 0u);
    EXPECT_FALSE(run.ctx.NextRow.has_value());
}

// Names are matched with their case, so "ODE45" selects no method. The error names both the result
// 'r' that was never set and the name given.
TEST(SpanWalk, UnrecognisedNameLeavesTheSpanResultUndefined) {
    ExampleRun run;
    try {
        run.walk("ODE45", {{0, 24}});
        FAIL();
    } catch (const UndefinedVariable& e) {
        EXPECT_NE(std::string(e.what()).find("'r'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("\"ODE45\""), std::string::npos) << e.what();
    }
}

TEST(SpanWalk, InitialStateOfTheWrongSizeIsAnError) {
    ExampleRun run;
    run.state.push_back(1.0);
    EXPECT_THROW(run.walk("ode45", {{0, 24}}), RunError);
}

TEST(SpanWalk, MethodThatGivesUpReportsWhereAndWhyAndTheWalkGoesOn) {
    ExampleRun run;
    run.ctx.PARAM_VALS[24] = -1000;  // P(25) < 0: the binding term blows up in finite time
    std::optional<std::string> earlyStop;
    std::vector<SpanWork> work;
    const std::size_t val = run.walk("ode45", {{0, 24}}, &earlyStop, &work);
    ASSERT_TRUE(earlyStop.has_value());
    ASSERT_EQ(work.size(), 1u);
    // The message ends with the same reason that the span's work entry holds.
    EXPECT_EQ(earlyStop->substr(earlyStop->size() - work[0].stop.size()), work[0].stop);
    EXPECT_NE(work[0].stop.find("step size"), std::string::npos) << work[0].stop;
    // The method, where it stopped and why.
    EXPECT_EQ(earlyStop->rfind("ode45 did not reach the end of the span (0, 24): ", 0), 0u)
        << *earlyStop;
    char reached[60];
    // Seventeen significant digits identify a double, so the text must name exactly the time of
    // the last stored row.
    std::snprintf(reached, sizeof reached, "stopped at t = %.17g", run.times().back());
    EXPECT_NE(earlyStop->find(reached), std::string::npos) << *earlyStop;
    EXPECT_NE(earlyStop->find("step size"), std::string::npos) << *earlyStop;
    EXPECT_EQ(val, run.ctx.TIME_POINTS.rows());
    EXPECT_LT(run.times().back(), 24);
}

}  // namespace
}  // namespace kesmor
