"""Deletions and writes of pluginsetup.exe below its folders under Wine: entries that are not
lexically clean are refused, and nothing is deleted or written through a link below a plug-in
folder. A Unix symbolic link stands for a Windows link: where Wine does not mark it as a reparse
point, the final-path check still refuses it, but it cannot be told from a folder to replace."""

import os
import unittest

from settingsbuilder import sample_settings
from winapp import WinApp, read_bytes, sample_application, windows_path

CLARISSE = sample_application("clarisse")
CINEMA4D = sample_application("c4d")
LABEL = "Clarisse (clarisse) "


def write(path, content=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


class ConfinedTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)
        self.folder = os.path.join(self.app.machine, "Clarisse/tolvan")
        self.outside = os.path.join(self.app.machine, "outside")
        write(self.outside + "/victim.txt", b"victim")
        write(self.app.machine + "/victim.txt", b"victim")

    def uninstall(self, entries):
        journal = "".join(e.replace("@F", windows_path(self.folder)) + "\n" for e in entries)
        write(self.folder + "/uninstall.ini", journal.encode("utf-8"))
        return self.app.run("uninstallPlugin", LABEL + windows_path(self.app.machine) + "/Clarisse")

    def test_unclean_entries_are_refused(self):
        write(self.folder + "/a.py")
        write(self.folder + "/sub/b.py")
        # A run of separators after the folder still names the folder ("@F//a.py" is its a.py);
        # below it, an empty component is unclean like "." and "..".
        entries = ["@F/sub/../a.py", "@F/./sub/b.py", "@F/sub//b.py", "@F/sub\\..\\..\\..\\victim.txt",
                   "@F/../../victim.txt", "@F/a.py:stream"]
        self.assertEqual(self.uninstall(entries), 0)
        self.assertTrue(os.path.exists(self.folder + "/a.py"))
        self.assertTrue(os.path.exists(self.folder + "/sub/b.py"))
        self.assertEqual(read_bytes(self.app.machine + "/victim.txt"), b"victim")
        skipped = [l for l in self.app.debug_lines() if l.startswith("skipping entry outside the plugin folder:")]
        self.assertEqual(len(skipped), len(entries))

    def test_clean_entries_are_deleted_through_their_handle(self):
        write(self.folder + "/a.py")
        write(self.folder + "/sub/deep/b.py")
        write(self.folder + "/kept.py")
        self.assertEqual(self.uninstall(["@F/a.py", "@F/sub/deep/b.py", "@F/SUB/missing.py"]), 0)
        self.assertFalse(os.path.exists(self.folder + "/a.py"))
        self.assertFalse(os.path.exists(self.folder + "/sub/deep/b.py"))
        # The folders that only held our files go with them; the plug-in folder stays for kept.py.
        self.assertFalse(os.path.exists(self.folder + "/sub"))
        self.assertTrue(os.path.exists(self.folder + "/kept.py"))
        self.assertFalse(os.path.exists(self.folder + "/uninstall.ini"))

    def test_entries_of_folders_in_turn(self):
        # Each entry is removed from its own folder, held from one entry to the next of the
        # same folder; a linked folder among them is refused, never entered.
        os.makedirs(self.folder + "/p1")
        os.symlink(self.outside, self.folder + "/p1/linked")
        ours = ["sub/a1.py", "sub/a2.py", "other/b1.py", "sub/deep/c.py"]
        for name in ours:
            write(self.folder + "/" + name)
        write(self.outside + "/a1.py", b"victim")
        entries = ["@F/sub/a1.py", "@F/p1/linked/a1.py", "@F/other/b1.py", "@F/sub/a2.py", "@F/sub/deep/c.py"]
        self.assertEqual(self.uninstall(entries), 0)
        for name in ours:
            self.assertFalse(os.path.exists(self.folder + "/" + name), name)
        self.assertEqual(read_bytes(self.outside + "/a1.py"), b"victim")
        self.assertEqual(read_bytes(self.outside + "/victim.txt"), b"victim")

    def test_read_only_entry_stays_and_gives_two(self):
        write(self.folder + "/a.py")
        os.chmod(self.folder + "/a.py", 0o444)
        self.assertEqual(self.uninstall(["@F/a.py"]), 2)
        self.assertTrue(os.path.exists(self.folder + "/a.py"))

    def test_link_dot_dot_entry_is_refused(self):
        os.makedirs(self.folder + "/p1")
        os.symlink(self.outside, self.folder + "/p1/linked")
        self.assertEqual(self.uninstall(["@F/p1/linked/../../victim.txt", "@F/p1/linked/victim.txt"]), 0)
        self.assertEqual(read_bytes(self.outside + "/victim.txt"), b"victim")
        self.assertEqual(read_bytes(self.app.machine + "/victim.txt"), b"victim")

    def test_folder_that_is_a_link_is_not_uninstalled(self):
        os.makedirs(os.path.dirname(self.folder), exist_ok=True)
        write(self.outside + "/manager.cfg")
        write(self.outside + "/uninstall.ini", (windows_path(self.folder) + "/victim.txt\n").encode("utf-8"))
        os.symlink(self.outside, self.folder)
        self.assertEqual(self.app.run("uninstallPlugin", LABEL + windows_path(self.app.machine) + "/Clarisse"), 0)
        for name in ("victim.txt", "manager.cfg", "uninstall.ini"):
            self.assertTrue(os.path.exists(self.outside + "/" + name), name)

    def test_install_replaces_a_linked_sub_folder(self):
        app = self.app
        dest = os.path.join(app.machine, CINEMA4D[1]) + CINEMA4D[2]
        os.makedirs(dest)
        os.symlink(self.outside, dest + "/res")
        app.write_settings(sample_settings(app.machine, [CINEMA4D]))
        status = app.run()
        self.assertEqual(sorted(os.listdir(self.outside)), ["victim.txt"])
        if status != 0 and os.path.islink(dest + "/res"):
            # The link is refused either way; only its replacement needs the reparse attribute.
            self.skipTest("this Wine does not mark a Unix link as a reparse point: the linked folder is "
                          "refused (nothing written through it) but cannot be told from a folder to replace")
        self.assertEqual(status, 0)
        self.assertFalse(os.path.islink(dest + "/res"))
        self.assertEqual(read_bytes(dest + "/res/c4d_symbols.h"), app.read("plugins/Cinema4D/res/c4d_symbols.h"))

    def test_version_file_after_the_files(self):
        app = self.app
        dest = os.path.join(app.machine, CLARISSE[1]) + CLARISSE[2]
        write(dest + "/tolvan.py/blocker")  # a folder where a payload file goes: the copy fails
        app.write_settings(sample_settings(app.machine, [CLARISSE]))
        self.assertEqual(app.run(), 2)
        self.assertFalse(os.path.exists(dest + "/version.txt"))
        os.remove(dest + "/tolvan.py/blocker")
        os.rmdir(dest + "/tolvan.py")
        self.assertEqual(app.run(), 0)
        self.assertEqual(read_bytes(dest + "/version.txt"), app.read("plugins/clarisse/version.txt"))
        self.assertEqual(read_bytes(dest + "/uninstall.ini").decode("utf-8").split("\n"),
                         [windows_path(dest) + "/tolvan.py", windows_path(dest) + "/version.txt", ""])


if __name__ == "__main__":
    unittest.main()
