/*
 * Holds the texts of the kesmor program and the dispatch on its mode. An unknown mode returns
 * before guardedRun is entered, so it leaves ReturnMsg.txt alone. The known modes work inside the
 * guard, which turns their result or exception into the exit status.
 */
#include "app/kesmor.hpp"

#include "app/guard.hpp"
#include "run/run.hpp"

namespace kesmor {
namespace {

/// The action of mode "final": nothing to do.
void final(const std::optional<std::string>& /*modelname*/) {}

}  // namespace

// Returns a string literal, so the pointer is valid throughout the program and must not be freed.
const char* usageText() {
    return "Usage: kesmor modelname tmax [mode]\n"
           "       kesmor --help | -h | --version\n"
           "\n"
           "Simulates the clock model in the working directory, which a front end has prepared\n"
           "with the input files: Settings.txt, modelname.ops, Params.txt, States.txt and the\n"
           "optional LD.txt, Temp.txt, Vern.txt, modelname.pmpt and modelname.stpt.\n"
           "\n"
           "  modelname  base name of the model files modelname.ops, .pmpt and .stpt\n"
           "  tmax       duration of the run in hours, such as 240\n"
           "  mode       run (the default): read the input files, integrate from 0 to tmax with\n"
           "             the method of the solver setting, write the result files;\n"
           "             final, or any other word: do nothing\n"
           "\n"
           "A run prints nothing: its errors and the outcome of a limit-cycle search are left in\n"
           "ReturnMsg.txt. The settings, the input and result files and the methods are described\n"
           "in the manual page (man kesmor) and in README.md.\n"
           "\n"
           "Exit status:\n"
           "  0  the run completed, or the mode does nothing\n"
           "  1  an error ended the run; its message is in ReturnMsg.txt\n"
           "  2  a method gave up before the end of a span, or memory ran out; the result files\n"
           "     are written and ReturnMsg.txt says which method stopped, where and why\n"
           "  3  more than three words; no file is touched\n";
}

// Starting from a std::string makes each + join text.
std::string versionText() { return std::string("kesmor ") + KESMOR_VERSION + "\n"; }

int kesmor(const std::optional<std::string>& modelname, const std::optional<std::string>& tmax,
           const std::optional<std::string>& mode) {
    // Only an absent mode becomes "run". An empty word or "Run" matches neither name and completes
    // without doing anything.
    const std::string action = mode.value_or("run");
    if (action != "run" && action != "final") return kExitCompleted;
    return guardedRun("kesmor", kExitIncomplete, [&]() -> std::optional<std::string> {
        if (action == "final") {
            final(modelname);
            return std::nullopt;
        }
        // A fresh context for each call, so no state is carried over in it. The text run returns,
        // if any, makes the guard answer kExitIncomplete.
        RunContext ctx;
        return run(ctx, modelname, tmax);
    });
}

}  // namespace kesmor
