"""Each tool's manual page names every picture, command and option its command line takes."""
import argparse
import os
import re
import sys
import unittest

import support

sys.path.insert(0, support.SCRIPTS)
from kesmor_tools import plot_cli, study_cli  # noqa: E402

DOC = os.path.join(support.ROOT, "doc")
# Commands that the engines run, not a user.
INTERNAL = {"task"}


def words(parser):
    """The long options and the choices of the positional arguments of `parser` and of its
    commands."""
    found = set()
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            for name, sub in action.choices.items():
                if name not in INTERNAL:
                    found |= {name} | words(sub)
        elif action.option_strings:
            found |= {o for o in action.option_strings if o.startswith("--")} - {"--help"}
        elif action.choices:
            found |= set(action.choices)
    return found


class ManualPages(unittest.TestCase):
    def test_each_page_names_what_its_command_line_takes(self):
        for tool, parser in [("kesmor-plot", plot_cli.parser()),
                             ("kesmor-study", study_cli.parser())]:
            with open(os.path.join(DOC, tool + ".1")) as f:
                text = f.read().replace("\\-", "-")
            for word in sorted(words(parser)):
                with self.subTest(tool=tool, word=word):
                    self.assertRegex(text, rf"(?<![\w-]){re.escape(word)}(?![\w-])")


if __name__ == "__main__":
    unittest.main()
