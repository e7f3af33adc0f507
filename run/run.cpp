#include "run/run.hpp"
namespace kesmor {
void run(RunContext&, const std::optional<std::string>&, const std::optional<std::string>&) { throw RunError("run: not built yet"); }
}  // namespace kesmor
