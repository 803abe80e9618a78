"""docs/deployment.md, run as written: every line of its cmd blocks goes through Wine's cmd in
the order of the guide, against the packages of scripts/test-windows, and each must end with
0 and do what the guide says; its sh block must be what .ci/run runs.

The guide names the packages by version; the lowest version it names stands for the package
under test, the next for the upgrade package. Each guide block runs in a scene the test sets up
as the guide describes it (the client installed, the Clarisse of its example configured).
"""

import os
import re
import shutil
import tempfile
import unittest

from test_package import MSI, MSI_UPGRADE, read_log, user_folder
from winapp import read_bytes, windows_path, wine

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
GUIDE = os.path.join(ROOT, "docs", "deployment.md")
CI = os.path.join(ROOT, ".ci", "run")
PACKAGE_NAME = re.compile(r"Skiff-(\d+\.\d+\.\d+)-win64\.msi")


def guide_blocks(language):
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    return [block.strip("\n").split("\n") for block in re.findall(r"^```%s\n(.*?)^```" % language, text, re.M | re.S)]


def as_batch_line(line):
    """A Command Prompt line as a batch file needs it: for-variables are written %%f there."""
    return re.sub(r"(?<!%)%([a-z])\b(?!%)", r"%%\1", line)


def windows_variable(name):
    """A variable of Wine's environment, as the local path it names."""
    value = wine(["cmd", "/c", "echo", "%" + name + "%"]).stdout.decode().strip()
    return wine(["winepath", "-u", value]).stdout.decode().strip()


def version_key(version):
    return tuple(int(part) for part in version.split("."))


class GuideTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="skiff-guide-")
        self.addCleanup(self._tmp.cleanup)
        self.tmp = self._tmp.name
        self.packages = os.path.join(self.tmp, "packages")
        os.mkdir(self.packages)
        named = sorted({v for block in guide_blocks("cmd") for line in block for v in PACKAGE_NAME.findall(line)},
                       key=version_key)
        self.assertEqual(len(named), 2, "the guide names one package and one upgrade: %s" % named)
        for version, source in zip(named, (MSI, MSI_UPGRADE)):
            shutil.copy(source, os.path.join(self.packages, "Skiff-%s-win64.msi" % version))
        local = os.path.join(user_folder(), "AppData", "Local")
        self.folder = os.path.join(local, "Programs", "Skiff")
        self.addCleanup(self.remove_leftovers)

    def remove_leftovers(self):
        for name in os.listdir(self.packages):
            wine(["msiexec", "/x", windows_path(os.path.join(self.packages, name)), "/qn"], timeout=300)

    def run_line(self, line):
        """One guide line through cmd, started in the packages' folder; its exit status."""
        batch = os.path.join(self.tmp, "line.cmd")
        with open(batch, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("@echo off\n%s\nexit /b %%ERRORLEVEL%%\n" % as_batch_line(line))
        return wine(["cmd", "/c", windows_path(batch)], cwd=self.packages, timeout=300).returncode

    def run_block(self, block):
        for line in block:
            with self.subTest(line=line):
                self.assertEqual(self.run_line(line), 0)

    def block_with(self, text):
        found = [b for b in guide_blocks("cmd") if any(text in line for line in b)]
        self.assertTrue(found, "no guide block with " + text)
        return found

    def clarisse_folder(self):
        """The example Clarisse of the guide, in the prefix's C: drive."""
        label = next(line for b in guide_blocks("cmd") for line in b if "uninstallPlugin" in line)
        folder = re.search(r'\(clarisse\) ([A-Z]):/([^"]*)"', label)
        self.assertIsNotNone(folder, label)
        return "%s:/%s" % folder.groups(), os.path.join(os.environ["WINEPREFIX"], "drive_c", folder.group(2))

    def configure_clarisse(self):
        windows, local = self.clarisse_folder()
        os.makedirs(local, exist_ok=True)
        self.addCleanup(shutil.rmtree, os.path.dirname(local), True)
        with open(os.path.join(self.folder, "settings.ini"), "w", encoding="utf-8") as f:
            f.write("[UserData]\nusername=artist\n[plugins]\nversionClarisse=2\n"
                    "[pluginpaths]\nsize=1\n1\\application=clarisse\n1\\path=%s\n" % windows)
        return os.path.join(local, "tolvan")

    def test_the_sh_commands_are_run_by_ci(self):
        with open(CI, encoding="utf-8") as f:
            ci = f.read().split("\n")
        for block in guide_blocks("sh"):
            for line in block:
                self.assertIn(line, ci)

    def test_every_cmd_line_is_one_the_guide_tests_know(self):
        known = [r'^msiexec /[ix] Skiff-[\d.]+-win64\.msi ', r'^"%LOCALAPPDATA%\\Programs\\Skiff\\(pluginsetup|Skiff)\.exe"',
                 r'^mkdir "%TEMP%\\skiff-support"$', r'^for %f in \(']
        for block in guide_blocks("cmd"):
            for line in block:
                self.assertTrue(any(re.search(k, line) for k in known), "a guide line no test runs: " + line)

    def one_block(self, text, without=None):
        found = [b for b in self.block_with(text) if not without or not any(without in line for line in b)]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_install_run_modes_support_files_and_uninstall(self):
        temp = windows_variable("TEMP")
        self.run_block(self.one_block("skiff-install.log", without="INSTALLDIR"))
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "version.txt")))
        self.assertIn("FirstInstallRun", read_log(os.path.join(temp, "skiff-install.log")))

        destination = self.configure_clarisse()
        modes, = self.block_with(" onlyWriteConfig")
        for line in modes:
            with self.subTest(line=line):
                self.assertEqual(self.run_line(line), 0)
                deployed = os.path.isfile(os.path.join(destination, "manager.cfg"))
                expected = not re.search(r"uninstallPlugin|uninstallAllPlugins|at2uninstall", line)
                if "at2uninstall" not in line:
                    self.assertEqual(deployed, expected)
        self.assertEqual(self.run_line(modes[0]), 0)  # the plug-in in place again for what follows

        self.run_block(self.one_block("exitUninstall"))

        self.run_block(self.one_block("skiff-support"))
        collected = os.path.join(temp, "skiff-support")
        self.assertLessEqual({"plugin.log", "settings.ini", "version.txt"}, set(os.listdir(collected)))
        self.assertNotIn("pluginError.txt", os.listdir(collected), "only what is there is copied")
        self.assertEqual(read_bytes(os.path.join(collected, "settings.ini")),
                         read_bytes(os.path.join(self.folder, "settings.ini")))
        shutil.rmtree(collected)

        self.run_block(self.one_block("skiff-upgrade.log"))
        self.assertTrue(os.path.isfile(os.path.join(destination, "manager.cfg")))
        self.run_block(self.one_block("msiexec /x", without="INSTALLDIR"))
        self.assertFalse(os.path.exists(destination))
        self.assertFalse(os.path.exists(self.folder))

    def test_install_into_another_folder(self):
        block = self.one_block("INSTALLDIR=")
        folder = re.search(r'INSTALLDIR="%USERPROFILE%\\([^"]*)\\"', block[0]).group(1).replace("\\", "/")
        target = os.path.join(user_folder(), folder)
        self.assertEqual(self.run_line(block[0]), 0)
        self.assertTrue(os.path.isfile(os.path.join(target, "pluginsetup.exe")))
        self.assertTrue(os.path.isfile(os.path.join(target, "version.txt")), "the first run happened there")
        self.assertFalse(os.path.exists(self.folder))
        self.assertEqual(self.run_line(block[1]), 0)
        self.assertFalse(os.path.exists(target), os.listdir(target) if os.path.exists(target) else "")


if __name__ == "__main__":
    unittest.main()
