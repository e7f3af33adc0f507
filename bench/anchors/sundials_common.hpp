#pragma once
// What the SUNDIALS anchors share: the right-hand side in SUNDIALS' form.
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include "anchors/anchor_harness.hpp"

namespace anchors {

/// f(t, y) for CVODE and ARKODE; user_data is the AnchorRun.
inline int sundialsRhs(sunrealtype t, N_Vector y, N_Vector ydot, void* run) {
    rhs(*static_cast<AnchorRun*>(run), t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
    return 0;
}

}  // namespace anchors
