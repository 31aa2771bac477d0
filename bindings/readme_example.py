#!/usr/bin/python3
"""readme_example.py README LANGUAGE: prints the README's example for
LANGUAGE, the fenced block that follows the line "<!-- example: LANGUAGE -->",
so that the tests compile and run it as written."""
import re
import sys

text = open(sys.argv[1], encoding="utf-8").read()
match = re.search(r"<!-- example: %s -->\s*```\w*\n(.*?)```" % re.escape(sys.argv[2]), text, re.S)
if not match:
    sys.exit(f"no example for {sys.argv[2]} in {sys.argv[1]}")
sys.stdout.write(match.group(1))
