#include "app/guard.hpp"

#include <cstdio>
#include <exception>

#include "app/kesmor.hpp"
#include "core/errors.hpp"
#include "core/return_msg.hpp"

namespace kesmor {
namespace {

// Leaves `message` in ReturnMsg.txt; when even that fails, the user still sees both texts.
void report(const char* program, const std::string& message) {
    try {
        ReturnMsg(message);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s The message was:\n%s\n", program, e.what(), message.c_str());
    }
}

}  // namespace

int guardedRun(const char* program, int stoppedStatus,
               const std::function<std::optional<std::string>()>& work) {
    std::string message;
    try {
        const std::optional<std::string> earlyStop = work();
        if (!earlyStop) return kExitCompleted;
        // The result files are written, but a run cut short must not look like a success.
        report(program, *earlyStop);
        return stoppedStatus;
    } catch (const RunInProgress& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return kExitFailed;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = std::string(program) + " stopped on an error that carries no message.";
    }
    report(program, message);
    return kExitFailed;
}

}  // namespace kesmor
