// Parameter windows as edges the methods step onto: each edge inside the run is a row of its own,
// and a window cuts the steps nowhere else.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/example_dir.hpp"
#include "support/result_text.hpp"

namespace {

using testing_support::ExampleDir;
using testing_support::lines;

std::vector<std::string> timesUnder(const std::string& pmpt) {
    ExampleDir run;
    run.settings();
    if (!pmpt.empty()) run.dir.write("model.pmpt", pmpt);
    EXPECT_EQ(run.kesmor({"model", "48"}).status, 0) << run.returnMsg();
    return lines(run.dir.read("Time.txt"));
}

// The rows up to the light switch at 24 h, which every run steps onto.
std::vector<std::string> upTo24(const std::vector<std::string>& time) {
    const auto at24 = std::find(time.begin(), time.end(), "24.000000");
    EXPECT_NE(at24, time.end());
    return {time.begin(), at24 == time.end() ? at24 : at24 + 1};
}

TEST(ParameterWindow, OnlyTheEdgesOfTheWindowAreSteppedOnto) {
    const std::vector<std::string> plain = timesUnder("");
    struct Case {
        const char* pmpt;
        std::vector<const char*> edges;    // rows that must be there, once each
        std::vector<const char*> noEdges;  // times of no edge, not stepped onto
    };
    const Case cases[] = {
        {"1 30 40 1 f\n", {"30.000000", "40.000000"}, {}},
        {"1 30 20 1 f\n", {"30.000000"}, {"20.000000"}},  // off before on: no end
        {"1 30 5 1 f\n", {"30.000000"}, {"5.000000"}},
        {"1 20 20 2 f\n", {}, {"20.000000"}},  // never active
    };
    for (const Case& c : cases) {
        const std::vector<std::string> time = timesUnder(c.pmpt);
        for (const char* edge : c.edges)
            EXPECT_EQ(std::count(time.begin(), time.end(), edge), 1) << c.pmpt << edge;
        for (const char* t : c.noEdges)
            EXPECT_EQ(std::count(time.begin(), time.end(), t), 0) << c.pmpt << t;
        // No edge of these windows lies before 24 h: the steps up to there stay those of no window.
        EXPECT_EQ(upTo24(time), upTo24(plain)) << c.pmpt;
    }
}

}  // namespace
