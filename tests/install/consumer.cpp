// Solves two problems with known solutions through the installed library: y' = -y with every
// initial-value method, and y'' = -y, y(0) = 0, y(pi/2) = 1 by collocation.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "solvers/bvp.hpp"
#include "solvers/ode.hpp"

namespace {

// Compares numerical solutions with their closed forms at every returned point. Each problem
// passes its largest error and verdict to check, which prints a line and counts failures here, so
// a failed check does not stop the later ones and main can turn the count into the exit status.
int failures = 0;

void check(bool ok, const char* what, double error) {
    std::printf("%-40s error %.3g %s\n", what, error, ok ? "ok" : "FAILED");
    if (!ok) ++failures;
}

void decay() {
    const std::pair<solvers::Method, const char*> methods[] = {
        {solvers::Method::DormandPrince45, "y' = -y, Dormand-Prince 5(4)"},
        {solvers::Method::BogackiShampine23, "y' = -y, Bogacki-Shampine 3(2)"},
        {solvers::Method::AdamsBashforthMoulton, "y' = -y, Adams-Bashforth-Moulton"},
        {solvers::Method::Rosenbrock23, "y' = -y, Rosenbrock 2(3)"},
        {solvers::Method::Trapezoidal, "y' = -y, trapezoidal rule"},
        {solvers::Method::TRBDF2, "y' = -y, TR-BDF2"},
        {solvers::Method::NDF15, "y' = -y, NDF"},
    };
    solvers::OdeOptions options;
    options.RelTol = 1e-6;
    options.AbsTol = 1e-9;
    for (const auto& [method, name] : methods) {
        const auto f = [](double, const solvers::Vector& y, solvers::Vector& dydt) { dydt = -y; };
        // Cleared for each method, so that a warning left by an earlier solve cannot fail this
        // one.
        solvers::clearLastWarning();
        const solvers::OdeResult r =
            solvers::solveOde(method, f, 0, 2, solvers::Vector::Ones(1), options);
        double error = 0;
        for (std::size_t k = 0; k < r.size(); ++k)
            error = std::max(error, std::abs(r.state(k)[0] - std::exp(-r.t[k])));
        // A solve that stops early could still have a small error, so the end time is checked as
        // well; 1e-4 leaves a factor of 100 over RelTol.
        check(r.t.back() == 2 && solvers::lastWarning().identifier.empty() && error < 1e-4, name,
              error);
    }
}

void oscillator() {
    const double end = std::numbers::pi / 2;
    const auto f = [](double, const solvers::Vector& y, solvers::Vector& dydt) {
        dydt[0] = y[1];
        dydt[1] = -y[0];
    };
    // Both residuals vanish when y(0) = 0 and y(pi/2) = 1.
    const auto bc = [](const solvers::Vector& ya, const solvers::Vector& yb, solvers::Vector& res) {
        res[0] = ya[0];
        res[1] = yb[0] - 1;
    };
    const auto bcjac = [](const solvers::Vector&, const solvers::Vector&, solvers::Matrix& dya,
                          solvers::Matrix& dyb) {
        // Rows are residuals and columns are state components. Only the two non-zero derivatives
        // are set below, so the rest must be cleared first.
        dya.setZero();
        dyb.setZero();
        dya(0, 0) = 1;
        dyb(1, 0) = 1;
    };
    const Eigen::VectorXd x = Eigen::VectorXd::LinSpaced(5, 0, end);
    solvers::Matrix guess(2, x.size());
    // The straight line from 0 to 1 with its constant slope 2/pi meets both boundary conditions
    // but not the equation, so the solver still has work to do.
    guess.row(0) = x.transpose() / end;
    guess.row(1).setConstant(1 / end);
    solvers::clearLastWarning();
    const solvers::BvpResult r = solvers::solveBvp(f, bc, bcjac, x, guess);
    double error = 0;
    // Loops over the returned mesh, whose length need not be the five points of the guess; the
    // exact solution is sin x with derivative cos x.
    for (Eigen::Index j = 0; j < r.x.size(); ++j)
        error = std::max({error, std::abs(r.y(0, j) - std::sin(r.x[j])),
                          std::abs(r.y(1, j) - std::cos(r.x[j]))});
    check(solvers::lastWarning().identifier.empty() && error < 1e-3,
          "y'' = -y, y(0) = 0, y(pi/2) = 1, collocation", error);
}

}  // namespace

int main() {
    decay();
    oscillator();
    return failures == 0 ? 0 : 1;
}
