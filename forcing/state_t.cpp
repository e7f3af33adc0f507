#include "forcing/state_t.hpp"
namespace kesmor {
std::vector<double> state_t(const RunContext&, const std::vector<double>&, double) { throw RunError("state_t: not built yet"); }
}  // namespace kesmor
