"""The Rhino registration of a Rhino 7 folder and its removal by the uninstall, read back from
Wine's registry: the 5.0x64 and the 7.0 keys in the 64-bit view and for the user, and nothing
of another plug-in's touched."""

import unittest

from test_registry import PLUGIN_ID, query
from settingsbuilder import SettingsBuilder
from winapp import WinApp, windows_path, wine

MACHINE_ROOT = "HKEY_LOCAL_MACHINE\\SOFTWARE\\McNeel\\Rhinoceros\\"
USER_ROOT = "HKEY_CURRENT_USER\\Software\\McNeel\\Rhinoceros\\"
OTHER_ID = "0a1b2c3d-0000-4000-8000-000000000001"


def plugin_key(root, version, plugin=PLUGIN_ID):
    return root + version + "\\Plug-ins\\" + plugin


def add_value(key, name, data):
    done = wine(["reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f", "/reg:64"])
    assert done.returncode == 0, done.stderr


class RhinoUndoTest(unittest.TestCase):
    def setUp(self):
        for root in ("HKEY_LOCAL_MACHINE\\SOFTWARE\\McNeel", "HKEY_CURRENT_USER\\Software\\McNeel"):
            for view in (32, 64):
                wine(["reg", "delete", root, "/f", "/reg:%d" % view])
        self.app = WinApp()
        self.addCleanup(self.app.close)
        self.folder = windows_path(self.app.machine) + "/McNeel/Rhino 7"
        self.app.write_settings(SettingsBuilder().version("versionRhino", "8").plugin_path("rhino", self.folder).text())
        self.rhp = self.folder + "/Plug-ins/Tolvan/Tolvan.rhp"
        # Another plug-in registered beside ours, in every key we write to.
        self.others = [plugin_key(root, version, OTHER_ID)
                       for root in (MACHINE_ROOT, USER_ROOT) for version in ("5.0x64", "7.0")]
        for key in self.others:
            add_value(key, "Name", "Other")
            add_value(key, "FileName", "C:/Other/Other.rhp")

    def ours(self):
        return [plugin_key(root, version) for root in (MACHINE_ROOT, USER_ROOT) for version in ("5.0x64", "7.0")]

    def assert_others_untouched(self):
        for key in self.others:
            self.assertEqual(query(key, 64), {"Name": ("REG_SZ", "Other"), "FileName": ("REG_SZ", "C:/Other/Other.rhp")})

    def test_rhino_7_reads_its_own_key_and_the_uninstall_removes_both(self):
        self.assertEqual(self.app.run(), 0)
        expected = {"Name": ("REG_SZ", "Tolvan"), "FileName": ("REG_SZ", self.rhp)}
        for key in self.ours():
            self.assertEqual(query(key, 64), expected, key)
        self.assertIsNone(query(plugin_key(MACHINE_ROOT, "7.0"), 32))

        self.assertEqual(self.app.run("uninstallAllPlugins"), 0)
        for key in self.ours():
            self.assertIsNone(query(key, 64), key)
        self.assert_others_untouched()
        # A 64-bit pluginsetup's own view of the machine keys is the 64-bit one: the direct
        # removal finds them gone already, so four keys are reported, none as left behind.
        lines = self.app.debug_lines()
        self.assertEqual(len([l for l in lines if l.startswith("removed Rhino plugin registration:")]), 4)
        self.assertEqual([l for l in lines if l.startswith("could not remove Rhino")], [])

    def test_single_uninstall_keeps_a_registration_of_another_folder(self):
        self.assertEqual(self.app.run(), 0)
        # A later install elsewhere took over the user's 7.0 key: it is not ours to remove.
        elsewhere = "D:/Rhino 7/Plug-ins/Tolvan/Tolvan.rhp"
        add_value(plugin_key(USER_ROOT, "7.0"), "FileName", elsewhere)
        self.assertEqual(self.app.run("uninstallPlugin", "Rhino 7 (rhino) " + self.folder), 0)
        self.assertEqual(query(plugin_key(USER_ROOT, "7.0"), 64),
                         {"Name": ("REG_SZ", "Tolvan"), "FileName": ("REG_SZ", elsewhere)})
        for key in self.ours():
            if key != plugin_key(USER_ROOT, "7.0"):
                self.assertIsNone(query(key, 64), key)
        self.assert_others_untouched()

    def test_reinstall_registers_again(self):
        self.assertEqual(self.app.run(), 0)
        self.assertEqual(self.app.run("reinstall"), 0)
        for key in self.ours():
            self.assertEqual(query(key, 64), {"Name": ("REG_SZ", "Tolvan"), "FileName": ("REG_SZ", self.rhp)}, key)


if __name__ == "__main__":
    unittest.main()
