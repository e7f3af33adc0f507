#pragma once
// The cubic Hermite interpolant on one interval, from the values and slopes at its ends: the
// dense output of the trapezoidal rule and of TR-BDF2, and the collocation's interpolant.
#include <Eigen/Core>

namespace solvers {

/// out = the cubic with values p0, p1 and slopes scale m0, scale m1 (per unit of u) at u = 0, 1,
/// at u: `scale` turns slopes per unit of x into slopes per unit of u (the interval's length).
template <typename Out, typename P0, typename M0, typename P1, typename M1>
void cubicHermite(double u, const Eigen::MatrixBase<P0>& p0, const Eigen::MatrixBase<M0>& m0,
                  const Eigen::MatrixBase<P1>& p1, const Eigen::MatrixBase<M1>& m1, double scale,
                  Out& out) {
    const double u2 = u * u, u3 = u2 * u;
    out = (2 * u3 - 3 * u2 + 1) * p0 + (scale * (u3 - 2 * u2 + u)) * m0 + (3 * u2 - 2 * u3) * p1 +
          (scale * (u3 - u2)) * m1;
}

}  // namespace solvers
