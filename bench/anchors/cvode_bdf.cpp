// Anchor: SUNDIALS CVODE, variable-order BDF with the dense direct solver and the model's exact
// Jacobian, one step at a time, stopped and restarted at every light switch and parameter window
// edge.
#include <cvode/cvode.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "anchors/sundials_common.hpp"

namespace {

int exactJacobian(sunrealtype t, N_Vector y, N_Vector, SUNMatrix J, void* run, N_Vector, N_Vector,
                  N_Vector) {
    // Both store column-major 19 x 19.
    kesmor::jacobian(static_cast<anchors::AnchorRun*>(run)->ctx, t, N_VGetArrayPointer(y),
                     kesmor::kStateCount, SUNDenseMatrix_Data(J));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    anchors::AnchorRun r = anchors::startRun(argc, argv);
    SUNContext sun;
    SUNContext_Create(nullptr, &sun);
    const sunindextype n = kesmor::kStateCount;
    N_Vector y = N_VNew_Serial(n, sun);
    for (sunindextype i = 0; i < n; ++i) NV_Ith_S(y, i) = r.y0[static_cast<std::size_t>(i)];
    void* mem = CVodeCreate(CV_BDF, sun);
    CVodeInit(mem, anchors::sundialsRhs, 0, y);
    CVodeSetUserData(mem, &r);
    CVodeSStolerances(mem, *r.settings.relt, *r.settings.abst);
    CVodeSetMaxStep(mem, *r.settings.maxStep);
    CVodeSetMaxNumSteps(mem, 1000000);
    SUNMatrix J = SUNDenseMatrix(n, n, sun);
    SUNLinearSolver LS = SUNLinSol_Dense(y, J, sun);
    CVodeSetLinearSolver(mem, LS, J);
    CVodeSetJacFn(mem, exactJacobian);
    double t = 0;
    for (const double end : r.ends) {
        CVodeSetStopTime(mem, end);
        while (t < end) {
            if (CVode(mem, end, y, &t, CV_ONE_STEP) < 0) return 1;
            anchors::recordPoint(r, t, N_VGetArrayPointer(y));
        }
        if (end < r.tmax) CVodeReInit(mem, t, y);  // f jumps here: start afresh
    }
    const int status = anchors::finishRun(r);
    SUNLinSolFree(LS);
    SUNMatDestroy(J);
    N_VDestroy(y);
    CVodeFree(&mem);
    SUNContext_Free(&sun);
    return status;
}
