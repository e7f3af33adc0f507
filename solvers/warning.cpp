#include "solvers/warning.hpp"

#include <mutex>

namespace solvers {
namespace {
// Solves on several threads at once (the Python module's) all publish here.
std::mutex recordMutex;
Warning& record() {
    static Warning latest;
    return latest;
}
}  // namespace
void setLastWarning(std::string identifier, std::string text) {
    const std::lock_guard<std::mutex> lock(recordMutex);
    record() = {std::move(identifier), std::move(text)};
}
void publishWarning(const Warning& warning) {
    if (warning.identifier.empty()) return;
    const std::lock_guard<std::mutex> lock(recordMutex);
    record() = warning;
}
void clearLastWarning() {
    const std::lock_guard<std::mutex> lock(recordMutex);
    record() = {};
}
Warning lastWarning() {
    const std::lock_guard<std::mutex> lock(recordMutex);
    return record();
}
}  // namespace solvers
