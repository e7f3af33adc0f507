#include "model/equations.hpp"
namespace kesmor {
void equations(RunContext&, double, const double*, std::size_t, double*) { throw RunError("equations: not built yet"); }
void computeOutputs(RunContext&, const double*) { throw RunError("outputs: not built yet"); }
}  // namespace kesmor
