#!/usr/bin/env python3
"""Packs the staged Windows application folder (cmake --install) for deployment.

    winpackage.py zip --stage DIR --version V --epoch SECONDS --out FILE.zip
    winpackage.py msi --stage DIR --version V --out FILE.msi

The zip holds the folder as Skiff/, every entry with the one time given and in name order, so
that one tree gives the same bytes on every run. The MSI is cmake/skiff.wxs with the folder's
files, built by wixl; msibuild then adds what wixl cannot say (see finish_msi).
"""

import argparse
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile
from xml.sax.saxutils import quoteattr

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WXS = os.path.join(ROOT, "cmake", "skiff.wxs")
ICON = os.path.join(ROOT, "launcher", "skiff.ico")
ZIP_FOLDER = "Skiff"
# Every GUID of the package is derived from this one, so that each version of the client keeps
# its upgrade code and each file keeps its component: a major upgrade then leaves in place what
# both versions ship, and the old version's removal takes only what the new one dropped.
NAMESPACE = uuid.UUID("6f1d2a7e-3c55-4c1b-9a2e-5b8d0c7e4f10")
UPGRADE_CODE = uuid.uuid5(NAMESPACE, "upgrade code")

# Files the programs write into their folders at run time, removed at uninstall only: the run's
# log and error file, the client version, the update marker and the settings; the launcher's
# two logs in its data folder. The old version's removal in a major upgrade keeps them, as the
# component that lists them is the new version's too.
RUN_FILES = [
    ("ClientFolder", "INSTALLDIR", ["plugin.log", "pluginError.txt", "version.txt", "reinstall.txt", "settings.ini",
                                      "pluginsetup.lock"]),
    ("LogFolder", "LOGDIR", ["skiff.log", "skiff.previous.log"]),
]


def staged_files(stage):
    """Relative paths of every file below the stage, with "/" separators, in name order."""
    found = []
    for folder, dirs, files in os.walk(stage):
        dirs.sort()
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                raise SystemExit("not a plain file in the stage: " + path)
            found.append(os.path.relpath(path, stage).replace(os.sep, "/"))
    return sorted(found, key=lambda p: p.encode("utf-8"))


def make_zip(stage, epoch, out):
    moment = time.gmtime(max(epoch, 315532800))[:6]  # zip times begin in 1980
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as archive:
        for relative in staged_files(stage):
            info = zipfile.ZipInfo(ZIP_FOLDER + "/" + relative, date_time=moment)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            mode = 0o755 if relative.endswith((".exe", ".dll")) else 0o644
            info.external_attr = (stat.S_IFREG | mode) << 16
            with open(os.path.join(stage, relative), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)


def identifier(prefix, relative):
    """An MSI identifier for a path: readable for the files of the folder itself, which the
    custom actions and conditions name, a digest below."""
    if "/" not in relative:
        return prefix + "".join(c if c.isalnum() else "_" for c in relative)
    return prefix + hashlib.sha1(relative.encode("utf-8")).hexdigest()[:24]


def files_fragment(stage):
    """A WiX fragment with the folder tree below INSTALLDIR and one component per file, and the
    identifiers of the folders."""
    tree = {}
    for relative in staged_files(stage):
        node = tree
        parts = relative.split("/")
        for part in parts[:-1]:
            node = node.setdefault(part + "/", {})
        node[parts[-1]] = relative
    components = []
    folders = []
    lines = []

    def emit(node, folder, depth):
        pad = "  " * depth
        for name in sorted(node, key=lambda n: n.encode("utf-8")):
            value = node[name]
            if isinstance(value, dict):
                sub = folder + name
                folder_id = identifier("d", sub.rstrip("/"))
                folders.append(folder_id)
                lines.append("%s<Directory Id=%s Name=%s>" % (pad, quoteattr(folder_id), quoteattr(name.rstrip("/"))))
                emit(value, sub, depth + 1)
                lines.append("%s</Directory>" % pad)
            else:
                component = identifier("c_", value)
                components.append(component)
                guid = uuid.uuid5(NAMESPACE, "component " + value)
                lines.append("%s<Component Id=%s Guid=\"%s\">" % (pad, quoteattr(component), guid))
                lines.append("%s  <File Id=%s Name=%s Source=%s KeyPath=\"yes\"/>" % (
                    pad, quoteattr(identifier("", value)), quoteattr(name),
                    quoteattr("stage/" + value)))
                lines.append("%s</Component>" % pad)

    emit(tree, "", 3)
    refs = ["      <ComponentRef Id=%s/>" % quoteattr(c) for c in components]
    text = "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
        "  <Fragment>",
        '    <DirectoryRef Id="INSTALLDIR">',
        *lines,
        "    </DirectoryRef>",
        '    <ComponentGroup Id="ApplicationFiles">',
        *refs,
        "    </ComponentGroup>",
        "  </Fragment>",
        "</Wix>",
        "",
    ])
    return text, folders


