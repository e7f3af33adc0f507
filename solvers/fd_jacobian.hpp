#pragma once
// The library's one finite-difference Jacobian: forward differences whose increments are scaled
// per component and adapted from call to call, so that a component whose difference drowns in
// rounding gets a larger increment next time and one whose difference is large gets a smaller one.
#include <Eigen/Core>

#include "solvers/ode.hpp"

namespace solvers {

/// df/dy by forward differences, with one adaptive relative increment per component of y.
class FdJacobian {
public:
    /// `threshold` (> 0) is the smallest magnitude an increment is scaled by (typically AbsTol).
    explicit FdJacobian(double threshold);

    /// J (resized to n x n) = df/dy at (t, y), where f0 = f(t, y). One evaluation of f per
    /// column, plus one for each column whose difference was lost in rounding.
    void compute(const RhsFunction& f, double t, const Vector& y, const Vector& f0, Matrix& J);

    /// Evaluations of f made by all calls so far.
    long evaluations() const { return evaluations_; }
    /// The relative increments the next call starts from (empty before the first call).
    const Vector& factors() const { return factor_; }

private:
    /// One difference column for component j with relative increment `factor`; returns the
    /// largest difference and writes the size of f it is compared with into `scale`.
    double difference(const RhsFunction& f, double t, const Vector& y, const Vector& f0,
                      Eigen::Index j, double factor, Vector& column, double& scale);

    double threshold_;
    Vector factor_;
    Vector yShifted_, fShifted_, column_;
    long evaluations_ = 0;
};

}  // namespace solvers
