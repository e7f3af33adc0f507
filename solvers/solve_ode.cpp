#include "solvers/ode.hpp"
namespace solvers {
OdeResult solveOde(Method, const RhsFunction&, double, double, const Vector&, const OdeOptions&) { throw SolverError("solveOde: not built yet"); }
}  // namespace solvers
