"""Updating plug-in files that a running program holds, under Wine.

holdfile.exe (SKIFF_WIN_HOLDFILE) plays the 3D application: it loads a plug-in binary, as an
application does (the file may be renamed, not deleted), or opens a file without delete sharing,
as an editor or a virus scanner does (neither works).
"""

import contextlib
import os
import re
import unittest

from test_installer import settings
from winapp import HOLDFILE, WinApp, read_bytes, sample_application, start_holdfile, windows_path, wine

# A version the payload does not ship, so that every run deploys the plug-in again.
CLARISSE = sample_application("clarisse", version="99")
MOVED_ASIDE = re.compile(r"^\..+\.[0-9a-f]{8}\.tolvan-inuse$")
# The plug-in lies deeper than MAX_PATH allows without the "\\?\" prefix.
DEEP = "/".join(("plug-in folder %d " % n * 8)[:120] for n in range(3))
PENDING_KEY = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager"


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if MOVED_ASIDE.match(n))


def journal(dest):
    return read_bytes(dest + "/uninstall.ini").decode("utf-8").split("\n")


def pending_removals():
    done = wine(["reg", "query", PENDING_KEY, "/v", "PendingFileRenameOperations"])
    return done.stdout.decode("utf-8", "replace")


class FileInUseTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)
        machine = os.path.join(self.app.machine, DEEP)
        self.dest = os.path.join(machine, CLARISSE[1]) + CLARISSE[2]
        # The plug-in binary: any Windows image will do.
        self.binary_source = "plugins/clarisse/tolvan_render.dll"
        self.app.write(self.binary_source, read_bytes(HOLDFILE))
        self.app.write_settings(settings(machine, [CLARISSE]))
        self.assertEqual(self.app.run(), 0)

    @contextlib.contextmanager
    def holding(self, how, path, until_copy_ms=None):
        """holdfile.exe holds path until the block ends (or, with until_copy_ms, that long after
        pluginsetup starts copying)."""
        ready = os.path.join(self.app.root, "held")
        arguments = [how, windows_path(path), windows_path(ready)]
        if until_copy_ms is not None:
            log = self.app.file("plugin.log")
            if os.path.exists(log):
                os.remove(log)
            arguments += [windows_path(log), str(until_copy_ms)]
        holder = start_holdfile(arguments, ready, "holdfile.exe could not hold " + path)
        try:
            yield holder
            if until_copy_ms is None:
                os.remove(ready)
            self.assertEqual(holder.wait(timeout=60), 0)
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait()

    def test_loaded_binary_goes_aside_until_nothing_holds_it(self):
        app, binary = self.app, self.dest + "/tolvan_render.dll"
        old = read_bytes(binary)
        new = old + b"new build"
        with self.holding("load", binary):
            app.write(self.binary_source, new)
            self.assertEqual(app.run(), 0)
            self.assertFalse(os.path.exists(app.file("pluginError.txt")))
            self.assertEqual(read_bytes(binary), new)
            [aside] = leftovers(self.dest)
            self.assertTrue(aside.startswith(".tolvan_render.dll."), aside)
            aside = self.dest + "/" + aside
            self.assertEqual(read_bytes(aside), old)
            self.assertIn('file in use moved aside: "%s" to "%s"' % (windows_path(binary), windows_path(aside)),
                          app.debug_lines())
            entries = journal(self.dest)
            self.assertEqual(entries.count(windows_path(aside)), 1)
            self.assertEqual(entries.count(windows_path(binary)), 1)
            # Wine runs as administrator: the leftover is also removed at the next restart.
            self.assertIn(windows_path(aside).replace("/", "\\"), pending_removals())

            # Still held at the next deployment: it stays, and stays listed for the uninstall.
            self.assertEqual(app.run(), 0)
            self.assertTrue(os.path.exists(aside))
            self.assertEqual(journal(self.dest).count(windows_path(aside)), 1)

        self.assertEqual(app.run(), 0)
        self.assertEqual(leftovers(self.dest), [])
        self.assertEqual([e for e in journal(self.dest) if "tolvan-inuse" in e], [])
        self.assertEqual(read_bytes(binary), new)

    def test_uninstall_removes_what_went_aside(self):
        app = self.app
        with self.holding("load", self.dest + "/tolvan_render.dll"):
            self.assertEqual(app.run(), 0)
            self.assertEqual(len(leftovers(self.dest)), 1)
        self.assertEqual(app.run("uninstallAllPlugins"), 0)
        # Emptied of the plug-in and of what went aside, the plug-in folder itself is gone.
        self.assertFalse(os.path.exists(self.dest))

    def test_file_held_against_rename_fails_and_names_the_application(self):
        app, held = self.app, self.dest + "/tolvan.py"
        old = read_bytes(held)
        app.write("plugins/clarisse/tolvan.py", old + b"# new\n")
        with self.holding("share", held):
            self.assertEqual(app.run(), 2)
        self.assertEqual(read_bytes(held), old)
        self.assertEqual(leftovers(self.dest), [])
        # The old file stays on disk, listed once, so that the uninstall still finds it.
        self.assertEqual(journal(self.dest).count(windows_path(held)), 1)
        lines = app.debug_lines()
        holds = 'a program holds the file open: "%s"' % windows_path(held)
        self.assertIn(holds, lines)
        self.assertEqual(lines[lines.index(holds) + 1], 'Could not remove file "%s"' % windows_path(held))
        self.assertEqual(app.read("pluginError.txt").decode("utf-8"),
                         "Could not copy file to: \n%s\n"
                         "A program holds plug-in files open: please close clarisse and run the "
                         "installation again.\n" % windows_path(self.dest))

    def test_brief_hold_passes_while_retrying(self):
        # A scanner lets go a moment after the copy began: the update then goes through as usual.
        app, held = self.app, self.dest + "/tolvan.py"
        new = read_bytes(held) + b"# new\n"
        app.write("plugins/clarisse/tolvan.py", new)
        with self.holding("share", held, until_copy_ms=300):
            self.assertEqual(app.run(), 0)
        self.assertFalse(os.path.exists(app.file("pluginError.txt")))
        self.assertEqual(read_bytes(held), new)
        self.assertEqual(leftovers(self.dest), [])
        self.assertFalse([l for l in app.debug_lines() if "moved aside" in l or "holds the file" in l])


if __name__ == "__main__":
    unittest.main()
