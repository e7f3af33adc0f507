"""The numbers a study takes from peak times (the module kesmor's, on both of the study's paths):
phase after lights-on, the spread of phases on the circle, and the sign of a phase shift."""

import unittest

from kesmor import rhythm

ON = [0.0, 24.0, 48.0]  # lights-on of a 24 h cycle


class RhythmTest(unittest.TestCase):
    def test_phase_counts_from_the_latest_lights_on_at_or_before_the_peak(self):
        cases = [(24.0, 0.0), (23.999, 23.999), (30.5, 6.5), (48.0, 0.0), (-1.0, None)]
        for peak, phase in cases:
            with self.subTest(peak=peak):
                self.assertEqual(rhythm.phase(peak, ON), phase)

    def test_spread_of_phases_is_taken_on_the_circle(self):
        cases = [([23.9, 0.1], 0.2), ([0.1, 23.9], 0.2), ([12.0, 12.3, 11.9], 0.4),
                 ([0.1, 23.9, 0.0, 0.2], 0.3), ([5.0, 5.0], 0.0)]
        for phases, spread in cases:
            with self.subTest(phases=phases):
                self.assertAlmostEqual(rhythm.spread(phases, 24.0), spread, places=9)

    def test_shift_is_positive_for_an_advance_and_negative_for_a_delay(self):
        reference = [24.0 * k + 12 for k in range(10)]
        cases = [("peaks 1 h later", 1.0, -1.0), ("peaks 2 h earlier", -2.0, 2.0),
                 ("peaks 13 h later: an advance of 11 h", 13.0, 11.0)]
        for name, delay, shift in cases:
            with self.subTest(name):
                after = [t + delay for t in reference[-4:]]
                self.assertAlmostEqual(rhythm.shift(reference, after, 24.0), shift, places=9)


if __name__ == "__main__":
    unittest.main()
