"""The deployable packages as an administrator meets them: the zip and the Windows Installer
package that scripts/package writes, tried under Wine in the tests' fresh prefix.

scripts/test-windows builds them from the staged folder and hands them over in SKIFF_WIN_ZIP,
SKIFF_WIN_MSI (the client version SKIFF_WIN_VERSION) and SKIFF_WIN_MSI_UPGRADE (the same folder
one version higher).

Wine's msiexec differs from Windows' in three points that matter here: it removes the older
version of a major upgrade without the property UPGRADINGPRODUCTCODE (the package's uninstall
steps therefore also look at whether the programs' components go, which holds on both); after
an upgrade its registration of the upgrade code names the removed version, not the new one (so
a second upgrade or a downgrade check right after an upgrade is not tried here); and its
rollback of a failed uninstall puts the files back but not the product's registration (so the
retry after it is not tried here).
"""

import calendar
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from settingsbuilder import sample_settings
from winapp import APP, WINE, read_bytes, sample_application, windows_path, wine, wine_env

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
WINPACKAGE = os.path.join(ROOT, "scripts", "winpackage.py")
ZIP = os.environ.get("SKIFF_WIN_ZIP")
MSI = os.environ.get("SKIFF_WIN_MSI")
MSI_UPGRADE = os.environ.get("SKIFF_WIN_MSI_UPGRADE")
VERSION = os.environ.get("SKIFF_WIN_VERSION")
PROGRAMS = ["pluginsetup.exe", "Skiff.exe", "cputype.exe"]
APPLICATION = sample_application("clarisse")
TIMEOUT = 60


def staged_files(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
                  for root, _, names in os.walk(folder) for name in names)


def everything_below(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, names in os.walk(folder) for name in dirs + names)


def user_folder():
    users = [u for u in glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*"))
             if os.path.basename(u) != "Public"]
    return users[0]


