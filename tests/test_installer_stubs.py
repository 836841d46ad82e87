"""The installed stub package agrees with the module."""

import subprocess
import sys

from installer_support import copy_frontend

# stubtest imports the module, so its installation is pointed at a copy.
STUBTEST = (
    "import sys\n"
    "sys._MEIPASS = sys.argv.pop(1)\n"
    "from mypy.stubtest import main\n"
    "sys.exit(main())\n"
)


def test_stubtest(tmp_path):
    copy_frontend(tmp_path / "front")
    done = subprocess.run(
        [sys.executable, "-c", STUBTEST, str(tmp_path / "front"), "Add_strategy_Tervik"],
        cwd=tmp_path, capture_output=True, text=True,
    )
    assert done.returncode == 0, done.stdout + done.stderr
