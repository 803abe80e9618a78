"""pluginsetup.exe under Wine with folders that hold any character and paths beyond MAX_PATH."""

import os
import re
import tempfile
import unittest

from settingsbuilder import sample_settings
from test_installer import settings
from test_registry import MACHINE_KEY, USER_KEY
from winapp import WinApp, read_bytes, sample_application, url_base64, windows_path, wine

USER = "Пётр 日本"
# Three folder levels of 90 characters: every destination path is over 260 characters long.
LONG = "/".join(("%d глубокая папка %s " % (n, "日本語") * 5)[:90] for n in range(3))
PROJECTS = "C:/Users/Пётр/Проекты 日本"
APPLICATIONS = [sample_application("rhino", folder="Rhino 7"), sample_application("c4d"),
                sample_application("houdini")]


def registry_strings(key):
    """{name: data} of a key's string values in the 64-bit view. reg query prints them in the
    ANSI code page, where non-ASCII characters are lost; reg export writes UTF-16."""
    with tempfile.TemporaryDirectory() as folder:
        exported = os.path.join(folder, "key.reg")
        wine(["reg", "export", key, windows_path(exported), "/y", "/reg:64"])
        if not os.path.exists(exported):
            return None
        text = read_bytes(exported).decode("utf-16")
    return {name: re.sub(r"\\(.)", r"\1", data)
            for name, data in re.findall(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"\r?$', text, re.M)}


def files_below(folder):
    return sorted(os.path.join(root, name) for root, _, names in os.walk(folder) for name in names)


class PathTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)

    def move_app_folder(self, relative):
        """The client's folder below the user's own: the programs then run from that path."""
        moved = os.path.join(self.app.root, relative, "app")
        os.makedirs(os.path.dirname(moved))
        os.rename(self.app.path, moved)
        self.app.path = moved

    def test_label_outside_the_ansi_code_page_uninstalls(self):
        app = self.app
        clarisse = sample_application("clarisse", folder=USER + "/Clarisse")
        app.write_settings(settings(app.machine, [clarisse]))
        self.assertEqual(app.run(), 0)
        dest = os.path.join(app.machine, clarisse[1]) + clarisse[2]
        self.assertTrue(os.path.exists(dest + "/tolvan.py"))

        folder = windows_path(os.path.join(app.machine, clarisse[1]))
        self.assertEqual(app.run("uninstallPlugin", "Clarisse 5 (clarisse) " + folder), 0)
        self.assertEqual(files_below(dest), [])
        self.assertIn("applicationName \"clarisse\"", app.debug_lines())

    def test_install_refresh_uninstall_below_a_long_non_ascii_folder(self):
        app = self.app
        self.move_app_folder(USER + "/" + LONG)
        machine = os.path.join(os.path.dirname(app.path), "machine")
        os.mkdir(machine)
        houdini_env = os.path.join(machine, APPLICATIONS[2][1], "houdini.env")
        os.makedirs(os.path.dirname(houdini_env))
        with open(houdini_env, "wb") as f:
            f.write(b"JOB = C:/jobs\n")
        app.write_settings(sample_settings(machine, APPLICATIONS, projects_folder=PROJECTS))
        wine(["reg", "delete", "HKEY_CURRENT_USER\\Software\\McNeel", "/f"])

        self.assertEqual(app.run(), 0)
        self.assertFalse(os.path.exists(app.file("pluginError.txt")))
        dests = {a[0]: os.path.join(machine, a[1]) + a[2] for a in APPLICATIONS}
        cpu_type = wine([windows_path(app.file("cputype.exe"))], cwd=app.path).stdout
        self.assertTrue(cpu_type)
        cpu_line = url_base64(cpu_type).decode("ascii")
        for keyword, dest in dests.items():
            with self.subTest(application=keyword):
                self.assertGreater(len(windows_path(dest + "/manager.cfg")), 260)
                lines = read_bytes(dest + "/manager.cfg").decode("utf-8").split("\r\n")
                launcher = windows_path(app.path) + "/Skiff.exe"
                projects = PROJECTS
                if keyword == "c4d":
                    launcher, projects = launcher.replace("/", "\\"), projects.replace("/", "\\")
                self.assertEqual(lines[1:3], [projects, launcher])
                # The CPU-type program is found beside the installer before Qt has started.
                self.assertEqual(lines[4], cpu_line)
                # Every file of the plug-in is listed under its exact path.
                entries = read_bytes(dest + "/uninstall.ini").decode("utf-8").split("\n")[:-1]
                copied = [windows_path(p) for p in files_below(dest)
                          if not p.endswith(("/uninstall.ini", "/manager.cfg"))]
                self.assertEqual(sorted(entries), copied)
        rhp = windows_path(dests["rhino"]) + "/Tolvan.rhp"
        for key in (MACHINE_KEY, USER_KEY):
            self.assertEqual(registry_strings(key), {"Name": "Tolvan", "FileName": rhp}, key)
        self.assertIn(windows_path(dests["houdini"]).encode("utf-8"), read_bytes(houdini_env))
        self.assertEqual(app.read("version.txt"), b"2.3.10")

        config = {k: read_bytes(d + "/manager.cfg") for k, d in dests.items()}
        self.assertEqual(app.run("onlyWriteConfig"), 0)
        self.assertEqual(app.debug_lines().count("not necessary to write cfg"), len(APPLICATIONS))
        self.assertEqual({k: read_bytes(d + "/manager.cfg") for k, d in dests.items()}, config)

        self.assertEqual(app.run("uninstallAllPlugins"), 0)
        for keyword, dest in dests.items():
            with self.subTest(application=keyword):
                self.assertEqual(files_below(dest), [])


if __name__ == "__main__":
    unittest.main()
