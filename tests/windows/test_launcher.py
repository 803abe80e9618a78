"""Skiff.exe's single instance under Wine: commands over the named pipe, exit and update restart.

The recording plug-in stands in for PluginStarter.dll and appends "<pid> <signal>" lines to
starter-signals.txt in the application folder; the pids are Windows ones.

Wine runs every process as one user in one session, so what the channel does against another
user's pipe, or between an elevated and a normal process, cannot be shown here; the tests show
that the sender's check of the pipe server's user lets the user's own instance through.
"""

import glob

import os
import shutil
import subprocess
import time
import unittest

from winapp import WinApp, windows_path, wine, wine_env, WINE

RECORDING_STARTER = os.environ["SKIFF_WIN_RECORDING_STARTER"]
TIMEOUT = 30


def wait_for(condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def context_switches(program):
    """Every switch away from any thread of the Linux processes that run program under Wine so
    far: each time one slept or was woken. None when no such process runs."""
    total = None
    for proc in glob.glob("/proc/[0-9]*"):
        try:
            with open(os.path.join(proc, "cmdline"), "rb") as cmdline:
                if program.encode() not in cmdline.read():
                    continue
            for status_path in glob.glob(os.path.join(proc, "task", "*", "status")):
                with open(status_path) as status:
                    for line in status:
                        if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                            total = (total or 0) + int(line.split(":", 1)[1])
        except OSError:
            continue
    return total


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.app = WinApp(payload=False)
        self.addCleanup(self.app.close)
        # A copy, never a write through the link to the staged plug-in.
        starter = self.app.file("plugins/PluginStarter.dll")
        os.remove(starter)
        shutil.copy(RECORDING_STARTER, starter)
        self.set_exit_answer(False)
        self.processes = []
        self.addCleanup(self.end_all)
        # The log file is the Wine user's and stays from one test to the next: each test reads
        # only what was added after it began.
        self.log_start = len(self.log_lines(details=True, since_start=False))

    def end_all(self):
        # Also ends a successor that Skiff started itself.
        wine(["taskkill", "/f", "/im", "Skiff.exe"])
        for process in self.processes:
            try:
                process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def set_exit_answer(self, restart):
        self.app.write("starter-exit-answer.txt", b"true" if restart else b"false")

    def start(self, *arguments):
        process = subprocess.Popen([WINE, windows_path(self.app.file("Skiff.exe"))] + list(arguments),
                                   cwd=self.app.path, env=wine_env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def finish(self, process):
        return process.wait(TIMEOUT)

    def records(self):
        try:
            text = self.app.read("starter-signals.txt").decode("utf-8")
        except FileNotFoundError:
            return []
        return [tuple(line.split(" ", 1)) for line in text.split("\n") if line]

    def loaded(self):
        """(pid, arguments) of every process that loaded the plug-in, in load order."""
        return [(pid, what[len("loaded"):].strip()) for pid, what in self.records() if what.startswith("loaded")]

    def signals_of(self, pid):
        return [what for p, what in self.records() if p == pid and not what.startswith("loaded")]

    def log_path(self):
        """The per-user log file in the Wine prefix's local application data folder."""
        found = glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Local",
                                       "Skiff", "skiff.log"))
        return found[0] if found else None

    def log_lines(self, details=False, since_start=True):
        """(pid, text) of every line of the log file written since the test began; with details,
        also the lines that describe a start for support ("start: ...", "plug-in: ...")."""
        path = self.log_path()
        if not path:
            return []
        with open(path, encoding="utf-8") as log:
            # "yyyy-MM-dd hh:mm:ss.zzz <pid> <text>"
            lines = [tuple(line[24:].rstrip("\r\n").split(" ", 1)) for line in log if len(line) > 24]
        if since_start:
            lines = lines[self.log_start:]
        return [(pid, text) for pid, text in lines
                if details or not text.startswith(("start: ", "plug-in: "))]

    def start_instance(self):
        instance = self.start()
        self.assertTrue(wait_for(lambda: len(self.loaded()) == 1), "the first start loads the plug-in")
        return instance, self.loaded()[0][0]

    def test_second_starts_deliver_show_up(self):
        instance, pid = self.start_instance()
        self.assertEqual(self.finish(self.start()), 0)
        self.assertTrue(wait_for(lambda: self.signals_of(pid) == ["appRefreshSignal"]))
        self.assertEqual(self.finish(self.start()), 0)
        self.assertTrue(wait_for(lambda: self.signals_of(pid) == ["appRefreshSignal"] * 2))
        self.assertEqual(len(self.loaded()), 1)
        self.assertIsNone(instance.poll())

    def test_exit_request_ends_the_instance(self):
        instance, pid = self.start_instance()
        self.assertEqual(self.finish(self.start("exitUninstall")), 0)
        self.assertEqual(self.finish(instance), 0)
        self.assertEqual(self.signals_of(pid), ["exitSignal"])
        time.sleep(1)
        self.assertEqual(len(self.loaded()), 1, "no restart when the plug-in answers false")
        # The channel is free again: the next start becomes the instance.
        self.start()
        self.assertTrue(wait_for(lambda: len(self.loaded()) == 2))

    def test_exit_request_with_restart_hands_over(self):
        instance, pid = self.start_instance()
        self.set_exit_answer(True)
        self.assertEqual(self.finish(self.start("exitUninstall")), 0)
        self.assertEqual(self.finish(instance), 0)
        self.assertTrue(wait_for(lambda: len(self.loaded()) == 2))
        successor, arguments = self.loaded()[1]
        self.assertEqual(arguments, "updaterestart")
        self.set_exit_answer(False)
        self.assertEqual(self.finish(self.start()), 0)
        self.assertTrue(wait_for(lambda: self.signals_of(successor) == ["appRefreshSignal"]))
        self.assertEqual(len(self.loaded()), 2)

    def test_exit_request_without_instance(self):
        self.assertEqual(self.finish(self.start("exitUninstall")), 0)
        self.assertEqual(self.loaded(), [])
        # Nothing written to a pipe that never opened, so Qt has nothing to warn about.
        lines = self.log_lines()
        pids = [pid for pid, text in lines if text == "exitUninstall..."]
        self.assertTrue(pids, lines)
        self.assertEqual([text for pid, text in lines if pid == pids[-1]],
                         ["exitUninstall...", "could connect", "shouldContinue():  false"])

    def test_exit_request_waits_for_the_instance(self):
        instance, pid = self.start_instance()
        self.assertEqual(self.finish(self.start("exitUninstall")), 0)
        # The sender ends only once the instance has: its process is gone at once.
        self.assertEqual(instance.wait(5), 0)
        lines = self.log_lines()
        texts = [text for _, text in lines]
        self.assertIn("exitApplication loader false", texts)
        senders = [i for i, (p, text) in enumerate(lines) if text == "exitUninstall..."]
        self.assertTrue(senders, lines)
        sender = lines[senders[-1]][0]
        ended = texts.index("exitApplication loader false")
        sender_done = max(i for i, (p, text) in enumerate(lines) if p == sender)
        self.assertLess(ended, sender_done, lines)
        self.assertNotIn("the running instance did not end within 10000 ms", texts)

    def test_log_file_keeps_both_instances(self):
        first, first_pid = self.start_instance()
        self.assertEqual(self.finish(self.start("exitUninstall")), 0)
        self.assertEqual(self.finish(first), 0)
        second = self.start()
        self.assertTrue(wait_for(lambda: len(self.loaded()) == 2))
        self.assertTrue(wait_for(lambda: [t for _, t in self.log_lines()].count("could not connect") == 2))
        texts = [text for _, text in self.log_lines(details=True)]
        # Both instance starts stay in the one file while it is small.
        self.assertEqual(texts.count("could not connect"), 2, texts)
        self.assertIn("exitApplication loader false", texts)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.log_path()), "skiff.previous.log")))
        self.assertTrue(any(t.startswith("start: Skiff 2.3.10 in ") for t in texts), texts)
        self.assertTrue(any(t.startswith("plug-in: loaded ") and t.endswith('PluginStarter.dll"') for t in texts), texts)
        self.assertIsNone(second.poll())

    def test_exit_request_unanswered_says_so(self):
        self.app.write("starter-exit-answer.txt", b"never")
        instance, pid = self.start_instance()
        # The uninstaller must not delete the files of a client that still runs.
        self.assertEqual(self.finish(self.start("exitUninstall")), 1)
        self.assertIn("the running instance did not end within 10000 ms", [t for _, t in self.log_lines()])
        self.assertIsNone(instance.poll())

    def test_update_restart_beside_a_healthy_instance_leaves_one(self):
        old, old_pid = self.start_instance()
        restarted = self.start("updaterestart")
        self.assertTrue(wait_for(lambda: len(self.loaded()) == 2))
        pid, arguments = self.loaded()[1]
        self.assertEqual(arguments, "updaterestart")
        # The old instance, its pipe handed over, ends as if it had been asked to exit.
        taken = "command channel: another instance has taken over the channel, ending as if asked to exit: "
        self.assertTrue(wait_for(lambda: any(text.startswith(taken) for p, text in self.log_lines() if p == old_pid)),
                        self.log_lines(details=True))
        self.assertEqual(self.finish(old), 0)
        self.assertEqual(self.signals_of(old_pid), ["exitSignal"])
        for expected in (["appRefreshSignal"], ["appRefreshSignal"] * 2):
            self.assertEqual(self.finish(self.start()), 0)
            self.assertTrue(wait_for(lambda: self.signals_of(pid) == expected))
        self.assertIsNone(restarted.poll())
        self.assertEqual(self.finish(self.start("exitUninstall")), 0)
        self.assertEqual(self.finish(restarted), 0)
        self.assertEqual(len(self.loaded()), 2)

    def test_idle_instance_sleeps(self):
        # No show-up: the window the plug-in opens keeps Wine's own threads busy for a while.
        instance, pid = self.start_instance()
        time.sleep(1)
        before = context_switches("Skiff.exe")
        self.assertIsNotNone(before, "the instance's Linux process is found by its command line")
        time.sleep(2)
        woken = context_switches("Skiff.exe") - before
        # A pipe polled ten times a second would wake it some twenty times meanwhile.
        self.assertLessEqual(woken, 4, woken)
        self.assertEqual(self.finish(self.start()), 0)
        self.assertTrue(wait_for(lambda: self.signals_of(pid) == ["appRefreshSignal"]))

    def test_simultaneous_starts_elect_one(self):
        starts = [self.start() for _ in range(6)]
        self.assertTrue(wait_for(lambda: sum(p.poll() is not None for p in starts) >= len(starts) - 1, 60))
        time.sleep(2)
        ended = [p for p in starts if p.poll() is not None]
        self.assertEqual(len(ended), len(starts) - 1)
        self.assertEqual([p.returncode for p in ended], [0] * len(ended))
        self.assertEqual(len(self.loaded()), 1)
        pid = self.loaded()[0][0]
        self.assertTrue(wait_for(lambda: self.signals_of(pid) == ["appRefreshSignal"] * (len(starts) - 1)))


if __name__ == "__main__":
    unittest.main()
