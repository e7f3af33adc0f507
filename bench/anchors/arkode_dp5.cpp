// Anchor: SUNDIALS ARKODE's explicit Dormand-Prince 5(4) table, one step at a time, stopped and
// restarted at every light switch and parameter window edge.
#include <arkode/arkode_erkstep.h>

#include "anchors/sundials_common.hpp"

int main(int argc, char** argv) {
    anchors::AnchorRun r = anchors::startRun(argc, argv);
    SUNContext sun;
    SUNContext_Create(nullptr, &sun);
    const sunindextype n = kesmor::kStateCount;
    N_Vector y = N_VNew_Serial(n, sun);
    for (sunindextype i = 0; i < n; ++i) NV_Ith_S(y, i) = r.y0[static_cast<std::size_t>(i)];
    void* mem = ERKStepCreate(anchors::sundialsRhs, 0, y, sun);
    ERKStepSetTableNum(mem, ARKODE_DORMAND_PRINCE_7_4_5);
    ERKStepSetUserData(mem, &r);
    ERKStepSStolerances(mem, *r.settings.relt, *r.settings.abst);
    ERKStepSetMaxStep(mem, *r.settings.maxStep);
    ERKStepSetMaxNumSteps(mem, 1000000);
    double t = 0;
    for (const double end : r.ends) {
        ERKStepSetStopTime(mem, end);
        while (t < end) {
            if (ERKStepEvolve(mem, end, y, &t, ARK_ONE_STEP) < 0) return 1;
            anchors::recordPoint(r, t, N_VGetArrayPointer(y));
        }
        if (end < r.tmax) ERKStepReset(mem, t, y);  // f jumps here: start afresh
    }
    const int status = anchors::finishRun(r);
    N_VDestroy(y);
    ERKStepFree(&mem);
    SUNContext_Free(&sun);
    return status;
}
