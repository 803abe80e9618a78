"""Runs of one application folder one after the other, under Wine: LockFileEx on pluginsetup.lock.

holdfile.exe (SKIFF_WIN_HOLDFILE) holds the lock as a running pluginsetup.exe does.
"""

import os
import subprocess
import time
import unittest

from test_installer import settings
from winapp import HOLDFILE, WINE, WinApp, read_bytes, sample_application, start_holdfile, windows_path, wine_env

APPLICATIONS = [sample_application(keyword) for keyword in ("clarisse", "modo")]


def start(app, *arguments):
    return subprocess.Popen([WINE, windows_path(app.file("pluginsetup.exe"))] + list(arguments), cwd=app.path,
                            env=wine_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class RunLockTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)
        self.app.write_settings(settings(self.app.machine, APPLICATIONS))

    def log_lines(self):
        return self.app.read("plugin.log").decode("utf-8").split("\n")

    def assert_one_run(self):
        lines = self.log_lines()
        self.assertTrue(lines[0].startswith("Debug: pluginsetup run at "), lines[0])
        self.assertEqual(sum(line.startswith("Debug: pluginsetup run at ") for line in lines), 1)
        self.assertEqual(lines.count("Debug: settings loaded"), 1)
        self.assertEqual(lines.count("Debug: version:  28"), 1)

    def test_run_waits_for_the_holder_then_runs(self):
        ready = os.path.join(self.app.root, "held")
        holder = start_holdfile(["lock", windows_path(self.app.file("pluginsetup.lock")), windows_path(ready)], ready,
                                "holdfile.exe could not lock")
        run = None
        try:
            run = start(self.app)
            time.sleep(3)
            self.assertIsNone(run.poll(), "the run did not wait for the holder")
            self.assertFalse(os.path.exists(self.app.file("plugin.log")), "the holder's log is not cleared")
            os.remove(ready)
            self.assertEqual(holder.wait(timeout=60), 0)
            self.assertEqual(run.wait(timeout=60), 0)
        finally:
            for process in (holder, run):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
        self.assert_one_run()
        self.assertTrue(self.log_lines()[1].startswith(
            "Debug: waited for the run before this one in this folder, ms: "), self.log_lines()[1])

    def run_behind_a_holder(self):
        """Runs pluginsetup.exe while holdfile.exe holds the folder's lock, until it gives up."""
        ready = os.path.join(self.app.root, "held")
        holder = start_holdfile(["lock", windows_path(self.app.file("pluginsetup.lock")), windows_path(ready)], ready,
                                "holdfile.exe could not lock")
        try:
            started = time.monotonic()
            self.assertEqual(self.app.run(timeout=180), 4)
            self.assertGreaterEqual(time.monotonic() - started, 60)
        finally:
            if os.path.exists(ready):
                os.remove(ready)
            holder.wait(timeout=60)

    def test_run_behind_a_holder_gives_up_after_a_minute(self):
        holder_log = b"Debug: pluginsetup run at 2026-01-01T00:00:00.000Z mode: install\nDebug: settings loaded\n"
        self.app.write("plugin.log", holder_log)
        self.run_behind_a_holder()
        log = self.app.read("plugin.log")
        self.assertTrue(log.startswith(holder_log), log)
        added = log[len(holder_log):].decode("utf-8")
        self.assertEqual(added.count("\n"), 1, added)
        self.assertIn(" mode: install gave up after 60 s waiting for the run that holds ", added)
        self.assertTrue(added.endswith(" - it ended without changes, status 4\n"), added)
        self.assertFalse(os.path.exists(self.app.file("version.txt")))

    # A run behind a holder appends to the log it did not clear: a link planted at the log's name
    # is not written through (an elevated run would append to whatever it names).
    def test_run_behind_a_holder_never_appends_through_a_link_at_the_log(self):
        private = os.path.join(self.app.root, "private.txt")
        with open(private, "wb") as f:
            f.write(b"private\n")
        log = self.app.file("plugin.log")
        os.symlink(private, log)
        shown = subprocess.run([WINE, HOLDFILE, "reparse", windows_path(log)], env=wine_env(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if shown != 0:
            self.skipTest("this Wine shows a Unix link as the file it names, not as a reparse point, and its "
                          "CreateSymbolicLinkW makes no link: plugin.log cannot be a link here")
        self.run_behind_a_holder()
        self.assertTrue(os.path.islink(log))
        self.assertEqual(read_bytes(private), b"private\n")

    def test_runs_started_together(self):
        for _ in range(3):
            runs = [start(self.app), start(self.app, "onlyWriteConfig")]
            self.assertEqual([run.wait(timeout=120) for run in runs], [0, 0])
            self.assert_one_run()
            self.assertFalse(os.path.exists(self.app.file("pluginError.txt")))


if __name__ == "__main__":
    unittest.main()
