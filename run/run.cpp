#include "run/run.hpp"
namespace kesmor {
std::optional<std::string> run(RunContext&, const std::optional<std::string>&, const std::optional<std::string>&) { throw RunError("run: not built yet"); }
}  // namespace kesmor
