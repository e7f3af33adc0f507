#pragma once
// A scratch working directory laid out from the shipped example, and the program run in it, for
// the tests that check what a user sees: exit status, ReturnMsg.txt and the result files.
#include <sstream>
#include <string>
#include <vector>

#include "support/entrained_example.hpp"
#include "support/run_binary.hpp"
#include "support/work_dir.hpp"

namespace testing_support {

class ExampleDir {
public:
    ExampleDir() { lay(); }

    /// Copies the example's input files (again) into the directory.
    void lay() const { dir.copyFrom(std::string(KESMOR_SOURCE_DIR) + "/examples/entrained"); }
    /// An "ode45" Settings.txt of the example's tolerances, with `extra` lines appended.
    void settings(const std::string& extra = "", const std::string& refine = "1") const {
        dir.write("Settings.txt",
                  "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=2\nrefine=" + refine + "\n" + extra);
    }
    /// Params.txt with parameter `number` (from 1) set to `value`.
    void parameter(std::size_t number, double value) const {
        std::vector<double> p = exampleNumbers("Params.txt");
        p.at(number - 1) = value;
        std::ostringstream text;
        text.precision(17);
        for (double v : p) text << v << "\n";
        dir.write("Params.txt", text.str());
    }
    /// Runs the program with `words` in the directory.
    ProgramResult kesmor(const std::vector<std::string>& words) const {
        return runProgram(KESMOR_BINARY, words);
    }
    /// The text of ReturnMsg.txt, or "(none)" when the run left no such file.
    std::string returnMsg() const {
        return dir.exists("ReturnMsg.txt") ? dir.read("ReturnMsg.txt") : "(none)";
    }

    WorkDir dir;
};

/// A value of P(25) that drives the binding term to infinity within seconds of model time, so
/// that a method gives up at the start of every span.
inline constexpr double kBlowUpParameter25 = -1000;

}  // namespace testing_support
