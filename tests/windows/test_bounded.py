"""pluginsetup.exe under Wine with sparse 64 GiB files where a journal, a start-up file or the older
client's settings belong: each costs only the step that meets it, and the run ends normally.

FIFOs have no Windows form at a file's name (named pipes live below \\\\.\\pipe\\), and /proc
is no Windows matter: those cases are tested on Linux only."""

import os
import unittest

from settingsbuilder import sample_settings
from winapp import WinApp, sample_application, windows_path

SPARSE = 64 << 30
APPLICATIONS = [sample_application(keyword) for keyword in ("maya", "houdini", "blender")]
USERS_OWN = b"import studio\n"


def make_sparse(path):
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(SPARSE)


class BoundedReadsTest(unittest.TestCase):
    def new_app(self):
        app = WinApp()
        self.addCleanup(app.close)
        return app

    @staticmethod
    def destination(app, application):
        return os.path.join(app.machine, application[1]) + application[2]

    def test_huge_file_at_uninstall_costs_only_its_step(self):
        rows = (
            ("uninstall.ini", "/uninstall.ini for reading, ignore"),
            ("tolvan_userSetup.py", "no block file to recognise the plugin block by"),
            ("userSetup.py.tolvanbackup", 'userSetup.py.tolvanbackup" "larger than it may be"'),
            ("userSetup.py", 'userSetup.py" "larger than it may be"'),
            ("houdini.env", 'houdini.env" "larger than it may be"'),
        )
        for name, line in rows:
            with self.subTest(name=name):
                app = self.new_app()
                app.write_settings(sample_settings(app.machine, APPLICATIONS))
                maya = self.destination(app, APPLICATIONS[0])
                user_setup = os.path.dirname(maya) + "/userSetup.py"
                os.makedirs(os.path.dirname(user_setup))
                with open(user_setup, "wb") as f:
                    f.write(USERS_OWN)  # so that the install makes a backup
                self.assertEqual(app.run(), 0)
                planted = {"userSetup.py": user_setup,
                           "houdini.env": os.path.join(app.machine, APPLICATIONS[1][1], "houdini.env")
                           }.get(name, maya + "/" + name)
                self.assertTrue(os.path.isfile(planted))
                make_sparse(planted)
                if name == "tolvan_userSetup.py":
                    # As an install from before the record of the block: the block file alone tells it.
                    os.remove(maya + "/userSetup.py.tolvanblock")

                self.assertEqual(app.run("uninstallAllPlugins"), 0)
                lines = app.debug_lines()
                self.assertTrue([l for l in lines if line in l], "\n".join(lines))
                self.assertEqual(len([l for l in lines if l.startswith("uninstallPlugin ")]), 3)
                self.assertFalse(os.path.exists(self.destination(app, APPLICATIONS[2])))
                self.assertFalse(os.path.exists(self.destination(app, APPLICATIONS[1])))
                if name in ("userSetup.py", "houdini.env"):
                    self.assertEqual(os.path.getsize(planted), SPARSE)

    def test_huge_legacy_settings_file_is_not_read(self):
        app = self.new_app()
        old_file = os.path.join(app.machine, "Maya2018/scripts/Tolvan/farm.pyc")
        os.makedirs(os.path.dirname(old_file))
        with open(old_file, "wb") as f:
            f.write(b"x")
        settings = os.path.join(app.machine, "old-settings.ini")
        make_sparse(settings)
        with open(settings, "r+b") as f:
            f.write(("path=" + windows_path(app.machine) + "/Maya2018/maya.exe\n").encode("utf-8"))
        self.assertEqual(app.run("at2uninstall", windows_path(settings)), 0)
        self.assertEqual(app.debug_lines(), ["0"])
        self.assertTrue(os.path.exists(old_file))


if __name__ == "__main__":
    unittest.main()
