#pragma once
// The one record of everything the parts of a run share: input tables, the values of the latest
// evaluation of the model, the sample tables and the persistent cursors. Storage counts from 0;
// every number that crosses a file or record boundary (parameter, state, output number) counts
// from 1 and is converted where it is used.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/table.hpp"

namespace kesmor {

/// One line of modelname.pmpt: a window [on, off) in which parameter `param` is changed.
struct ParamPerturbation {
    int param = 0;    ///< parameter number, from 1
    double on = 0;    ///< window start (included), hours
    double off = 0;   ///< window end (excluded); below `on` means no end
    double size = 0;  ///< value set, factor, or addend
    char type = 0;    ///< 'a' set, 'f' multiply, anything else add
};

/// One line of modelname.stpt: a jump of state `state` at time `time`.
struct StatePerturbation {
    int state = 0;    ///< state number, from 1
    double time = 0;  ///< hours
    double size = 0;
    char type = 0;  ///< 'a' set, 'f' multiply, anything else add
};

/// The parameter windows indexed by time, so that a look-up costs the windows that change rather
/// than all records: the distinct window edges ascending, and per edge the records that start
/// and end there. Built by param_t from PARAM_PET; the cursor, the vector in force at it and the
/// vector last written move with it.
struct ParamWindowIndex {
    bool built = false;
    std::size_t records = 0;              ///< PARAM_PET entries it was built from
    std::size_t params = 0;               ///< PARAM_VALS entries it was built for
    std::vector<double> edges;            ///< distinct `on` and (where it ends) `off`, ascending
    std::vector<std::size_t> startFirst;  ///< per edge, from where in `starting` its records are
    std::vector<std::size_t> starting;    ///< PARAM_PET positions (from 0) grouped by their `on`
    std::vector<std::size_t> endFirst;    ///< the same for `ending`
    std::vector<std::size_t> ending;      ///< PARAM_PET positions grouped by their `off`
    std::size_t position = 0;             ///< edges at or before the cursor's time
    /// Per parameter position (from 0), and last for the records whose parameter is outside the
    /// vector: the records in force at `position`, in list order.
    std::vector<std::vector<std::size_t>> inForce;
    std::vector<double> values;           ///< PARAM_VALS with the records in force applied
    std::vector<char> active;             ///< per record: in force at `position`
    std::vector<char> flipped;            ///< per record: changed by the move under way
    std::vector<std::size_t> changed;     ///< records the move under way passed, once each
    std::vector<std::size_t> merged;      ///< room to merge a parameter's records in
    std::vector<std::size_t> touched;     ///< parameter positions the last move changed
    std::optional<std::size_t> builtFor;  ///< `position` of the vector last written, if any
    const double* builtData = nullptr;    ///< that vector's storage and length
    std::size_t builtSize = 0;
};

/// Powers of one parameter to another that the model's evaluations take (thresholds to Hill
/// exponents), each kept with the bits of its base and exponent: the parameters change only at
/// the edges of windows, and every evaluation would compute them again. Filled by the
/// evaluations (model/equations.cpp).
struct RememberedPowers {
    struct Power {
        bool filled = false;
        std::uint64_t base = 0, exponent = 0;
        double value = 0;
    };
    std::array<Power, 4> entries;  ///< room for the three the equations take
    std::size_t next = 0;          ///< the entry that a new power replaces
};

struct RunContext {
    // Parameters
    std::vector<double> PARAM_VALS;  ///< base values from Params.txt
    std::vector<double> P;           ///< vector in force at the latest evaluation
    std::vector<ParamPerturbation> PARAM_PET;
    std::vector<int> PETURBED_PARAMS;  ///< distinct perturbed parameter numbers, ascending
    Table PARAMETERS;                  ///< per sample row, P at PETURBED_PARAMS

    // State perturbations, in file order
    std::vector<StatePerturbation> STATE_PET;
    std::vector<std::size_t> STATE_PET_BY_TIME;  ///< positions in STATE_PET by (time, position)

    // Light
    Table LD_DEF;                ///< column 1 time, columns 2.. light values
    int HAS_LD = 0;              ///< light value columns; not above 0: no schedule
    std::vector<double> LD_VAL;  ///< light values at the latest evaluation
    Table LD_CYCLE;

    // Temperature
    Table TEMP_DEF;  ///< time, temperature
    int HAS_TEMP = 0;
    std::optional<double> TEMP_VAL;  ///< empty without a schedule
    Table TEMP_CYCLE;                ///< one column

    // Pass-through
    std::vector<std::string> VERN_VALS;  ///< lines of Vern.txt, each with its line end as read
    int HAS_VERN = 0;
    std::optional<std::string> ENVFILE;

    // Outputs and samples
    std::vector<int> OPREQUIRED;  ///< requested output numbers, in .ops order
    std::vector<double> OUTPUT;   ///< quantities at the latest evaluation
    Table RESULTS;
    Table TIME_POINTS;  ///< one column

    // Cursors: they live for the whole process and are never reset.
    std::optional<std::size_t> ldIdx;    ///< row of LD_DEF in force at the last LD call (from 1)
    std::optional<std::size_t> tempIdx;  ///< the same for TEMP_DEF
    std::optional<std::size_t> NextRow;  ///< last sample row written by WriteData
    std::optional<int> i;                ///< marks that WriteData saw its first "init"
    ParamWindowIndex paramWindows;       ///< the cursor of param_t
    RememberedPowers parameterPowers;    ///< of the model's evaluations
};

}  // namespace kesmor
