/*
 * Checks how buildOptions turns run settings, any of which may be unset, into the options of one
 * of two solver families. The exact name "bvp4c" selects BvpRunOptions and other names
 * OdeRunOptions, returned in one variant. Most tests start from a complete ODE set and remove or
 * change a setting; a missing one must raise UndefinedVariable with its name.
 */
#include "integration/options.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace kesmor {
namespace {

// NMax stays unset, which the "bvp4c" case below relies on.
RunSettings complete() {
    RunSettings s;
    s.ODESolver = "ode45";
    s.refine = 1;
    s.maxStep = 2;
    s.relt = 1e-6;
    s.abst = 1e-9;
    return s;
}

struct MissingCase {
    const char* solver;             // nullptr: no "solver" line
    std::vector<const char*> drop;  // settings left out
    const char* named;              // the variable the error must name
};

class MissingSetting : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingSetting, NamesTheFirstMissingOneInCheckOrder) {
    const MissingCase& c = GetParam();
    RunSettings s = complete();
    if (c.solver)
        s.ODESolver = c.solver;
    else
        s.ODESolver.reset();
    // Copying into a std::string makes the comparisons below compare text, not pointers.
    for (const std::string d : c.drop) {
        if (d == "refine") s.refine.reset();
        if (d == "maxStep") s.maxStep.reset();
        if (d == "relt") s.relt.reset();
        if (d == "abst") s.abst.reset();
    }
    try {
        buildOptions(s);
        FAIL() << "no error";
    } catch (const UndefinedVariable& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("'") + c.named + "'"), std::string::npos)
            << e.what();
    }
}

// With several settings missing, the order of the checks decides: refine comes before maxStep, and
// both maxStep and relt come before abst.
INSTANTIATE_TEST_SUITE_P(
    Options, MissingSetting,
    ::testing::Values(MissingCase{nullptr, {}, "ODESolver"},
                      MissingCase{"ode15s", {"relt", "abst"}, "relt"},
                      MissingCase{"ode45", {"abst", "maxStep", "refine"}, "refine"},
                      MissingCase{"ode23", {"abst", "maxStep"}, "maxStep"},
                      MissingCase{"ode23", {"abst"}, "abst"}, MissingCase{"bvp4c", {}, "NMax"}),
    [](const auto& info) { return std::string("names_") + info.param.named; });

TEST(Options, OdeFormCarriesTheFourNumbersAndNaNUnchanged) {
    RunSettings s = complete();
    s.maxStep = std::nan("");
    const auto o = std::get<OdeRunOptions>(buildOptions(s));
    EXPECT_EQ(o.Refine, 1);
    EXPECT_TRUE(std::isnan(o.MaxStep));
    EXPECT_EQ(o.RelTol, 1e-6);
    EXPECT_EQ(o.AbsTol, 1e-9);
}

TEST(Options, BvpFormNeedsOnlyNMaxAsText) {
    RunSettings s;
    s.ODESolver = "bvp4c";
    // The text passes through unparsed, though it is no valid number.
    s.NMax = " 300x";
    EXPECT_EQ(std::get<BvpRunOptions>(buildOptions(s)).NMax, " 300x");
}

TEST(Options, AnyOtherNameTakesTheOdeForm) {
    RunSettings s = complete();
    s.ODESolver = "BVP4C";
    EXPECT_TRUE(std::holds_alternative<OdeRunOptions>(buildOptions(s)));
}

}  // namespace
}  // namespace kesmor
