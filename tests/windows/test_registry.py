"""The Rhino registration of pluginsetup.exe, read back from Wine's registry in both views."""

import os
import unittest

from settingsbuilder import SettingsBuilder
from winapp import WinApp, windows_path, wine

PLUGIN_ID = "5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36"
MACHINE_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\" + PLUGIN_ID
USER_KEY = "HKEY_CURRENT_USER\\Software\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\" + PLUGIN_ID


def query(key, view):
    """{value name: (type, data)} of a key in the 32- or 64-bit view, or None when it is absent."""
    done = wine(["reg", "query", key, "/reg:%d" % view])
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2])
    return values


def registry_state():
    return {(key, view): query(key, view) for key in (MACHINE_KEY, USER_KEY) for view in (32, 64)}


class RhinoRegistrationTest(unittest.TestCase):
    def setUp(self):
        for root in ("HKEY_LOCAL_MACHINE\\SOFTWARE\\McNeel", "HKEY_CURRENT_USER\\Software\\McNeel"):
            for view in (32, 64):
                wine(["reg", "delete", root, "/f", "/reg:%d" % view])
        self.app = WinApp()
        self.addCleanup(self.app.close)
        self.app.write_settings(SettingsBuilder().version("versionRhino", "8")
                                .plugin_path("rhino", windows_path(self.app.machine) + "/Rhino 7").text())
        self.rhp = windows_path(self.app.machine) + "/Rhino 7/Plug-ins/Tolvan/Tolvan.rhp"

    def test_registered_in_the_64_bit_view_and_for_the_user(self):
        self.assertEqual(self.app.run(), 0)
        expected = {"Name": ("REG_SZ", "Tolvan"), "FileName": ("REG_SZ", self.rhp)}
        state = registry_state()
        self.assertEqual(state[(MACHINE_KEY, 64)], expected)
        # A 64-bit pluginsetup writes no redirected 32-bit machine entry.
        self.assertIsNone(state[(MACHINE_KEY, 32)])
        # The user's Software key is shared by both views.
        self.assertEqual(state[(USER_KEY, 64)], expected)
        self.assertEqual(state[(USER_KEY, 32)], expected)

    def test_registering_twice_equals_once(self):
        self.assertEqual(self.app.run(), 0)
        once = registry_state()
        self.assertEqual(self.app.run("reinstall"), 0)
        self.assertEqual(len([l for l in self.app.debug_lines() if "copyFolder called" in l]), 1)
        self.assertEqual(registry_state(), once)

    def test_current_plugin_is_not_registered_again(self):
        self.assertEqual(self.app.run(), 0)
        wine(["reg", "delete", USER_KEY, "/f"])
        self.assertEqual(self.app.run(), 0)
        self.assertIsNone(query(USER_KEY, 64))
        self.assertTrue(os.path.exists(self.app.machine + "/Rhino 7/Plug-ins/Tolvan/manager.cfg"))


if __name__ == "__main__":
    unittest.main()
