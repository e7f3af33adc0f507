#include "forcing/schedules.hpp"
namespace kesmor {
void LD(RunContext&, double, std::vector<double>&) { throw RunError("LD: not built yet"); }
std::optional<double> TEMP(RunContext&, double) { throw RunError("TEMP: not built yet"); }
}  // namespace kesmor