def version_resource(path):
    """The fixed file and product versions and the strings of a program's VERSIONINFO."""
    import pefile
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    fixed = pe.VS_FIXEDFILEINFO[0]
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    def dotted(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return (dotted(fixed.FileVersionMS, fixed.FileVersionLS),
            dotted(fixed.ProductVersionMS, fixed.ProductVersionLS), strings)


def debug_sections(path):
    import pefile
    pe = pefile.PE(path, fast_load=True)
    return [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith(b".debug")]


def registry_dump(root):
    """Every line of a registry hive as reg export writes it (UTF-16)."""
    with tempfile.TemporaryDirectory() as folder:
        exported = os.path.join(folder, "hive.reg")
        wine(["reg", "export", root, windows_path(exported), "/y"])
        if not os.path.exists(exported):
            return []  # no such key
        return read_bytes(exported).decode("utf-16").splitlines()


def ours(lines):
    """The registry lines that name the client: its key, its folders, its product."""
    return sorted({line for line in lines if "skiff" in line.lower() or "tolvan" in line.lower()})


def msiexec(*arguments, log=None):
    command = ["msiexec"] + list(arguments) + ["/qn"]
    if log:
        command += ["/l*v", windows_path(log)]
    return wine(command, timeout=300).returncode


def read_log(path):
    data = read_bytes(path)
    return data.decode("utf-16") if data.startswith(b"\xff\xfe") else data.decode("utf-8", "replace")


@unittest.skipUnless(ZIP and MSI, "the packages come from scripts/test-windows")
class ZipTest(unittest.TestCase):
    def test_zip_holds_the_staged_folder_with_its_licence_notices(self):
        with zipfile.ZipFile(ZIP) as archive:
            names = archive.namelist()
            self.assertEqual(names, sorted(names, key=lambda n: n.encode("utf-8")), "entries in name order")
            self.assertEqual(names, ["Skiff/" + f for f in staged_files(APP)])
            for name in names:
                with self.subTest(name=name):
                    self.assertEqual(archive.read(name), read_bytes(os.path.join(APP, name[len("Skiff/"):])))
            times = {info.date_time for info in archive.infolist()}
            self.assertEqual(len(times), 1, "one time for every entry")
        for required in ["qt.conf", "platforms/qwindows.dll", "plugins/PluginStarter.dll",
                         "Qt5Core.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
                         "licenses/Qt/LICENSE.LGPL3", "licenses/gcc-mingw-w64-x86-64-posix-runtime.txt",
                         "licenses/mingw-w64-x86-64-dev.txt", "licenses/common-licenses/GPL-3.txt"] + PROGRAMS:
            self.assertIn("Skiff/" + required, names)

    def test_binaries_are_stripped(self):
        for name in staged_files(APP):
            if name.endswith((".exe", ".dll")) and not name.startswith("plugins/") or name == "plugins/PluginStarter.dll":
                with self.subTest(name=name):
                    self.assertEqual(debug_sections(os.path.join(APP, name)), [])

    def test_packing_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            again = os.path.join(folder, "again.zip")
            with zipfile.ZipFile(ZIP) as archive:
                epoch = calendar.timegm(archive.infolist()[0].date_time + (0, 0, 0))
            # The stage is installed afresh, so its files carry other times than the first time.
            stage = os.path.join(folder, "stage")
            subprocess.run(["cp", "-r", APP, stage], check=True)
            os.utime(os.path.join(stage, "qt.conf"), (0, 0))
            subprocess.run([sys.executable, WINPACKAGE, "zip", "--stage", stage, "--version", VERSION,
                            "--epoch", str(epoch), "--out", again], check=True)
            self.assertEqual(read_bytes(again), read_bytes(ZIP))

    def test_unpacked_below_spaces_and_non_ascii_installs_and_uninstalls(self):
        with tempfile.TemporaryDirectory(prefix="skiff-zip-") as root:
            folder = os.path.join(root, "Studio Tools – Ünïcödé 日本")
            with zipfile.ZipFile(ZIP) as archive:
                archive.extractall(folder)
            app = os.path.join(folder, "Skiff")
            machine = os.path.join(root, "machine")
            with open(os.path.join(app, "settings.ini"), "w", encoding="utf-8") as f:
                f.write(sample_settings(machine, [APPLICATION]))
            destination = os.path.join(machine, APPLICATION.folder) + APPLICATION.destination
            pluginsetup = windows_path(os.path.join(app, "pluginsetup.exe"))

            self.assertEqual(wine([pluginsetup], cwd=app).returncode, 0)
            self.assertEqual(read_bytes(os.path.join(app, "version.txt")).decode(), VERSION)
            self.assertTrue(os.path.isfile(os.path.join(destination, "manager.cfg")))
            self.assertFalse(os.path.exists(os.path.join(app, "pluginError.txt")))

            self.assertEqual(wine([pluginsetup, "uninstallAllPlugins"], cwd=app).returncode, 0)
            self.assertFalse(os.path.exists(destination))


@unittest.skipUnless(ZIP and MSI, "the packages come from scripts/test-windows")
class VersionResourceTest(unittest.TestCase):
    def test_every_program_carries_the_client_version(self):
        dotted = VERSION + ".0"
        for program in PROGRAMS:
            with self.subTest(program=program):
                resource = version_resource(os.path.join(APP, program))
                self.assertIsNotNone(resource, "no VERSIONINFO")
                file_version, product_version, strings = resource
                self.assertEqual((file_version, product_version), (dotted, dotted))
                self.assertEqual(strings["FileVersion"], VERSION)
                self.assertEqual(strings["ProductVersion"], VERSION)
                self.assertEqual(strings["ProductName"], "Skiff")
                self.assertEqual(strings["CompanyName"], "Tolvan")
                self.assertEqual(strings["OriginalFilename"], program)
                self.assertTrue(strings["FileDescription"])

    def test_the_resource_agrees_with_what_pluginsetup_writes(self):
        with tempfile.TemporaryDirectory() as folder:
            app = os.path.join(folder, "app")
            os.mkdir(app)
            for name in os.listdir(APP):
                if name.endswith((".exe", ".dll")) or name == "qt.conf":
                    os.link(os.path.join(APP, name), os.path.join(app, name))
            self.assertEqual(wine([windows_path(os.path.join(app, "pluginsetup.exe"))], cwd=app).returncode, 0)
            written = read_bytes(os.path.join(app, "version.txt")).decode()
        self.assertEqual(version_resource(os.path.join(APP, "pluginsetup.exe"))[2]["ProductVersion"], written)


@unittest.skipUnless(MSI and MSI_UPGRADE, "the packages come from scripts/test-windows")
class MsiTest(unittest.TestCase):
    """One round as a deployment tool makes it: install, upgrade, uninstall, silent and logged."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="skiff-msi-")
        self.addCleanup(self._tmp.cleanup)
        self.tmp = self._tmp.name
        self.machine = os.path.join(self.tmp, "machine")
        os.mkdir(self.machine)
        local = os.path.join(user_folder(), "AppData", "Local")
        self.folder = os.path.join(local, "Programs", "Skiff")
        self.log_folder = os.path.join(local, "Skiff")
        self.launcher = None
        self.addCleanup(self.end_launcher)

    def end_launcher(self):
        if self.launcher and self.launcher.poll() is None:
            wine(["taskkill", "/f", "/im", "Skiff.exe"])
            self.launcher.wait(TIMEOUT)
        # Whatever a failed round left installed goes, so that the prefix stays fresh.
        if os.path.exists(self.folder):
            msiexec("/x", windows_path(MSI_UPGRADE))
            msiexec("/x", windows_path(MSI))

    def forget_product(self):
        """Removes by hand what an installation left that the Windows Installer no longer knows."""
        wine([windows_path(os.path.join(self.folder, "pluginsetup.exe")), "uninstallAllPlugins"], cwd=self.folder)
        shutil.rmtree(self.folder)
        shutil.rmtree(self.log_folder, ignore_errors=True)
        wine(["reg", "delete", "HKCU\\Software\\Tolvan\\Skiff", "/f"])

    def start_launcher(self):
        """Starts the installed Skiff.exe and waits until it runs as the instance."""
        skiff_log = os.path.join(self.log_folder, "skiff.log")
        started = os.stat(skiff_log).st_mtime if os.path.exists(skiff_log) else 0
        self.launcher = subprocess.Popen([WINE, windows_path(os.path.join(self.folder, "Skiff.exe"))],
                                         cwd=self.folder, env=wine_env(), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and not (
                os.path.exists(skiff_log) and os.stat(skiff_log).st_mtime != started):
            time.sleep(0.2)
        time.sleep(2)
        self.assertIsNone(self.launcher.poll(), "the launcher runs")

    def log(self, name):
        return os.path.join(self.tmp, name)

    def uninstall_entries(self):
        """{product code key: DisplayVersion} of the Add/Remove entries named Skiff, with their values."""
        entries = {}
        for root in ("HKLM", "HKCU"):
            lines = registry_dump(root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
            key, values = None, {}
            for line in lines + ["["]:
                if line.startswith("["):
                    if key and values.get("DisplayName") == "Skiff":
                        entries[key] = values
                    key, values = line, {}
                elif line.startswith('"') and '"="' in line:
                    name, value = line[1:-1].split('"="', 1)
                    values[name] = value.replace("\\\\", "\\")
        return entries

    def product_icons(self):
        lines = registry_dump("HKCU\\Software\\Microsoft\\Installer\\Products")
        return [line.split('"="', 1)[1][:-1].replace("\\\\", "\\") for line in lines
                if line.startswith('"ProductIcon"=')]

    def destination(self):
        return os.path.join(self.machine, APPLICATION.folder) + APPLICATION.destination

    def test_install_upgrade_and_uninstall(self):
        before = {root: ours(registry_dump(root)) for root in ("HKCU", "HKLM")}

        # Install: the folder as staged, and the first run of pluginsetup happened.
        self.assertEqual(msiexec("/i", windows_path(MSI), log=self.log("install.log")), 0)
        self.assertEqual(staged_files(APP), [f for f in staged_files(self.folder)
                                             if f not in ("plugin.log", "version.txt", "pluginsetup.lock")])
        self.assertEqual(read_bytes(os.path.join(self.folder, "version.txt")).decode(), VERSION)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "plugin.log")))
        self.assertIn("FirstInstallRun", read_log(self.log("install.log")))
        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        entry = next(iter(entries.values()))
        self.assertEqual((entry.get("Publisher"), entry.get("DisplayVersion")), ("Tolvan", VERSION))
        icons = self.product_icons()
        self.assertEqual(len(icons), 1)
        self.assertTrue(icons[0].lower().endswith("skiff.ico"))

        # The artist's client configures an application; pluginsetup deploys into it.
        settings = sample_settings(self.machine, [APPLICATION]).encode("utf-8")
        with open(os.path.join(self.folder, "settings.ini"), "wb") as f:
            f.write(settings)
        pluginsetup = windows_path(os.path.join(self.folder, "pluginsetup.exe"))
        self.assertEqual(wine([pluginsetup], cwd=self.folder).returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(self.destination(), "uninstall.ini")))

        # Upgrade in place over a running launcher, which the upgrade ends first: the settings and
        # the plug-in stay, one entry of the new version.
        self.start_launcher()
        self.assertEqual(msiexec("/i", windows_path(MSI_UPGRADE), log=self.log("upgrade.log")), 0)
        self.assertEqual(self.launcher.wait(TIMEOUT), 0, "the upgrade ended the running launcher")
        self.assertIn("EndLauncherBeforeUpgrade", read_log(self.log("upgrade.log")))
        self.assertEqual(read_bytes(os.path.join(self.folder, "settings.ini")), settings)
        self.assertTrue(os.path.isfile(os.path.join(self.destination(), "uninstall.ini")),
                        "the old version's removal leaves the plug-ins")
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "Skiff.exe")))
        upgraded = os.path.basename(MSI_UPGRADE).split("-")[1]
        self.assertEqual([e.get("DisplayVersion") for e in self.uninstall_entries().values()], [upgraded])

        # A running launcher, then the uninstall.
        self.start_launcher()
        self.assertEqual(msiexec("/x", windows_path(MSI_UPGRADE), log=self.log("uninstall.log")), 0)
        self.assertEqual(self.launcher.wait(TIMEOUT), 0, "exitUninstall ended the running launcher")
        log = read_log(self.log("uninstall.log"))
        self.assertIn("EndRunningLauncher", log)
        self.assertIn("UninstallPlugins", log)
        self.assertFalse(os.path.exists(self.destination()), "the plug-in left the application")
        self.assertTrue(os.path.isdir(os.path.join(self.machine, APPLICATION.folder)),
                        "the application's own folder stays")
        self.assertFalse(os.path.exists(self.folder), everything_below(self.folder) if os.path.exists(self.folder) else "")
        self.assertFalse(os.path.exists(self.log_folder))
        self.assertEqual(self.uninstall_entries(), {})
        for root in ("HKCU", "HKLM"):
            with self.subTest(root=root):
                self.assertEqual([line for line in ours(registry_dump(root)) if line not in before[root]], [])

    def test_an_older_package_does_not_replace_a_newer_version(self):
        # On a newer version installed afresh: after an upgrade Wine's registration of the
        # upgrade code names the removed version only, so that Wine finds no related product.
        self.assertEqual(msiexec("/i", windows_path(MSI_UPGRADE)), 0)
        self.assertNotEqual(msiexec("/i", windows_path(MSI), log=self.log("older.log")), 0)
        self.assertIn("WIX_DOWNGRADE_DETECTED = ", read_log(self.log("older.log")))
        upgraded = os.path.basename(MSI_UPGRADE).split("-")[1]
        self.assertEqual([e.get("DisplayVersion") for e in self.uninstall_entries().values()], [upgraded])
        self.assertEqual(msiexec("/x", windows_path(MSI_UPGRADE)), 0)
        self.assertFalse(os.path.exists(self.folder))

    def test_an_uninstall_that_cannot_remove_a_plugin_file_changes_nothing(self):
        self.assertEqual(msiexec("/i", windows_path(MSI)), 0)
        settings = sample_settings(self.machine, [APPLICATION]).encode("utf-8")
        with open(os.path.join(self.folder, "settings.ini"), "wb") as f:
            f.write(settings)
        self.assertEqual(wine([windows_path(os.path.join(self.folder, "pluginsetup.exe"))], cwd=self.folder).returncode, 0)
        held = os.path.join(self.destination(), "tolvan.py")
        ready = os.path.join(self.tmp, "held")
        # A 3D application that keeps the plug-in file open without delete sharing.
        holder = subprocess.Popen([WINE, os.environ["SKIFF_WIN_HOLDFILE"], "share", windows_path(held),
                                   windows_path(ready)], env=wine_env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(ready), "holdfile.exe holds the plug-in file")
            self.assertNotEqual(msiexec("/x", windows_path(MSI), log=self.log("held.log")), 0)
        finally:
            if os.path.exists(ready):
                os.remove(ready)
            holder.wait(TIMEOUT)
        self.assertIn("UninstallPlugins", read_log(self.log("held.log")))
        # Rolled back: the client is whole, still registered, and can finish the job later.
        self.assertEqual(staged_files(APP), [f for f in staged_files(self.folder)
                                             if f not in ("plugin.log", "version.txt", "settings.ini",
                                                          "pluginError.txt", "pluginsetup.lock")])
        self.assertEqual(read_bytes(os.path.join(self.folder, "settings.ini")), settings)
        self.assertTrue(os.path.isfile(held))
        if not self.uninstall_entries():
            # Wine's rollback puts the files back but not the product's registration; Windows
            # restores both, and the same msiexec /x then finishes the job.
            self.forget_product()
            self.skipTest("Wine's rollback does not restore the product registration: the retry is not tried")
        self.assertEqual(msiexec("/x", windows_path(MSI)), 0)
        self.assertFalse(os.path.exists(self.destination()))
        self.assertFalse(os.path.exists(self.folder))

if __name__ == "__main__":
    unittest.main()
