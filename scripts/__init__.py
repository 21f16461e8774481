"""The commands of make run, make bench and the pictures of docs/, run as
modules of this package from the project's root:

  /usr/bin/python3 -m scripts.run build/x86/graylark.exe
  /usr/bin/python3 -m scripts.bench
  /usr/bin/python3 -m scripts.e2e_screenshots

They import the test harness (tests/harness) as the tests do, `from harness
import ...`: this package puts tests/ on the path, the one place that does.
"""

import sys
from pathlib import Path

_TESTS = str(Path(__file__).resolve().parents[1] / "tests")
if _TESTS not in sys.path:
    sys.path.insert(0, _TESTS)
