"""The system's reason in plugin.log under Wine, where it comes from GetLastError."""

import contextlib
import os
import unittest

from test_installer import settings
from winapp import WinApp, sample_application, start_holdfile, windows_path

CINEMA4D = sample_application("c4d")
# What FormatMessage gives for error 0: a reason taken after it had been overwritten.
NO_ERROR = "The operation completed successfully."


class LogReasonTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)

    @contextlib.contextmanager
    def held(self, path):
        """holdfile.exe holds path open without delete sharing until the block ends."""
        ready = os.path.join(self.app.root, "held")
        holder = start_holdfile(["share", windows_path(path), windows_path(ready)], ready,
                                "holdfile.exe could not hold " + path)
        try:
            yield
            os.remove(ready)
            holder.wait(timeout=60)
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait()

    def reason_lines(self, text):
        return [line for line in self.app.debug_lines() if line.startswith(text)]

    def test_destination_that_cannot_be_made(self):
        app = self.app
        os.makedirs(os.path.join(app.machine, "Maxon"))
        with open(os.path.join(app.machine, CINEMA4D.folder), "wb") as f:
            f.write(b"a file where the application folder should be")
        app.write_settings(settings(app.machine, [CINEMA4D]))
        self.assertEqual(app.run(), 3)
        dest = windows_path(os.path.join(app.machine, CINEMA4D.folder)) + CINEMA4D.destination
        lines = self.reason_lines('cannot make folder "' + dest + '" "')
        self.assertEqual(len(lines), 1, app.debug_lines())
        self.assertNotIn(NO_ERROR, lines[0])

    def test_old_cinema4d_file_held_open(self):
        app = self.app
        app.write_settings(settings(app.machine, [CINEMA4D]))
        old = os.path.join(app.machine, CINEMA4D.folder, "plugins", "Farm.cdl")
        os.makedirs(os.path.dirname(old))
        with open(old, "wb") as f:
            f.write(b"old")
        with self.held(old):
            self.assertEqual(app.run(), 0)
        self.assertTrue(os.path.exists(old))
        lines = self.reason_lines('could not remove old plugin file "' + windows_path(old).replace("\\", "/") + '" "')
        self.assertEqual(len(lines), 1, app.debug_lines())
        self.assertNotIn(NO_ERROR, lines[0])
        self.assertNotIn('"refused"', lines[0])


if __name__ == "__main__":
    unittest.main()
