/*
 * Takes the model files of the working directory through to a finished branch written as
 * tab-separated text. branchRun first checks the output path, then reads the inputs and, unless it
 * starts from the steady state, a seed orbit. It hands these to followBranch and opens the result
 * only once the branch is there. branchHeader and branchLine share one column order, so a change
 * to either must be made in both.
 */
#include "run/branch_run.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/text_file.hpp"
#include "run/input_files.hpp"

namespace kesmor {
namespace {

// The model is the one whose .ops file lies in the working directory.
std::string modelName() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().extension() == ".ops") names.push_back(entry.path().stem().string());
    // Directory iteration has no fixed order; sorting gives the message below the same list each
    // time.
    std::sort(names.begin(), names.end());
    if (names.size() == 1) return names.front();
    if (names.empty())
        throw RunError(
            "The run directory holds no .ops file: kesmor-branch reads the model's "
            "modelname.ops beside Params.txt and States.txt.");
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n + ".ops";
    throw RunError("The run directory holds several .ops files (" + list +
                   "); kesmor-branch reads the one model of a run directory.");
}

}  // namespace

std::string branchHeader() {
    std::string h = "parameter\tperiod";
    // All minima come before all maxima: 2 leading columns, 2 x 19 = 38 extremes and 3 closing
    // ones make 43.
    for (const char* side : {"\tmin_", "\tmax_"})
        for (int i = 1; i <= 19; ++i) h.append(side).append(std::to_string(i));
    return h + "\tmodulus\tstable\tlabel\n";
}

std::string branchLine(const BranchRow& row) {
    std::string line = exactNumber(row.parameter);
    // A row without a period gets "-", so the later columns keep their places.
    line.append("\t").append(row.period ? exactNumber(*row.period) : "-");
    // The vectors' own lengths decide how many fields are written, so each must hold 19 values to
    // stay under the header.
    for (const std::vector<double>* side : {&row.min, &row.max})
        for (const double v : *side) line.append("\t").append(exactNumber(v));
    line.append("\t").append(exactNumber(row.modulus));
    line.append(row.stable ? "\t1\t" : "\t0\t").append(solvers::labelText(row.label));
    return line + "\n";
}

Branch branchRun(BranchRequest& request, const std::string& out) {
    // The result replaces a file or a link of its name, never a device, a FIFO or a directory.
    std::error_code ec;
    // symlink_status looks at a link itself and not at its target, so a link to a device passes as
    // a link. A name that does not exist yet passes too.
    const std::filesystem::file_status status = std::filesystem::symlink_status(out, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_symlink(status))
        throw RunError(out +
                       " is not a regular file: the branch is written only in place of one, or "
                       "of a link, which it replaces.");
    // A result that cannot be written is found before the computation, not after it: the
    // temporary file that the write begins with is made, and removed again unfinished.
    { const TextFileWriter probe(out); }
    RunContext ctx;
    const RunInputs inputs = readInputFiles(ctx, modelName(), AfterReading::Keep);
    // NMax from Settings.txt overrides the request's own; without it the request stays as the
    // caller set it.
    if (inputs.settings.NMax) request.NMax = meshPointLimit(*inputs.settings.NMax);
    MeshValues seed;
    if (!request.fromSteadyState) {
        // Both files are looked for before readSeed, so a missing one gets a message that also
        // names the other way to start.
        for (const char* name : {"Time.txt", "Data.txt"})
            if (!std::filesystem::exists(name))
                throw RunError(std::string(name) +
                               " not found: kesmor-branch starts from the orbit of a limit-cycle "
                               "search (Time.txt and Data.txt), or with --from steady-state from "
                               "the equilibrium next to States.txt.");
        seed = readSeed(ctx.OPREQUIRED.size(), {}, AfterReading::Keep);
    }
    const Branch branch =
        followBranch(ctx, request, request.fromSteadyState ? nullptr : &seed, inputs.State_Vals);
    TextFileWriter file(out);
    file.write(branchHeader());
    for (const BranchRow& row : branch.rows) file.write(branchLine(row));
    file.close();
    return branch;
}

}  // namespace kesmor
