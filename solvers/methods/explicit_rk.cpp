// Explicit Runge-Kutta pairs with first-same-as-last stages, run by one step function.
//
// J. R. Dormand, P. J. Prince, "A family of embedded Runge-Kutta formulae", J. Comput. Appl.
// Math. 6(1):19-26, 1980: the 5(4) pair, advanced with the fifth-order weights (local
// extrapolation), error from the difference of the two weight sets.
// L. F. Shampine, "Some practical Runge-Kutta formulas", Math. Comp. 46(173):135-150, 1986: the
// fourth-order continuous extension of that pair used for output between steps.
// P. Bogacki, L. F. Shampine, "A 3(2) pair of Runge-Kutta formulas", Appl. Math. Lett.
// 2(4):321-325, 1989: the 3(2) pair, advanced with the third-order weights, with the cubic
// Hermite interpolant for output between steps.
#include "solvers/methods/explicit_rk.hpp"

#include <array>
#include <vector>

#include "solvers/tableaus.hpp"

namespace solvers {
namespace {

template <std::size_t S, std::size_t D>
class ExplicitRk final : public Stepper {
public:
    ExplicitRk(const ExplicitRkTableau<S, D>& tableau, RhsEvaluator& rhs, const ErrorNorm& norm,
               Eigen::Index n)
        : Stepper(n), tableau_(tableau), rhs_(rhs), norm_(norm), f_(n), stageState_(n), error_(n),
          k_(S, Vector(n)) {
        for (std::size_t i = 0; i < S; ++i) e_[i] = tableau.bHat[i] - tableau.b[i];
    }

    void start(double t, const Vector& y, const Vector& dydt) override {
        startAt(t, y);
        f_ = dydt;
    }

    Attempt attempt(double tNew) override {
        const double h = tNew - t_;
        k_[0] = f_;
        for (std::size_t i = 1; i < S; ++i) {
            // The last stage's argument is the new state itself, so its value is f at the
            // new point.
            Vector& argument = i == S - 1 ? yNew_ : stageState_;
            argument = y_;
            for (std::size_t j = 0; j < i; ++j)
                if (tableau_.a[i][j] != 0) argument.noalias() += (h * tableau_.a[i][j]) * k_[j];
            rhs_(tableau_.c[i] == 1 ? tNew : t_ + tableau_.c[i] * h, argument, k_[i]);
        }
        error_.setZero();
        for (std::size_t i = 0; i < S; ++i)
            if (e_[i] != 0) error_.noalias() += (h * e_[i]) * k_[i];
        tNew_ = tNew;
        return {AttemptStatus::Completed, norm_(error_, y_, yNew_)};
    }

    void accept() override {
        advance();
        f_ = k_[S - 1];
    }

    void interpolate(double theta, Vector& y) const override {
        const double h = lastStep();
        y = yOld_;
        for (std::size_t i = 0; i < S; ++i) {
            double weight = 0;  // b_i(theta) by Horner's rule
            for (std::size_t k = D; k-- > 0;) weight = (weight + tableau_.p[i][k]) * theta;
            if (weight != 0) y.noalias() += (h * weight) * k_[i];
        }
    }

    void restart(const Vector& dydt) override { f_ = dydt; }

    int errorOrder() const override { return tableau_.embeddedOrder; }

private:
    const ExplicitRkTableau<S, D>& tableau_;
    RhsEvaluator& rhs_;
    const ErrorNorm& norm_;
    std::array<double, S> e_{};  // error weights bHat - b
    Vector f_, stageState_, error_;
    std::vector<Vector> k_;  // stages of the latest attempt
};

}  // namespace

std::unique_ptr<Stepper> makeDormandPrince45(RhsEvaluator& rhs, const ErrorNorm& norm,
                                             Eigen::Index n) {
    return std::make_unique<ExplicitRk<7, 4>>(dormandPrince45, rhs, norm, n);
}

std::unique_ptr<Stepper> makeBogackiShampine23(RhsEvaluator& rhs, const ErrorNorm& norm,
                                               Eigen::Index n) {
    return std::make_unique<ExplicitRk<4, 3>>(bogackiShampine23, rhs, norm, n);
}

}  // namespace solvers
