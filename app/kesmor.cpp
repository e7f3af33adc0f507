#include "app/kesmor.hpp"

#include <cstdio>
#include <exception>

#include "core/return_msg.hpp"
#include "run/run.hpp"

namespace kesmor {
namespace {

// Leaves `msgstr` in ReturnMsg.txt; when even that fails, the user still sees both texts.
void report(const std::string& msgstr) {
    try {
        ReturnMsg(msgstr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kesmor: %s The message was:\n%s\n", e.what(), msgstr.c_str());
    }
}

/// The action of mode "final": nothing to do.
void final(const std::optional<std::string>& /*modelname*/) {}

}  // namespace

int kesmor(const std::optional<std::string>& modelname, const std::optional<std::string>& tmax,
           const std::optional<std::string>& mode) {
    const std::string action = mode.value_or("run");
    if (action != "run" && action != "final") return kExitCompleted;
    std::string msgstr;
    try {
        if (action == "final") {
            final(modelname);
            return kExitCompleted;
        }
        RunContext ctx;
        const std::optional<std::string> earlyStop = run(ctx, modelname, tmax);
        if (!earlyStop) return kExitCompleted;
        // The result files are written, but a run that gave up must not look like a success.
        report(*earlyStop);
        return kExitIncomplete;
    } catch (const std::exception& e) {
        msgstr = e.what();
    } catch (...) {
        msgstr = "kesmor stopped on an error that carries no message.";
    }
    report(msgstr);
    return kExitFailed;
}

}  // namespace kesmor