def msibuild(msi, query):
    subprocess.run(["msibuild", msi, "-q", query], check=True)


def finish_msi(msi, folders):
    """What wixl 0.101 has no element or attribute for."""
    # Every folder of the tree goes once it is empty (RemoveFolder of wixl takes only the folder
    # of its own component).
    for folder in folders:
        msibuild(msi, "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `DirProperty`, `InstallMode`) "
                      "VALUES ('%s', 'ClientFolder', '%s', 2)" % ("rf" + folder, folder))
    for component, folder, names in RUN_FILES:
        for name in names:
            key = "rm_" + "".join(c if c.isalnum() else "_" for c in name)
            msibuild(msi, "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, "
                          "`InstallMode`) VALUES ('%s', '%s', '%s', '%s', 2)" % (key, component, name, folder))
    # An upgrade first ends the running launcher of the installed version (the program in the
    # folder, type 34: deferred, its status ignored), so that no file of the folder is in use
    # when the new ones replace it, which would leave two versions mixed until Windows restarts.
    msibuild(msi, "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES "
                  "('EndLauncherBeforeUpgrade', %d, 'INSTALLDIR', '\"[INSTALLDIR]Skiff.exe\" exitUninstall')"
                  % (1024 + 64 + 34))
    msibuild(msi, "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
                  "('EndLauncherBeforeUpgrade', 'WIX_UPGRADE_DETECTED AND NOT REMOVE', 3990)")
    # The old version goes after the new one is in place (wixl always schedules it first): a
    # failed upgrade leaves the old version whole, and what both ship stays where it is.
    msibuild(msi, "UPDATE `InstallExecuteSequence` SET `Sequence` = 6610 "
                  "WHERE `Action` = 'RemoveExistingProducts'")


def make_msi(stage, version, out):
    for tool in ("wixl", "msibuild"):
        if not shutil.which(tool):
            raise SystemExit(tool + " is missing (Debian packages wixl and msitools)")
    product_code = uuid.uuid5(NAMESPACE, "product " + version)
    with tempfile.TemporaryDirectory(prefix="skiff-msi-") as work:
        fragment = os.path.join(work, "files.wxs")
        with open(fragment, "w", encoding="utf-8") as f:
            text, folders = files_fragment(stage)
            f.write(text)
        part = os.path.join(work, "package.msi")
        # wixl takes sources only by paths relative to where it runs.
        os.symlink(os.path.abspath(stage), os.path.join(work, "stage"))
        shutil.copyfile(ICON, os.path.join(work, "skiff.ico"))
        done = subprocess.run(
            ["wixl", "-a", "x64", "-D", "Version=" + version, "-D", "ProductCode=" + str(product_code),
             "-D", "UpgradeCode=" + str(UPGRADE_CODE), "-D", "Icon=skiff.ico", "-o", part, WXS, fragment],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # wixl warns through GLib about attributes it does not know; such a warning means an
        # element of skiff.wxs does less than it says.
        if done.returncode != 0 or "WARNING" in done.stdout:
            sys.stderr.write(done.stdout)
            raise SystemExit("wixl failed")
        finish_msi(part, folders)
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        shutil.move(part, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["zip", "msi"])
    parser.add_argument("--stage", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", type=int, default=315532800)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.stage, "pluginsetup.exe")):
        raise SystemExit("no staged Windows application folder at " + args.stage)
    if args.kind == "zip":
        make_zip(args.stage, args.epoch, args.out)
    else:
        make_msi(args.stage, args.version, args.out)


if __name__ == "__main__":
    main()
