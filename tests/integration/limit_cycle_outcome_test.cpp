// The limit-cycle search as its caller reads it: the status texts and exit statuses, written out
// here as a front end matches them, and the result files each outcome leaves.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/example_dir.hpp"
#include "support/result_text.hpp"

namespace {

using testing_support::ExampleDir;
using testing_support::lines;

// A 24 h "ode45" run of the example leaves the seed; then the inputs are laid again for a
// "bvp4c" run with `NMax`, and the seed's row count is returned.
std::size_t seeded(const ExampleDir& run, const std::string& NMax = "1000") {
    run.settings();
    EXPECT_EQ(run.kesmor({"model", "24"}).status, 0);
    run.lay();
    run.dir.write("Settings.txt", "solver=bvp4c\nNMax=" + NMax + "\n");
    return lines(run.dir.read("Time.txt")).size();
}

TEST(LimitCycleOutcome, EachOutcomeHasItsText) {
    struct Case {
        const char* NMax;
        const char* ops;  // the outputs of both runs; nullptr: the 19 state variables
        const char* message;
        bool seedWrittenBack;
    };
    const Case cases[] = {
        {"1000", nullptr, "Limit cycle found successfully!", false},
        {"5", nullptr, "BVS does not converge! Using seed instead.", true},
        {"1000", "1\n2\n3\n4\n5\n", "Limit cycle not found! Using seed instead.", true},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        if (c.ops) run.dir.write("model.ops", c.ops);
        seeded(run, c.NMax);
        if (c.ops) run.dir.write("model.ops", c.ops);
        const std::string seedData = run.dir.read("Data.txt");
        const auto result = run.kesmor({"model", "24"});
        EXPECT_EQ(result.status, 0) << c.message;
        EXPECT_EQ(run.returnMsg(), c.message);
        EXPECT_EQ(run.dir.read("Data.txt") == seedData, c.seedWrittenBack) << c.message;
    }
}

TEST(LimitCycleOutcome, SeedThatCannotBeReadEndsTheRunWithItsMessage) {
    struct Case {
        const char* what;
        void (*spoil)(const ExampleDir&);
        std::string message;  // "{groups}" stands for the seed's row count
    };
    const Case cases[] = {
        {"no Time.txt",
         [](const ExampleDir& run) { std::filesystem::remove(run.dir.path() / "Time.txt"); },
         "Time.txt cannot be opened: the limit-cycle search (solver \"bvp4c\") reads its seed from "
         "the Time.txt and Data.txt of an earlier run."},
        {"no Data.txt",
         [](const ExampleDir& run) { std::filesystem::remove(run.dir.path() / "Data.txt"); },
         "Data.txt cannot be opened: the limit-cycle search (solver \"bvp4c\") reads its seed from "
         "the Time.txt and Data.txt of an earlier run."},
        {"short last group",
         [](const ExampleDir& run) {
             run.dir.write("Data.txt", run.dir.read("Data.txt") + "0.5\t0.25\t\n");
         },
         "Data.txt ends with a group of 2 values after {groups} groups of 19 (one value per "
         "requested output): rows of unequal length."},
    };
    for (const Case& c : cases) {
        ExampleDir run;
        const std::size_t groups = seeded(run);
        c.spoil(run);
        std::string message = c.message;
        if (const auto at = message.find("{groups}"); at != std::string::npos)
            message.replace(at, 8, std::to_string(groups));
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 1) << c.what;
        EXPECT_EQ(run.returnMsg(), message) << c.what;
        EXPECT_FALSE(run.dir.exists("Time.txt")) << c.what;
    }
}

// Without a light column the model cannot be evaluated, so the search falls back on the seed;
// the run still ends normally, and writes no light values, since it has none.
TEST(LimitCycleOutcome, LightScheduleWithoutLightColumnWritesNoLightFile) {
    for (const char* ld : {"0\n12\n24\n", "\n"}) {
        ExampleDir run;
        seeded(run);
        run.dir.write("LD.txt", ld);
        EXPECT_EQ(run.kesmor({"model", "24"}).status, 0) << ld;
        EXPECT_EQ(run.returnMsg(), "Limit cycle not found! Using seed instead.");
        EXPECT_TRUE(run.dir.exists("Time.txt"));
        EXPECT_TRUE(run.dir.exists("Temp.txt"));
        EXPECT_FALSE(run.dir.exists("LD.txt")) << ld;
    }
}

}  // namespace
