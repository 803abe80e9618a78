"""A temporary copy of the staged Windows application folder, with its programs run under Wine.

The environment comes from scripts/test-windows: SKIFF_WIN_APP (the staged folder), WINEPREFIX,
and DISPLAY for the launcher.
"""

import base64
import collections
import os
import shutil
import subprocess
import tempfile
import time

APP = os.environ["SKIFF_WIN_APP"]
WINE = os.environ.get("WINE", "wine")
# Our small Windows program that holds a file or a lock as a running application does.
HOLDFILE = os.environ.get("SKIFF_WIN_HOLDFILE", "")
SAMPLE_APPLICATIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support",
                                   "sampleapplications.txt")

# One configured application of the sample payload: its keyword, its folder below the machine,
# the destination below that, its version key and shipped version, its payload folder.
SampleApplication = collections.namedtuple(
    "SampleApplication", ["keyword", "folder", "destination", "version_key", "version", "payload"])


def sample_application(keyword, **changes):
    """The sample application of a keyword, from the data file the C++ tests read too; changes
    replace fields, as in folder="Rhino 7"."""
    with open(SAMPLE_APPLICATIONS, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line and not line.startswith("#"):
                fields = line.split("|")
                if fields[0] == keyword:
                    return SampleApplication(*fields[:6])._replace(**changes)
    raise KeyError("no sample application " + keyword)


def windows_path(path):
    """The Windows name of a local path: Wine maps drive Z: to the root folder."""
    return "Z:" + path


def wine_env(extra=None):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.update(extra or {})
    return env


def wine(arguments, cwd=None, timeout=120, env=None):
    """Runs a Windows program under Wine; returns the completed process.

    Output goes through files, not pipes: the first program of a Wine session starts Wine's
    own services, which inherit its handles and would keep a pipe open long after it ended.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run([WINE] + list(arguments), cwd=cwd, env=wine_env(env), timeout=timeout,
                              stdout=out, stderr=err)
        out.seek(0)
        err.seek(0)
        done.stdout, done.stderr = out.read(), err.read()
    return done


def start_holdfile(arguments, ready, failure):
    """Starts holdfile.exe with arguments and returns it once it has made the file ready, its
    sign that it holds what it was told to. AssertionError with failure when it ends first, and
    when it is not ready within a minute; it is not left running then."""
    holder = subprocess.Popen([WINE, HOLDFILE] + arguments, env=wine_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not os.path.exists(ready):
        problem = failure if holder.poll() is not None else None
        if problem is None and time.monotonic() >= deadline:
            problem = "holdfile.exe did not get ready"
        if problem is not None:
            if holder.poll() is None:
                holder.kill()
            holder.wait()
            raise AssertionError(problem)
        time.sleep(0.05)
    return holder


def _link_or_copy(source, dest):
    try:
        os.link(source, dest)
    except OSError:
        shutil.copy2(source, dest)


def url_base64(data):
    return base64.urlsafe_b64encode(data)


class WinApp:
    """The application folder <tmp>/app, beside a fake machine folder <tmp>/machine."""

    def __init__(self, payload=True):
        self._tmp = tempfile.TemporaryDirectory(prefix="skiff-win-")
        self.root = self._tmp.name
        self.path = os.path.join(self.root, "app")
        ignore = None if payload else self._without_payload
        # The programs never write their own files, so hard links are as good as copies.
        shutil.copytree(APP, self.path, copy_function=_link_or_copy, ignore=ignore)
        self.machine = os.path.join(self.root, "machine")
        os.mkdir(self.machine)

    @staticmethod
    def _without_payload(folder, names):
        if os.path.basename(folder) == "plugins":
            return [n for n in names if os.path.isdir(os.path.join(folder, n))]
        return []

    def close(self):
        self._tmp.cleanup()

    def file(self, relative):
        return os.path.join(self.path, relative)

    def read(self, relative):
        with open(self.file(relative), "rb") as f:
            return f.read()

    def write(self, relative, content):
        path = self.file(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # A new file, never a write through the hard link into the staged folder, which the
        # package tests compare with the packages.
        if os.path.lexists(path):
            os.remove(path)
        with open(path, "wb") as f:
            f.write(content)

    def write_settings(self, ini):
        self.write("settings.ini", ini.encode("utf-8"))

    def run(self, *arguments, timeout=120):
        """Starts pluginsetup.exe as the client does; returns its exit status."""
        done = wine([windows_path(self.file("pluginsetup.exe"))] + list(arguments),
                    cwd=self.path, timeout=timeout)
        return done.returncode

    def debug_lines(self):
        """The debug lines of plugin.log after its opening line (when and what ran)."""
        log = self.read("plugin.log").decode("utf-8")
        lines = [line[len("Debug: "):] for line in log.split("\n") if line.startswith("Debug: ")]
        return lines[1:] if lines and lines[0].startswith("pluginsetup run at ") else lines


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()
