#pragma once
// One run of a test-set problem by one of our methods or by a SUNDIALS peer (CVODE BDF with the
// dense direct solver, CVODE Adams, ARKODE explicit Dormand-Prince 5 and Bogacki-Shampine 3 and
// the diagonally implicit TR-BDF2 table), all with difference Jacobians, reported alike: steps,
// failed steps, f evaluations (those for Jacobians included, those made only for the step-cap
// callback of ours excluded), Jacobians, LU factorisations, the test set's mixed error at the
// point reached and, when asked for, CPU time. Shared by the work-precision table and the trust
// sweep.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include <arkode/arkode_arkstep.h>
#include <arkode/arkode_erkstep.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include "solvers/stiff_problems.hpp"
#include "solvers/warning.hpp"

namespace test_set_runs {

using solvers::Vector;
using stiff_problems::Problem;

/// The tolerances of a run, its step limit and whether its CPU time is measured.
struct RunSettings {
    double relTol = 1e-3;
    double absTol = 1e-6;
    long stepLimit = 300000;  ///< a run of ours is cut there, a peer's stops with its flag
    bool timed = true;
};

struct Run {
    long steps = 0, failed = 0, fevals = 0, jacobians = 0, lus = 0;
    double error = NAN, seconds = 0;
    std::string mark;  // why the run ended early ("cut" at the step limit); empty at the end
};

/// CPU seconds of `body`, repeated until 50 ms have passed, per call; once and 0 untimed.
template <class Body>
double cpuSeconds(bool timed, Body body) {
    if (!timed) {
        body();
        return 0;
    }
    int calls = 0;
    const std::clock_t start = std::clock();
    do {
        body();
        ++calls;
    } while (std::clock() - start < CLOCKS_PER_SEC / 20);
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / calls;
}

inline Run runOurs(solvers::Method method, const Problem& p, const RunSettings& settings) {
    solvers::OdeOptions options;
    options.RelTol = settings.relTol;
    options.AbsTol = settings.absTol;
    options.Refine = 1;
    options.KeepOutputs = false;
    long points = 0;
    const long limit = settings.stepLimit;
    options.OutputFcn = [&points, limit](double, const Vector&, solvers::OutputKind kind) {
        return kind == solvers::OutputKind::Point && ++points >= limit ? 1 : 0;
    };
    solvers::OdeResult r;
    Run run;
    run.seconds = cpuSeconds(settings.timed, [&] {
        points = 0;
        solvers::clearLastWarning();
        r = solvers::solveOde(method, p.f, p.t0, p.tf, p.y0, options);
    });
    const solvers::SolverStats& s = r.stats;
    run.steps = s.steps, run.failed = s.failedSteps, run.fevals = s.rhsEvals - s.outputEvals,
    run.jacobians = s.jacobians, run.lus = s.factorizations;
    run.error = stiff_problems::mixedError(r, p.reference, settings.absTol / settings.relTol);
    if (r.t.back() != p.tf)
        run.mark =
            solvers::lastWarning().identifier.empty() ? "cut" : solvers::lastWarning().identifier;
    return run;
}

inline int rhsAdapter(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
    const Problem& p = *static_cast<const Problem*>(data);
    const auto n = static_cast<Eigen::Index>(N_VGetLength(y));
    const Vector yv = Eigen::Map<const Vector>(N_VGetArrayPointer(y), n);
    Vector dy(n);
    p.f(t, yv, dy);
    Eigen::Map<Vector>(N_VGetArrayPointer(ydot), n) = dy;
    return 0;
}

/// The peers' messages are not printed: a run that ended early is marked with its flag.
inline void quiet(int, const char*, const char*, char*, void*) {}

enum class Peer { CvodeBdf, CvodeAdams, ArkDp5, ArkBs3, ArkTrbdf2 };

inline Run runPeer(Peer peer, const Problem& p, const RunSettings& settings) {
    const double relTol = settings.relTol, absTol = settings.absTol;
    Run run;
    const auto n = static_cast<sunindextype>(p.y0.size());
    run.seconds = cpuSeconds(settings.timed, [&] {
        SUNContext ctx;
        SUNContext_Create(nullptr, &ctx);
        N_Vector y = N_VNew_Serial(n, ctx);
        std::copy(p.y0.data(), p.y0.data() + n, N_VGetArrayPointer(y));
        SUNMatrix A = nullptr;
        SUNLinearSolver LS = nullptr;
        SUNNonlinearSolver NLS = nullptr;  // Adams: functional iteration, no Jacobian
        void* mem = nullptr;
        const bool implicit = peer == Peer::CvodeBdf || peer == Peer::ArkTrbdf2;
        if (implicit) {
            A = SUNDenseMatrix(n, n, ctx);
            LS = SUNLinSol_Dense(y, A, ctx);
        }
        void* data = const_cast<Problem*>(&p);
        double t = p.t0;
        int flag = 0;
        long nfe = 0, nfi = 0, nfeLs = 0, njac = 0, nsetups = 0, nsteps = 0, netf = 0, ncf = 0;
        if (peer == Peer::CvodeBdf || peer == Peer::CvodeAdams) {
            mem = CVodeCreate(peer == Peer::CvodeBdf ? CV_BDF : CV_ADAMS, ctx);
            CVodeInit(mem, rhsAdapter, p.t0, y);
            CVodeSStolerances(mem, relTol, absTol);
            CVodeSetUserData(mem, data);
            CVodeSetErrHandlerFn(mem, quiet, nullptr);
            CVodeSetMaxNumSteps(mem, settings.stepLimit);
            if (implicit) {
                CVodeSetLinearSolver(mem, LS, A);
            } else {
                NLS = SUNNonlinSol_FixedPoint(y, 0, ctx);
                CVodeSetNonlinearSolver(mem, NLS);
            }
            flag = CVode(mem, p.tf, y, &t, CV_NORMAL);
            CVodeGetNumSteps(mem, &nsteps);
            CVodeGetNumRhsEvals(mem, &nfe);
            CVodeGetNumErrTestFails(mem, &netf);
            CVodeGetNumNonlinSolvConvFails(mem, &ncf);
            if (implicit) {
                CVodeGetNumJacEvals(mem, &njac);
                CVodeGetNumLinRhsEvals(mem, &nfeLs);
                CVodeGetNumLinSolvSetups(mem, &nsetups);
            }
            CVodeFree(&mem);
        } else if (peer == Peer::ArkTrbdf2) {
            mem = ARKStepCreate(nullptr, rhsAdapter, p.t0, y, ctx);
            ARKStepSetTableNum(mem, ARKODE_TRBDF2_3_3_2, ARKODE_ERK_NONE);
            ARKStepSStolerances(mem, relTol, absTol);
            ARKStepSetUserData(mem, data);
            ARKStepSetErrHandlerFn(mem, quiet, nullptr);
            ARKStepSetMaxNumSteps(mem, settings.stepLimit);
            ARKStepSetLinearSolver(mem, LS, A);
            flag = ARKStepEvolve(mem, p.tf, y, &t, ARK_NORMAL);
            ARKStepGetNumSteps(mem, &nsteps);
            ARKStepGetNumRhsEvals(mem, &nfe, &nfi);
            ARKStepGetNumErrTestFails(mem, &netf);
            ARKStepGetNumNonlinSolvConvFails(mem, &ncf);
            ARKStepGetNumJacEvals(mem, &njac);
            ARKStepGetNumLinRhsEvals(mem, &nfeLs);
            ARKStepGetNumLinSolvSetups(mem, &nsetups);
            nfe += nfi;
            ARKStepFree(&mem);
        } else {
            mem = ERKStepCreate(rhsAdapter, p.t0, y, ctx);
            ERKStepSetTableNum(mem, peer == Peer::ArkDp5 ? ARKODE_DORMAND_PRINCE_7_4_5
                                                         : ARKODE_BOGACKI_SHAMPINE_4_2_3);
            ERKStepSStolerances(mem, relTol, absTol);
            ERKStepSetUserData(mem, data);
            ERKStepSetErrHandlerFn(mem, quiet, nullptr);
            ERKStepSetMaxNumSteps(mem, settings.stepLimit);
            flag = ERKStepEvolve(mem, p.tf, y, &t, ARK_NORMAL);
            ERKStepGetNumSteps(mem, &nsteps);
            ERKStepGetNumRhsEvals(mem, &nfe);
            ERKStepGetNumErrTestFails(mem, &netf);
            ERKStepFree(&mem);
        }
        solvers::OdeResult end;
        end.n = static_cast<std::size_t>(n);
        end.t = {t};
        end.y.assign(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + n);
        run.steps = nsteps, run.failed = netf + ncf, run.fevals = nfe + nfeLs, run.jacobians = njac,
        run.lus = nsetups;
        run.error = stiff_problems::mixedError(end, p.reference, absTol / relTol);
        run.mark = flag < 0 ? "flag " + std::to_string(flag) : "";
        N_VDestroy(y);
        if (LS) SUNLinSolFree(LS);
        if (NLS) SUNNonlinSolFree(NLS);
        if (A) SUNMatDestroy(A);
        SUNContext_Free(&ctx);
    });
    return run;
}

}  // namespace test_set_runs
