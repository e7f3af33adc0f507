/*
 * Turns the words of a kesmor-branch command line into a BranchRequest, runs it inside the run
 * directory and reports how it ended. kesmorBranch parses first, so a bad command line ends with
 * usage on stderr before any directory is entered; then it changes directory, takes the lock and
 * calls branchRun under guardedRun. The returned Branch goes through shortEnd, which picks the
 * wording for one followed curve or for the two edges of entrainment. An empty text there means a
 * complete branch and status 0; any other text becomes the message of a run that stopped early.
 */
#include "app/branch.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "app/guard.hpp"
#include "app/kesmor.hpp"
#include "core/number_text.hpp"
#include "core/numbers.hpp"
#include "core/work_dir_lock.hpp"

namespace kesmor {
namespace {

// Shared by the answer to a bad command line and by the head of the --help text, so both list the
// same forms.
constexpr const char* kUsageLine =
    "Usage: kesmor-branch DIR --parameter K --to VALUE [--from steady-state] [--out FILE]\n"
    "       kesmor-branch DIR --cycle period|photoperiod|light --to VALUE [--out FILE]\n"
    "       kesmor-branch DIR --cycle light|photoperiod --to VALUE --follow-fold [--out FILE]\n"
    "       kesmor-branch --help | -h\n";

// Reads NaN from numberConversion as the sign of unreadable text and throws, quoting both words:
// --to abc gives --to "abc" is not a number in decimal notation.
double numberOption(const std::string& option, const std::string& text) {
    const double value = numberConversion(text);
    if (std::isnan(value))
        throw BadCommandLine(option + " \"" + text + "\" is not a number in decimal notation.");
    return value;
}

// Why a curve of `points` points ended at `end`, as it follows "stopped at PLACE"; empty when
// it reached its end. `curve` names the curve, `corrected` what its corrector solves.
std::string cause(const BranchRequest& request, solvers::BranchEnd end, std::size_t points,
                  const char* curve, const char* corrected) {
    switch (end) {
        // Closing on itself or ending at an equilibrium counts as a proper end, just like reaching
        // the target. The empty text is what callers test, so these ends lead to exit status 0.
        case solvers::BranchEnd::Target:
        case solvers::BranchEnd::Equilibrium:
        case solvers::BranchEnd::Closed: return "";
        // The texts are appended straight after a place, so each brings its own leading space or
        // colon. With 200 points on a followed branch this one reads " after 200 points, the most
        // a branch holds, before" and then the target value.
        case solvers::BranchEnd::MaxPoints:
            return " after " + std::to_string(points) + " points, the most " + curve +
                   " holds, before " + timeText(request.to);
        case solvers::BranchEnd::StepTooSmall:
            return std::string(": ") + corrected + " did not converge even with the smallest step";
        case solvers::BranchEnd::MeshLimit:
            return ": the orbit there needs more than NMax = " + std::to_string(request.NMax) +
                   " mesh points";
    }
    // Reached only by a value that no case above names; it then counts as a curve without a
    // complaint.
    return "";
}

// The followed curve: where and why it stopped, and what `holder` holds.
std::string branchEnd(const BranchRequest& request, const Branch& branch,
                      const std::string& holder) {
    // front() needs at least one curve; shortEnd makes sure of that before calling.
    const CurveEnd& curve = branch.curves.front();
    const std::string why = cause(request, curve.end, curve.points, "a branch", "the corrector");
    if (why.empty()) return "";
    // lastRow is an index into branch.rows, not into the curve's own points. An index past the end
    // yields 0 in the message instead of a read out of bounds.
    const double last =
        curve.lastRow < branch.rows.size() ? branch.rows[curve.lastRow].parameter : 0;
    // The MaxPoints cause has already given the number of points, so the sentence only refers back
    // to them; the other causes need the count here.
    const std::string holds =
        curve.end == solvers::BranchEnd::MaxPoints
            ? " holds them."
            : " holds the " + std::to_string(curve.points) + " points up to there.";
    return "The branch stopped at " + propertyAt(request.property, request.parameter, last) + why +
           "; " + holder + holds;
}

// The edges of entrainment: each that stopped, where (in both properties) and why, and what
// `holder` holds.
std::string edgesEnd(const BranchRequest& request, const Branch& branch,
                     const std::string& holder) {
    static const char* const kEdges[] = {"lower edge", "upper edge"};
    std::string text;
    // Curve 0 is named the lower edge and curve 1 the upper one, so the order of branch.curves
    // matters. The bound of 2 keeps the index inside kEdges.
    for (std::size_t side = 0; side < branch.curves.size() && side < 2; ++side) {
        const CurveEnd& edge = branch.curves[side];
        const std::string why = cause(request, edge.end, edge.points, "an edge", "the fold");
        // An edge that reached its end is left out, and so is one whose last row does not exist,
        // since its place could not be told.
        if (why.empty() || edge.lastRow >= branch.rows.size()) continue;
        const BranchRow& row = branch.rows[edge.lastRow];
        // The first edge reported opens the sentence, whichever side it is: if only the upper one
        // stopped, the text starts "The upper edge". When both stopped, the second follows after
        // "; the". A row without a period is shown with period 0.
        text += std::string(text.empty() ? "The " : "; the ") + kEdges[side] +
                " of entrainment stopped at " +
                propertyAt(request.property, request.parameter, row.parameter) + " and " +
                propertyAt(BranchProperty::CyclePeriod, 0, row.period.value_or(0)) + why;
    }
    if (text.empty()) return "";
    // Counts both edges, including one that was complete, because the result file holds the points
    // of both. Curves of 40 and 25 points give "the lower edge's 40 and the upper edge's 25
    // points".
    std::string counts;
    for (std::size_t side = 0; side < branch.curves.size() && side < 2; ++side)
        counts += std::string(side == 0 ? "" : " and ") + "the " + kEdges[side] + "'s " +
                  std::to_string(branch.curves[side].points);
    return text + "; " + holder + " holds " + counts + " points, each up to where it ended.";
}

}  // namespace

std::string shortEnd(const BranchRequest& request, const Branch& branch,
                     const std::string& holder) {
    // Without a curve there is no end to describe, and branchEnd could not take the first one.
    if (branch.curves.empty()) return "";
    return request.followFold ? edgesEnd(request, branch, holder)
                              : branchEnd(request, branch, holder);
}

const char* branchUsageText() {
    // Built once and kept for the life of the program, so the returned pointer stays valid after
    // the call.
    static const std::string text =
        std::string(kUsageLine) +
        "\n"
        "Follows the solutions of the model in the run directory DIR (Settings.txt, the .ops\n"
        "file, Params.txt, States.txt, LD.txt, Temp.txt; no file is deleted) from the value\n"
        "they have there towards VALUE, and writes the branch to Branch.txt in DIR: one line\n"
        "per point with the parameter, the period, each state's minimum and maximum, the\n"
        "largest Floquet modulus (an equilibrium: the largest real part of its eigenvalues),\n"
        "stability and a label: LP fold, H Hopf, PD period doubling, NS torus, EP end point.\n"
        "\n"
        "  --parameter K       follow parameter K (1 to 86) of Params.txt\n"
        "  --cycle PROPERTY    follow the period, the photoperiod or the light of the\n"
        "                      light/dark cycle that entrains the found orbit\n"
        "  --to VALUE          the value at which the branch stops\n"
        "  --from steady-state start from the equilibrium next to the state in States.txt\n"
        "                      under the forcing at time 0; the default starts from the\n"
        "                      found orbit of Time.txt and Data.txt (a limit-cycle search)\n"
        "  --out FILE          the result file instead of DIR/Branch.txt\n"
        "  --follow-fold       the edges of 1:1 entrainment (the folds along the cycle's\n"
        "                      period) along the light or the photoperiod to VALUE: the\n"
        "                      lower edge, then the upper one back (LP lines); along the\n"
        "                      light the photoperiod keeps its fraction of the period,\n"
        "                      along the photoperiod its hours\n"
        "\n"
        "Exit status:\n"
        "  0  the branch reached VALUE, or its end (an orbit branch that ends at a Hopf point)\n"
        "  1  an error ended the program; its message is in DIR/ReturnMsg.txt\n"
        "  2  Branch.txt is written, but the branch stopped early; ReturnMsg.txt says where\n"
        "     and why\n"
        "  3  the command line is not one of the above; no file is touched\n";
    return text.c_str();
}

BranchCommand parseBranchCommand(const std::vector<std::string>& words) {
    BranchCommand c;
    // Help is recognised only as the single word. After a directory, --help is refused as an
    // unknown option.
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        c.help = true;
        return c;
    }
    // rfind with position 0 tests only for a leading "--", so an option in first place is not
    // taken for a directory. A word with a single dash passes as one.
    if (words.empty() || words[0].rfind("--", 0) == 0)
        throw BadCommandLine("The first word is the run directory.");
    c.dir = words[0];
    bool parameter = false, cycle = false, to = false, from = false, out = false, fold = false;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::string& option = words[k];
        // Advances the loop's own k, so the value is not read again as an option. The next word is
        // taken whatever it looks like: in --out --to 5 the file name becomes --to, and 5 is then
        // refused as an option. option stays bound to the earlier word, so messages still name it.
        auto value = [&]() -> const std::string& {
            if (k + 1 >= words.size()) throw BadCommandLine(option + " needs a value.");
            return words[++k];
        };
        // Each option has its own flag, which also tells the checks after the loop what was given.
        auto once = [&](bool& seen) {
            if (seen) throw BadCommandLine(option + " is given twice.");
            seen = true;
        };
        if (option == "--parameter") {
            once(parameter);
            const std::string& text = value();
            const double K = numberConversion(text);
            // Written as a negated condition so that NaN, for which every comparison is false, is
            // refused together with 0, 87 and 2.5. Past this check the cast to int loses nothing.
            if (!(K >= 1 && K <= 86 && K == std::floor(K)))
                throw BadCommandLine("--parameter \"" + text +
                                     "\" is not a parameter number, a whole number from 1 to 86.");
            c.request.property = BranchProperty::Parameter;
            c.request.parameter = static_cast<int>(K);
        } else if (option == "--cycle") {
            once(cycle);
            const std::string& what = value();
            if (what == "period")
                c.request.property = BranchProperty::CyclePeriod;
            else if (what == "photoperiod")
                c.request.property = BranchProperty::CyclePhotoperiod;
            else if (what == "light")
                c.request.property = BranchProperty::CycleLight;
            else
                throw BadCommandLine("--cycle \"" + what +
                                     "\" is none of period, photoperiod and light.");
        } else if (option == "--to") {
            once(to);
            c.request.to = numberOption(option, value());
        } else if (option == "--from") {
            once(from);
            const std::string& what = value();
            if (what != "steady-state")
                throw BadCommandLine("--from \"" + what +
                                     "\": the one start besides the found orbit is steady-state.");
            c.request.fromSteadyState = true;
        } else if (option == "--out") {
            once(out);
            c.out = value();
            if (c.out.empty()) throw BadCommandLine("--out needs a file name.");
        } else if (option == "--follow-fold") {
            once(fold);
            c.request.followFold = true;
        } else {
            throw BadCommandLine("\"" + option + "\" is not an option of kesmor-branch.");
        }
    }
    // Equal flags mean that neither or both were given, and both cases are errors. These checks
    // wait until all words are read, so the options may come in any order.
    if (parameter == cycle)
        throw BadCommandLine("Name what to follow: either --parameter K or --cycle PROPERTY.");
    if (!to) throw BadCommandLine("--to VALUE is missing: the value where the branch stops.");
    // With --parameter the property is Parameter, so this also refuses --follow-fold there.
    if (fold && c.request.property != BranchProperty::CycleLight &&
        c.request.property != BranchProperty::CyclePhotoperiod)
        throw BadCommandLine(
            "--follow-fold follows the edges of entrainment along the light or the "
            "photoperiod: it goes with --cycle light or --cycle photoperiod.");
    // As --follow-fold requires --cycle, this rules out a steady-state start for the edges too.
    if (cycle && from)
        throw BadCommandLine(
            "--cycle follows an entrained orbit: it starts from the found orbit, "
            "not from a steady state.");
    return c;
}

