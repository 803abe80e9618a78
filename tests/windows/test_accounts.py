"""Links on the way to a target under Wine: a link the account itself made to a folder of its
own (an artist's Documents elsewhere) is followed, and the plug-in and its Maya block land where
it leads. Wine runs every program as one account and gives no file another owner, so the
refusal of another account's junction is tested on Linux, where the test makes two accounts."""

import os
import unittest

from settingsbuilder import sample_settings
from winapp import WinApp, read_bytes, sample_application

MAYA = sample_application("maya")


class AccountsTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp()
        self.addCleanup(self.app.close)

    def test_own_link_to_the_maya_folder_is_followed(self):
        real = os.path.join(self.app.machine, "Documents on D/maya2024")
        os.makedirs(real + "/scripts")
        os.makedirs(os.path.join(self.app.machine, "maya"))
        os.symlink(real, os.path.join(self.app.machine, MAYA.folder))
        self.app.write_settings(sample_settings(self.app.machine, [MAYA]))
        self.assertEqual(self.app.run(), 0)
        self.assertIn(b"#tolvan_installed", read_bytes(real + "/scripts/userSetup.py"))
        self.assertTrue(os.path.isfile(real + "/scripts/tolvan/manager.cfg"))
        self.assertFalse([l for l in self.app.debug_lines() if l.startswith("refusing a link")])
        self.assertEqual(self.app.run("uninstallAllPlugins"), 0)
        self.assertFalse(os.path.exists(real + "/scripts/tolvan"))

    @unittest.skip("Wine runs every program as one account and gives every file that account as its owner, "
                   "so no junction of another account can be made; the refusal is tested on Linux")
    def test_junction_of_another_account_refuses_the_target(self):
        pass


if __name__ == "__main__":
    unittest.main()
