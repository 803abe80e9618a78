"""Generates an installer workload: an application folder whose plugins/ holds N payload files
spread over every catalogue row, a settings.ini that configures one application per row, and
the scripts of the baselines that do the same file work with the system's own tools.

Run alone: python3 bench/workload.py --app BUILD/app --files 10000 --out /tmp/w
"""

import argparse
import os
import random
import shlex
import shutil
from pathlib import Path

MAX_LANGUAGES = ["CHS", "DEU", "ENU", "FRA", "JPN", "KOR"]

SAMPLE_APPLICATIONS = Path(__file__).resolve().parent.parent / "tests/support/sampleapplications.txt"


def read_catalogue(path=SAMPLE_APPLICATIONS):
    """The sample applications, one per catalogue row, as (keyword, application folder below the
    fake machine, version key, source folder below plugins/, destination sub-folders): the
    installer's destinations written out again, so that the first install can be checked
    against them."""
    catalogue = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        keyword, _, destination, key, _, source, installed = line.split("|")
        if keyword == "3dsmax":
            subfolders = ["/%s%s" % (language, destination) for language in MAX_LANGUAGES]
        else:
            subfolders = [destination]
        catalogue.append((keyword, installed, key, source, subfolders))
    return catalogue


CATALOGUE = read_catalogue()

FILES_PER_FOLDER = 100
EXTENSIONS = [".py", ".pyc", ".png", ".mel", ".json", ".dll", ".txt", ".ms"]
BIG_FILE_EVERY = 500  # one file in this many is several MB
BLOCK = 8 * 1024 * 1024


