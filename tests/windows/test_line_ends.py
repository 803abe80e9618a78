"""The line ends of what pluginsetup.exe writes as text: manager.cfg, the Maya block in
userSetup.py and the Houdini line in houdini.env get CR LF; the user's own bytes keep theirs, and
the uninstall takes back exactly the CR LF lines it wrote."""

import os
import unittest

from settingsbuilder import sample_settings
from winapp import WinApp, read_bytes, sample_application, windows_path

MAYA = sample_application("maya")
HOUDINI = sample_application("houdini")

# The user's start-up files before the install, the same for Maya and Houdini; None: no file.
USER_FILES = [
    ("no user file", None),
    ("last line ends in LF", b"JOB = C:/jobs\n"),
    ("last line without a line end", b"JOB = C:/jobs"),
    ("CR LF lines", b"A = 1\r\nJOB = C:/jobs\r\n"),
]


class LineEndTest(unittest.TestCase):
    def fresh_app(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)
        return self.app

    def folder(self, application):
        return os.path.join(self.app.machine, application.folder)

    def maya_block(self):
        # The shipped block, filled with the destination as the installer names it.
        block = read_bytes(self.app.file("plugins/" + MAYA.payload + "/tolvan_userSetup.py"))
        dest = windows_path(self.folder(MAYA)) + MAYA.destination
        return block.replace(b"__scriptpath__", dest.encode("utf-8")).replace(b"\n", b"\r\n")

    def houdini_block(self):
        dest = windows_path(self.folder(HOUDINI)) + HOUDINI.destination
        return b"\r\n#tolvan_installed\r\nHOUDINI_PATH = \"" + dest.encode("utf-8") + b";$HOUDINI_PATH;&\"\r\n"

    def test_each_writer_ends_its_lines_in_cr_lf(self):
        for name, user in USER_FILES:
            with self.subTest(user_file=name):
                app = self.fresh_app()
                user_setup = os.path.join(self.folder(MAYA), "scripts", "userSetup.py")
                houdini_env = os.path.join(self.folder(HOUDINI), "houdini.env")
                start_up_files = [  # (writer, file, what the install appends to the user's bytes)
                    ("Maya block", user_setup, self.maya_block()),
                    ("Houdini line", houdini_env, self.houdini_block()),
                ]
                for _, path, _ in start_up_files:
                    os.makedirs(os.path.dirname(path))
                    if user is not None:
                        with open(path, "wb") as f:
                            f.write(user)
                app.write_settings(sample_settings(app.machine, [MAYA, HOUDINI]))
                self.assertEqual(app.run(), 0)
                self.assertFalse(os.path.exists(app.file("pluginError.txt")))

                for application in (MAYA, HOUDINI):
                    # Seven lines, CR LF between each two, none after the last.
                    config = read_bytes(self.folder(application) + application.destination + "/manager.cfg")
                    lines = config.split(b"\r\n")
                    self.assertEqual(len(lines), 7, config)
                    self.assertFalse(any(b"\n" in line or b"\r" in line for line in lines), config)
                for writer, path, ours in start_up_files:
                    self.assertEqual(read_bytes(path), (user or b"") + ours, writer)

                self.assertEqual(app.run("uninstallAllPlugins"), 0)
                for writer, path, _ in start_up_files:
                    if user is None:
                        self.assertFalse(os.path.exists(path), writer)
                    else:
                        self.assertEqual(read_bytes(path), user, writer)


if __name__ == "__main__":
    unittest.main()