int kesmorBranch(const std::vector<std::string>& words) {
    BranchCommand command;
    try {
        command = parseBranchCommand(words);
    } catch (const BadCommandLine& e) {
        std::fprintf(stderr, "kesmor-branch: %s\n%s", e.what(), kUsageLine);
        return kExitBadCommandLine;
    }
    if (command.help) {
        std::fputs(branchUsageText(), stdout);
        return kExitCompleted;
    }
    // The result file is named from where the program was started, the inputs from DIR.
    std::error_code ec;
    // A relative --out must be made absolute before chdir, or it would land in DIR: started in
    // /data with DIR run1, --out b.txt means /data/b.txt. The default name stays relative on
    // purpose and so ends up in DIR.
    const std::string out =
        command.out.empty() ? "Branch.txt" : std::filesystem::absolute(command.out, ec).string();
    // If the path could not be resolved, chdir is not tried and ec holds the reason; otherwise
    // errno does. The message goes to stderr because ReturnMsg.txt belongs in the directory that
    // was not entered.
    if (ec || ::chdir(command.dir.c_str()) != 0) {
        std::fprintf(stderr, "kesmor-branch: the run directory \"%s\" cannot be entered: %s.\n",
                     command.dir.c_str(), ec ? ec.message().c_str() : std::strerror(errno));
        return kExitFailed;
    }
    // Must come after chdir, since the guard leaves its message in the current directory. The lock
    // is taken before branchRun starts, and inside the guard, so an exception from either becomes
    // an exit status.
    return guardedRun("kesmor-branch", kExitBranchStopped, [&]() -> std::optional<std::string> {
        lockWorkDir();
        const Branch branch = branchRun(command.request, out);
        // The message names the result file as the user typed it, not by its absolute path.
        const std::string stopped =
            shortEnd(command.request, branch, command.out.empty() ? "Branch.txt" : command.out);
        // No value gives status 0 and writes no message; a text gives kExitBranchStopped.
        if (stopped.empty()) return std::nullopt;
        return stopped;
    });
}

}  // namespace kesmor
