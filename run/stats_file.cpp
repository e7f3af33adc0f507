/*
 * Builds the tab-separated work table of a run and writes it out. statsText picks one header for
 * the whole table, then gives each span a line from searchLine or odeLine, whose fields must stay
 * in the order of that header's columns.
 */
#include "run/stats_file.hpp"

#include <algorithm>

#include "core/number_text.hpp"
#include "core/text_file.hpp"

namespace kesmor {
namespace {

// One line: the fields joined by tabs.
std::string line(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        // The tab depends on text written before it, so the first field, the method name, must not
        // be empty or the columns would shift.
        if (!text.empty()) text += '\t';
        text += field;
    }
    return text + '\n';
}

std::string odeLine(const std::string& method, const SpanWork& w) {
    const solvers::SolverStats& s = w.ode;
    return line({method, exactNumber(w.span[0]), exactNumber(w.span[1]), std::to_string(s.steps),
                 std::to_string(s.failedSteps), std::to_string(s.rhsEvals),
                 std::to_string(s.jacobianEvals), std::to_string(s.jacobians),
                 std::to_string(s.factorizations), std::to_string(s.linearSolves),
                 w.stop.empty() ? "-" : w.stop});
}

// Needs `w.search` to be set; statsText checks this before the call.
std::string searchLine(const std::string& method, const SpanWork& w) {
    const SearchWork& search = *w.search;
    const std::string start = exactNumber(w.span[0]), end = exactNumber(w.span[1]);
    // Five dashes fill meshPoints to maxResidual, so the outcome still lands in the ninth column.
    if (!search.stats) return line({method, start, end, "-", "-", "-", "-", "-", search.outcome});
    const solvers::BvpStats& s = *search.stats;
    return line({method, start, end, std::to_string(search.meshPoints),
                 std::to_string(s.newtonIterations), std::to_string(s.jacobians),
                 std::to_string(s.rhsEvals), exactNumber(s.maxResidual), search.outcome});
}

}  // namespace

std::string statsText(const std::string& ODESolver, const std::vector<SpanWork>& work) {
    // One span with a search selects the search header; with no spans the text is the ODE header
    // alone.
    const bool searches = std::any_of(work.begin(), work.end(),
                                      [](const SpanWork& w) { return w.search.has_value(); });
    std::string text = searches ? kSearchStatsHeader : kOdeStatsHeader;
    for (const SpanWork& w : work)
        text += w.search ? searchLine(ODESolver, w) : odeLine(ODESolver, w);
    return text;
}

void writeStatsFile(const std::string& ODESolver, const std::vector<SpanWork>& work) {
    TextFileWriter out(kStatsFile);
    out.write(statsText(ODESolver, work));
    out.close();
}

}  // namespace kesmor
