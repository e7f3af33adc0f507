"""The 54 output numbers of a run and what each one records, for axis labels."""

# Numbers 1..16 are y(1)..y(16); 43, 47 and 51 are y(17)..y(19); the rest are rate terms.
_TERMS = {
    17: "synthesis of y(1)", 18: "loss of y(1)", 19: "synthesis of y(2)", 20: "loss of y(2)",
    21: "synthesis of y(3)", 22: "loss of y(3)", 23: "drive of y(4) by y(1)",
    24: "conversion y(4) to y(6)", 25: "loss of y(6)", 26: "drive of y(5) by y(2)",
    27: "conversion y(5) to y(7)", 28: "loss of y(7)", 29: "formation of y(8)",
    30: "conversion y(8) to y(10)", 31: "loss of y(10)", 32: "exchange y(8) to y(9)",
    33: "conversion y(9) to y(11)", 34: "loss of y(11)", 35: "drive of y(12) by y(3)",
    36: "conversion y(12) to y(13)", 37: "loss of y(13)", 38: "exchange y(12) to y(14)",
    39: "conversion y(14) to y(15)", 40: "loss of y(15)", 41: "formation of y(16)",
    42: "loss of y(16)", 44: "synthesis of y(17)", 45: "loss of y(17)",
    46: "drive of y(4) by y(17)", 48: "synthesis of y(18)", 49: "loss of y(18)",
    50: "drive of y(5) by y(18)", 52: "synthesis of y(19)", 53: "loss of y(19)",
    54: "drive of y(12) by y(19)",
}
_STATES = {**{k: k for k in range(1, 17)}, 43: 17, 47: 18, 51: 19}

#: The output list that records the state vector in state order (the seed of a limit-cycle search).
STATE_OUTPUTS = [*range(1, 17), 43, 47, 51]


def label(number):
    """A short label for output `number`: "y(k)" for a state entry, else the rate term."""
    if number in _STATES:
        return f"y({_STATES[number]})"
    return _TERMS.get(number, f"output {number} (records 0)")
