"""pluginsetup.exe end to end under Wine: Windows paths, CR LF in text-mode files, LF elsewhere."""

import os
import time
import unittest

from settingsbuilder import sample_settings
from winapp import WinApp, read_bytes, sample_application, url_base64, windows_path, wine

APPLICATIONS = [sample_application(keyword) for keyword in ("clarisse", "c4d", "houdini")]
PROJECTS = "C:/Users/artist/Projects"


def settings(machine, applications):
    return sample_settings(machine, applications, projects_folder=PROJECTS)


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)

    def destination(self, application):
        return os.path.join(self.app.machine, application[1]) + application[2]

    def expected_config(self, cpu_line, cinema4d):
        projects = PROJECTS
        launcher = windows_path(self.app.path) + "/Skiff.exe"
        if cinema4d:
            projects = projects.replace("/", "\\")
            launcher = launcher.replace("/", "\\")
        return "\r\n".join(["artist", projects, launcher, "2.3.10", cpu_line, "1", "1"]).encode("utf-8")

    def test_install_then_quiet_second_run(self):
        app = self.app
        app.write_settings(settings(app.machine, APPLICATIONS))
        self.assertEqual(app.run(), 0)
        self.assertFalse(os.path.exists(app.file("pluginError.txt")))
        self.assertEqual(app.read("version.txt"), b"2.3.10")
        log = app.read("plugin.log")
        self.assertNotIn(b"\r", log, "plugin.log is not opened in text mode")

        cpu_type = wine([windows_path(app.file("cputype.exe"))], cwd=app.path).stdout
        self.assertTrue(cpu_type)
        cpu_line = url_base64(cpu_type).decode("ascii")
        for application in APPLICATIONS:
            with self.subTest(application=application[0]):
                dest = self.destination(application)
                self.assertEqual(read_bytes(dest + "/manager.cfg"),
                                 self.expected_config(cpu_line, application[0] == "c4d"))
                journal = read_bytes(dest + "/uninstall.ini")
                self.assertNotIn(b"\r", journal, "the journal is not opened in text mode")
                source = app.file("plugins/" + os.path.basename(application.payload))
                self.assertEqual(read_bytes(dest + "/version.txt"), read_bytes(source + "/version.txt"))
                entries = journal.decode("utf-8").split("\n")
                self.assertEqual(entries[-1], "", "every entry ends with a line feed")
                self.assertIn(windows_path(dest) + "/version.txt", entries)

        modified = {a[0]: os.stat(self.destination(a) + "/manager.cfg").st_mtime_ns for a in APPLICATIONS}
        time.sleep(1.1)
        self.assertEqual(app.run(), 0)
        lines = app.debug_lines()
        self.assertEqual([l for l in lines if "copyFolder called" in l], [])
        self.assertEqual(len([l for l in lines if l.startswith("version already installed: ")]), len(APPLICATIONS))
        self.assertEqual(lines.count("not necessary to write cfg"), len(APPLICATIONS))
        for application in APPLICATIONS:
            self.assertEqual(os.stat(self.destination(application) + "/manager.cfg").st_mtime_ns,
                             modified[application[0]], application[0])

    def test_start_up_files_get_windows_line_ends(self):
        # The user's lines stay as they were; what the installer appends in text mode gets CR LF.
        app = self.app
        maya = os.path.join(app.machine, "maya/2024")
        houdini = os.path.join(app.machine, "houdini20.0")
        os.makedirs(maya + "/scripts")
        os.makedirs(houdini)
        with open(maya + "/scripts/userSetup.py", "wb") as f:
            f.write(b"import os\n")
        with open(houdini + "/houdini.env", "wb") as f:
            f.write(b"JOB = C:/jobs\n")
        app.write_settings(settings(app.machine, [sample_application("maya"), APPLICATIONS[2]]))
        self.assertEqual(app.run(), 0)
        self.assertFalse(os.path.exists(app.file("pluginError.txt")))

        maya_dest = windows_path(maya) + "/scripts/tolvan"
        block = read_bytes(app.file("plugins/maya_ML3/maya2024/tolvan_userSetup.py"))
        block = block.replace(b"__scriptpath__", maya_dest.encode("utf-8"))
        user_setup = b"import os\n" + block.replace(b"\n", b"\r\n")
        self.assertEqual(read_bytes(maya + "/scripts/userSetup.py"), user_setup)
        self.assertEqual(read_bytes(maya + "/scripts/tolvan/userSetup.py.tolvanbackup"), b"import os\n")
        houdini_dest = windows_path(houdini) + "/Plugins/tolvan"
        houdini_env = (b"JOB = C:/jobs\n\r\n#tolvan_installed\r\nHOUDINI_PATH = \"" + houdini_dest.encode("utf-8")
                       + b";$HOUDINI_PATH;&\"\r\n")
        self.assertEqual(read_bytes(houdini + "/houdini.env"), houdini_env)

        self.assertEqual(app.run("reinstall"), 0)
        self.assertEqual(read_bytes(maya + "/scripts/userSetup.py"), user_setup)
        self.assertEqual(read_bytes(houdini + "/houdini.env"), houdini_env)

        # The uninstall cuts out the CR LF blocks and leaves the user's bytes as they were.
        self.assertEqual(app.run("uninstallAllPlugins"), 0)
        self.assertEqual(read_bytes(maya + "/scripts/userSetup.py"), b"import os\n")
        self.assertEqual(read_bytes(houdini + "/houdini.env"), b"JOB = C:/jobs\n")
        self.assertFalse(os.path.exists(maya + "/scripts/tolvan"))
        self.assertFalse(os.path.exists(houdini + "/Plugins/tolvan"))

    def test_uninstall_replays_the_windows_journal(self):
        app = self.app
        two = APPLICATIONS[:2]
        app.write_settings(settings(app.machine, two))
        self.assertEqual(app.run(), 0)
        journals = {a[0]: read_bytes(self.destination(a) + "/uninstall.ini").decode("utf-8").split("\n")[:-1]
                    for a in two}
        # A read-only file cannot be deleted on Windows, whoever runs the uninstall; Wine maps the
        # attribute to the write permission and refuses as Windows does, even for root.
        locked = self.destination(two[1]) + "/version.txt"
        os.chmod(locked, 0o444)
        self.assertEqual(app.run("uninstallAllPlugins"), 2)
        for application in two:
            dest = self.destination(application)
            with self.subTest(application=application[0]):
                self.assertFalse(os.path.exists(dest + "/manager.cfg"))
                # An emptied plug-in folder goes; the one that keeps the locked file stays.
                self.assertEqual(os.path.isdir(dest), application is two[1])
                self.assertTrue(os.path.isdir(os.path.dirname(dest)))
                left = [e for e in journals[application[0]] if os.path.exists(e[len("Z:"):])]
                self.assertEqual(left, [windows_path(locked)] if application is two[1] else [])
                # The journal stays while a file of ours does, listing exactly that file.
                if application is two[1]:
                    self.assertEqual(read_bytes(dest + "/uninstall.ini"), (windows_path(locked) + "\n").encode())
                else:
                    self.assertFalse(os.path.exists(dest + "/uninstall.ini"))
        os.chmod(locked, 0o644)
        self.assertEqual(app.run("uninstallAllPlugins"), 0)
        self.assertFalse(os.path.exists(self.destination(two[1])))

    def test_label_in_another_form_uninstalls(self):
        # The journal writes the folder as settings.ini does; a label may name it with
        # backslashes, a trailing separator or other letters' case: the same folder on Windows.
        app = self.app
        maya = sample_application("maya")
        app.write_settings(settings(app.machine, [maya]))
        folder = windows_path(os.path.join(app.machine, maya[1]))
        user_setup = os.path.join(app.machine, maya[1], "scripts/userSetup.py")
        os.makedirs(os.path.dirname(user_setup), exist_ok=True)
        forms = {
            "backslashes": folder.replace("/", "\\"),
            "trailing backslash": folder.replace("/", "\\") + "\\",
            "trailing slash": folder + "/",
            "other case": folder.upper(),
            "all at once": folder.upper().replace("/", "\\") + "\\",
        }
        for name, form in forms.items():
            with self.subTest(form=name):
                with open(user_setup, "wb") as f:
                    f.write(b"import os\n")
                self.assertEqual(app.run(), 0)
                dest = self.destination(maya)
                self.assertTrue(os.path.exists(dest + "/uninstall.ini"))
                self.assertEqual(app.run("uninstallPlugin", "Maya 2024 (maya) " + form), 0)
                self.assertFalse(os.path.exists(dest), name)
                self.assertEqual(read_bytes(user_setup), b"import os\n")
                self.assertFalse([line for line in app.debug_lines() if "skipping entry" in line])

    def test_programs_carry_the_as_invoker_manifest(self):
        for program in ("pluginsetup.exe", "Skiff.exe"):
            self.assertIn(b'level="asInvoker"', self.app.read(program), program)

    def test_manager_cfg_with_lf_only_is_current(self):
        app = self.app
        clarisse = APPLICATIONS[:1]
        app.write_settings(settings(app.machine, clarisse))
        self.assertEqual(app.run(), 0)
        path = self.destination(clarisse[0]) + "/manager.cfg"
        lf_only = read_bytes(path).replace(b"\r\n", b"\n")
        with open(path, "wb") as f:
            f.write(lf_only)
        self.assertEqual(app.run(), 0)
        self.assertIn("not necessary to write cfg", app.debug_lines())
        self.assertEqual(read_bytes(path), lf_only)

    def test_missing_cputype_leaves_line_five_empty(self):
        app = self.app
        os.remove(app.file("cputype.exe"))
        clarisse = APPLICATIONS[:1]
        app.write_settings(settings(app.machine, clarisse))
        self.assertEqual(app.run(), 0)
        lines = read_bytes(self.destination(clarisse[0]) + "/manager.cfg").split(b"\r\n")
        self.assertEqual(len(lines), 7)
        self.assertEqual(lines[4], b"")


if __name__ == "__main__":
    unittest.main()
