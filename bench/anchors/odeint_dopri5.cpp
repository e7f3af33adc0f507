// Anchor: Boost.Odeint's Dormand-Prince 5(4) with its own step control, restarted at every light
// switch and parameter window edge so that it lands on them as our methods do.
#include <boost/numeric/odeint.hpp>

#include "anchors/anchor_harness.hpp"

int main(int argc, char** argv) {
    anchors::AnchorRun r = anchors::startRun(argc, argv);
    namespace odeint = boost::numeric::odeint;
    using State = std::vector<double>;
    const double relt = *r.settings.relt, abst = *r.settings.abst, maxStep = *r.settings.maxStep;
    auto system = [&r](const State& y, State& dydt, double t) {
        anchors::rhs(r, t, y.data(), dydt.data());
    };
    auto observer = [&r](const State& y, double t) {
        if (t > 0) anchors::recordPoint(r, t, y.data());
    };
    State y = r.y0;
    double t0 = 0, dt = 1e-3;
    for (const double end : r.ends) {
        auto stepper =
            odeint::make_controlled(abst, relt, maxStep, odeint::runge_kutta_dopri5<State>());
        // The observer sees the piece's start again; the first call is skipped above for t = 0
        // only, so every later piece's start (already recorded as the last end) is skipped too.
        bool first = true;
        odeint::integrate_adaptive(stepper, system, y, t0, end, dt, [&](const State& s, double t) {
            if (first) {
                first = false;
                return;
            }
            observer(s, t);
        });
        t0 = end;
    }
    return anchors::finishRun(r);
}
