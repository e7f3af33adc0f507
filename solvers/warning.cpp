#include "solvers/warning.hpp"
namespace solvers {
namespace {
Warning& record() {
    static Warning latest;
    return latest;
}
}  // namespace
void setLastWarning(std::string identifier, std::string text) {
    record() = {std::move(identifier), std::move(text)};
}
void publishWarning(const Warning& warning) {
    if (!warning.identifier.empty()) record() = warning;
}
void clearLastWarning() { record() = {}; }
const Warning& lastWarning() { return record(); }
}  // namespace solvers
