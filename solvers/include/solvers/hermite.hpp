#pragma once
// The cubic Hermite interpolant on one interval, from the values and slopes at its ends: the
// dense output of the trapezoidal rule and of TR-BDF2, and the collocation's interpolant.
#include <Eigen/Core>

namespace solvers {

/// The cubic Hermite basis on [0, 1] at u: the weights of the values at 0 and 1 and of the slopes
/// there (per unit of u) in the cubic, and the same weights in its derivative by u.
struct HermiteBasis {
    double value0, slope0, value1, slope1;
    double dValue0, dSlope0, dValue1, dSlope1;
    explicit HermiteBasis(double u) {
        const double u2 = u * u, u3 = u2 * u;
        value0 = 2 * u3 - 3 * u2 + 1;
        slope0 = u3 - 2 * u2 + u;
        value1 = 3 * u2 - 2 * u3;
        slope1 = u3 - u2;
        dValue0 = 6 * u2 - 6 * u;
        dSlope0 = 3 * u2 - 4 * u + 1;
        dValue1 = -dValue0;
        dSlope1 = 3 * u2 - 2 * u;
    }
};

/// out = the cubic with values p0, p1 and slopes scale m0, scale m1 (per unit of u) at u = 0, 1,
/// at u: `scale` turns slopes per unit of x into slopes per unit of u (the interval's length).
template <typename Out, typename P0, typename M0, typename P1, typename M1>
void cubicHermite(double u, const Eigen::MatrixBase<P0>& p0, const Eigen::MatrixBase<M0>& m0,
                  const Eigen::MatrixBase<P1>& p1, const Eigen::MatrixBase<M1>& m1, double scale,
                  Out& out) {
    const HermiteBasis w(u);
    out = w.value0 * p0 + (scale * w.slope0) * m0 + w.value1 * p1 + (scale * w.slope1) * m1;
}

}  // namespace solvers
