#include "forcing/param_t.hpp"
namespace kesmor {
void param_t(const RunContext&, double, std::vector<double>&) { throw RunError("param_t: not built yet"); }
}  // namespace kesmor
