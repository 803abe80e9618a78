"""The Qt cache of the Windows build (scripts/windows.sh) shared by runs that start together: a
second run waits for the first one's build under the lock beside the cache and then takes it
as it is, instead of removing it and building again."""

import fcntl
import os
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))
QT_VERSION = "5.15.8"


def windows_build(script, cache):
    """Runs bash lines with scripts/windows.sh sourced and the cache root given."""
    env = dict(os.environ, SKIFF_WIN_QT_CACHE=cache)
    return subprocess.Popen(["bash", "-c", 'set -euo pipefail; SKIFF_ROOT="$0"; source "$SKIFF_ROOT/scripts/windows.sh"; '
                             + script, ROOT], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class QtCacheTest(unittest.TestCase):
    def test_a_second_run_waits_for_the_first_ones_build_and_keeps_it(self):
        with tempfile.TemporaryDirectory() as cache:
            prefix = os.path.join(cache, QT_VERSION)
            options = windows_build('echo "${QT_CONFIGURE_OPTIONS[*]}"', cache).communicate()[0].strip()
            # A first run in the middle of its build: it holds the lock, the stamp is not there yet.
            os.makedirs(os.path.join(prefix, "licenses"))
            with open(os.path.join(prefix, "half-built"), "w"):
                pass
            with open(os.path.join(cache, QT_VERSION + ".lock"), "a") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                second = windows_build("build_windows_qt", cache)
                time.sleep(2)
                self.assertIsNone(second.poll(), "the second run waits")
                self.assertTrue(os.path.exists(os.path.join(prefix, "half-built")), "nothing removed meanwhile")
                with open(os.path.join(prefix, ".complete"), "w") as stamp:
                    stamp.write(options + "\n")
                fcntl.flock(lock, fcntl.LOCK_UN)
            output = second.communicate(timeout=60)[0]
            self.assertEqual(second.returncode, 0, output)
            self.assertIn("Waiting for another run", output)
            self.assertIn("cached at " + prefix, output)
            self.assertTrue(os.path.exists(os.path.join(prefix, "half-built")), "the first run's Qt is kept")


if __name__ == "__main__":
    unittest.main()