def files_below(root):
    """Plain files below root as the installer walks them: hidden entries left out."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith(".")]
        found.extend(os.path.join(folder, f) for f in files if not f.startswith("."))
    return found


class Workload:
    def __init__(self, root, files):
        self.root = Path(root)
        self.files = files
        self.app = self.root / "app"
        self.machine = self.root / "machine"
        self.snapshot = self.root / "installed"
        self.lists = self.root / "lists"
        self.targets = []  # (keyword, source folder, destination folder)
        self.deployed = 0
        self.payload_bytes = 0

    def destinations(self):
        return [dest for _, _, dest in self.targets]


def generate(build_app, root, files, seed=7, tiny=False, depth=1):
    """Lays out the workload in root (which is emptied first) and returns it. tiny: files of 0
    to 200 bytes, no big ones; depth: the levels of folders below bench_lib that hold them."""
    work = Workload(root, files)
    if work.root.exists():
        shutil.rmtree(work.root)
    work.app.mkdir(parents=True)
    for program in ("pluginsetup", "cputype"):
        shutil.copy2(Path(build_app) / program, work.app / program)
    shutil.copytree(Path(build_app) / "plugins", work.app / "plugins",
                    ignore=shutil.ignore_patterns("*.so", "*.dll.a"))

    for keyword, folder, _, source, subfolders in CATALOGUE:
        for sub in subfolders:
            dest = str(work.machine / folder) + sub
            work.targets.append((keyword, str(work.app / "plugins" / source), dest))

    # Each destination gets an equal share of the files; 3ds Max's one source folder is
    # deployed six times and so holds one share.
    shares = {}
    for _, source, _ in work.targets:
        shares[source] = shares.get(source, 0) + 1
    sample = sum(len(files_below(s)) * n for s, n in shares.items())
    wanted = max(files - sample, 0)
    per_target, extra = divmod(wanted, len(work.targets))

    rng = random.Random(seed)
    block = rng.randbytes(BLOCK)
    counter = 0
    for index, source in enumerate(sorted(shares)):
        count = per_target * shares[source] + (1 if index < extra else 0)
        count //= shares[source]
        for i in range(count):
            folder = Path(source) / "bench_lib" / ("g%03d" % (i // FILES_PER_FOLDER))
            for level in range(1, depth):
                folder = folder / ("l%02d" % level)
            if i % FILES_PER_FOLDER == 0:
                folder.mkdir(parents=True, exist_ok=True)
            counter += 1
            if tiny:
                size = rng.randint(0, 200)
            elif counter % BIG_FILE_EVERY == 0:
                size = rng.randint(2 * 1024 * 1024, 6 * 1024 * 1024)
            else:
                size = rng.randint(1024, 50 * 1024)
            start = rng.randrange(0, BLOCK - size)
            name = "f%05d%s" % (i, EXTENSIONS[i % len(EXTENSIONS)])
            (folder / name).write_bytes(block[start:start + size])

    for _, source, _ in work.targets:
        below = files_below(source)
        work.deployed += len(below)
        work.payload_bytes += sum(os.path.getsize(f) for f in below)
    write_settings(work)
    return work


def write_settings(work, user="bench.artist"):
    versions = {}
    for keyword, _, key, source, _ in CATALOGUE:
        versions[key] = (work.app / "plugins" / source / "version.txt").read_text().split()[0]
    lines = ["[UserData]", "username=%s" % user, "[PathOptions]",
             "localProjectsFolder=%s" % (work.root / "projects"), "[plugins]"]
    lines += ["%s=%s" % (key, value) for key, value in versions.items()]
    lines += ["[pluginpaths]", "size=%d" % len(CATALOGUE)]
    for n, (keyword, folder, _, _, _) in enumerate(CATALOGUE, start=1):
        lines.append("%d\\application=%s" % (n, keyword))
        lines.append("%d\\path=%s" % (n, work.machine / folder))
    (work.app / "settings.ini").write_text("\n".join(lines) + "\n")


def check_install(work):
    """Compares what an install left with the workload; returns the journals by destination."""
    journals = {}
    for keyword, source, dest in work.targets:
        journal = Path(dest) / "uninstall.ini"
        if not journal.is_file():
            raise RuntimeError("no journal in %s" % dest)
        data = journal.read_bytes()
        journals[dest] = data
        lines = data.decode().splitlines()
        # The Maya shelf and the Revit manifest are the steps' own files in the application's
        # folder, outside the destination; nothing else may be.
        outside = [line for line in lines if not line.startswith(dest + "/")]
        strays = [line for line in outside
                  if "/prefs/shelves/" not in line and not line.endswith("/TolvanRevitUpload.addin")]
        if strays:
            raise RuntimeError("journal of %s lists %s outside it" % (dest, strays[0]))
        # In a shared folder (SketchUp's Plugins) the journal also lists, ending in "/", the
        # sub-folders the deployment made there.
        listed = {line for line in lines if not line.endswith("/")} - set(outside)
        expected = {dest + f[len(source):] for f in files_below(source)}
        if listed != expected:
            raise RuntimeError("journal of %s lists %d files, %d expected"
                               % (dest, len(listed), len(expected)))
    return journals


def write_baselines(work, journals):
    """The baselines: one cp -a of every destination's files plus one that puts the same
    journals in place, and rm of the same files."""
    work.lists.mkdir(parents=True, exist_ok=True)
    # The payload laid out as in the machine, every destination's files hard links to its source
    # files (3ds Max's six times), so that one cp -a copies the same files and bytes as the
    # install without 21 process starts the install does not pay. --no-preserve=links makes it
    # write each destination's copy rather than link the six 3ds Max copies to one another.
    payload = work.lists / "payload"
    for _, source, dest in work.targets:
        for path in files_below(source):
            target = payload / os.path.relpath(dest, work.machine) / os.path.relpath(path, source)
            target.parent.mkdir(parents=True, exist_ok=True)
            os.link(path, target)
    # The journals laid out the same way, so that one cp puts all of them in place.
    staged = work.lists / "journals"
    for dest, data in journals.items():
        target = staged / os.path.relpath(dest, work.machine) / "uninstall.ini"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    script = ["set -e"]
    script.append("cp -a --no-preserve=links -- %s %s" % (shlex.quote(str(payload) + "/."),
                                                         shlex.quote(str(work.machine))))
    script.append("cp -a -- %s %s" % (shlex.quote(str(staged) + "/."),
                                      shlex.quote(str(work.machine) + "/")))
    (work.lists / "copy.sh").write_text("\n".join(script) + "\n")
    # A redeployment's floor: the installed destinations removed, then the same copy.
    removal = "rm -rf -- " + " ".join(shlex.quote(d) for d in work.destinations())
    (work.lists / "redeploy.sh").write_text("\n".join([script[0], removal] + script[1:]) + "\n")

    doomed = []
    for dest, data in journals.items():
        doomed += [line for line in data.decode().splitlines() if not line.endswith("/")]  # files only
        doomed += [dest + "/uninstall.ini", dest + "/manager.cfg"]
    (work.lists / "remove.list").write_bytes(b"\0".join(p.encode() for p in doomed) + b"\0")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True, help="built application folder (build/app)")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    work = generate(args.app, args.out, args.files)
    print("%d files (%.0f MB) to deploy into %d destinations; settings in %s"
          % (work.deployed, work.payload_bytes / 1e6, len(work.targets), work.app / "settings.ini"))


if __name__ == "__main__":
    main()
