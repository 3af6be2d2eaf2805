#!/usr/bin/env python3
"""zentio-thermo.exe under Wine on an X server (Xvfb) with a window manager
(openbox): what only the X side shows. The title as the window manager reads
it, the correction field driven by real key events (xdotool), the error box of
a settings file that may not be written, the close by WM_DELETE_WINDOW (the
window manager's close, not xdotool's windowclose, which only destroys the X
window), the session's end by `wineboot --end-session`, a cancelled one after which
changes are written again, and
exit status 0 every time. The settings file beside the executable tells what
the field holds.

    program_under_x.py WINE_RUN PREFIX ZENTIO_THERMO_EXE CANCEL_SESSION_END_EXE THERMO_WINDOW_TEXTS_EXE
        [UNITTEST_ARGUMENT...]
"""
import atexit
import ctypes
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE_RUN, PREFIX, PROGRAM, CANCEL_HELPER, TEXTS_HELPER = sys.argv[1:6]
TITLE = " Zentio. USB термометр"
APPLICATION_TITLE = "zentio-thermo"
# Generous: the machine may be busy with other builds and tests.
DEADLINE = 60
WINE_USER = 65534


def as_wine_user():
    """The command prefix that runs what follows as the user Wine runs as (wine-run's rule)."""
    if os.getuid() == 0:
        return ["setpriv", f"--reuid={WINE_USER}", f"--regid={WINE_USER}", "--clear-groups"]
    return []


def wait_until(probe, what):
    """Runs `probe` until it gives a true value; each probe asks the X server or
    the file system, which answer at once: the pause only spaces them out."""
    deadline = time.monotonic() + DEADLINE
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """What a window manager sends when the user closes a window: WM_PROTOCOLS with WM_DELETE_WINDOW."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError(f"cannot open display {display}")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(connection)
    xlib.XCloseDisplay(connection)


class Desktop:
    """An X server of our own with openbox; Wine's user may connect to it."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            as_wine_user() + ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            self.display = ":" + ready.readline().strip()
        self.manager = subprocess.Popen(as_wine_user() + ["env", f"DISPLAY={self.display}", "openbox"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The X server and the window manager go with this script, also when CTest's timeout ends it.
        atexit.register(self.stop)
        wait_until(lambda: self.x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").returncode == 0
                   and "window id" in self.x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout,
                   "openbox")

    def x_tool(self, *command):
        return subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True)

    def windows_named(self, name):
        found = self.x_tool("xdotool", "search", "--onlyvisible", "--name", f"^{name}$")
        return [int(line) for line in found.stdout.split()]

    def window_name(self, window):
        return self.x_tool("xdotool", "getwindowname", str(window)).stdout.rstrip("\n")

    def new_window_named(self, name, before):
        """A window of that name that was not among `before` (the application window has the name too)."""
        return next(iter(set(self.windows_named(name)) - set(before)), None)

    def active_window(self):
        active = self.x_tool("xdotool", "getactivewindow").stdout.strip()
        return int(active) if active.isdigit() else None

    def keys(self, *keys):
        self.x_tool("xdotool", "key", "--clearmodifiers", *keys)

    def stop(self):
        for process in (self.manager, self.server):
            if process.poll() is None:
                process.terminate()
                process.wait()


class Program:
    """zentio-thermo.exe copied into a folder of its own, where it keeps its settings file."""

    def __init__(self, desktop, settings=None, writable_settings=True):
        self.desktop = desktop
        self.folder = tempfile.mkdtemp(prefix="zentio-x-")
        self.executable = os.path.join(self.folder, "zentio-thermo.exe")
        self.settings = os.path.join(self.folder, "zentio-thermo.ini")
        shutil.copy(PROGRAM, self.executable)
        if settings is not None:
            with open(self.settings, "w", encoding="utf-8") as file:
                file.write(settings)
        if os.getuid() == 0:
            for path in [self.folder] + [os.path.join(self.folder, name) for name in os.listdir(self.folder)]:
                os.chown(path, WINE_USER, WINE_USER)
        if not writable_settings:
            os.chmod(self.settings, 0o444)
        self.process = subprocess.Popen([WINE_RUN, "--prefix", PREFIX, self.executable],
                                        env=dict(os.environ, ZENTIO_WINE_DISPLAY=desktop.display),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_until(lambda: next(iter(desktop.windows_named(TITLE)), None), "the main window")
        # Keys go to the window once the window manager has made it the active
        # one, and to the field once the window's activation gave it the focus.
        wait_until(lambda: desktop.active_window() == self.window, "the main window to be active")
        focus = self.wine(TEXTS_HELPER, input="await focus Edit\n").stdout.strip()
        if focus != "seen Edit":
            raise AssertionError(f"the correction field never had the focus: {focus}")

    def settings_text(self):
        try:
            with open(self.settings, encoding="utf-8") as file:
                return file.read()
        except FileNotFoundError:
            return ""

    def wait_for_correction(self, value):
        wait_until(lambda: f"korr={value}" in self.settings_text(), f"korr={value} in the settings file")

    def wait_for_exit(self):
        try:
            return self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise

    def close(self):
        send_delete_window(self.desktop.display, self.window)
        return self.wait_for_exit()

    def wine(self, *command, input=None):
        return subprocess.run([WINE_RUN, "--prefix", PREFIX] + list(command),
                              env=dict(os.environ, ZENTIO_WINE_DISPLAY=self.desktop.display),
                              capture_output=True, text=True, timeout=DEADLINE, input=input)

    def remove(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class ProgramUnderX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()

    @classmethod
    def tearDownClass(cls):
        subprocess.run([WINE_RUN, "--prefix", PREFIX, "--end-session"], check=False)
        cls.desktop.stop()

    def start(self, **settings):
        program = Program(self.desktop, **settings)
        self.addCleanup(program.remove)
        return program

    def test_the_title_and_the_close_of_the_window_manager(self):
        program = self.start()
        self.assertEqual(self.desktop.window_name(program.window), TITLE)
        self.assertEqual(program.close(), 0)

    def test_keys_type_and_step_the_correction(self):
        program = self.start()
        # The activation selected the field's text: a digit replaces it.
        self.desktop.keys("7")
        program.wait_for_correction(7)
        self.desktop.keys("Up")
        program.wait_for_correction(8)
        self.desktop.keys("Down", "Down", "Down")
        program.wait_for_correction(5)
        self.assertEqual(program.close(), 0)

    def test_a_settings_file_that_may_not_be_written_gives_the_error_box(self):
        program = self.start(settings="[temp]\nkorr=0\n", writable_settings=False)
        before = self.desktop.windows_named(APPLICATION_TITLE)
        self.desktop.keys("Up")
        box = wait_until(lambda: self.desktop.new_window_named(APPLICATION_TITLE, before), "the error box")
        # The box has the focus: Return presses its OK.
        self.desktop.keys("Return")
        wait_until(lambda: box not in self.desktop.windows_named(APPLICATION_TITLE), "the error box to close")
        self.assertEqual(program.settings_text(), "[temp]\nkorr=0\n")
        self.assertEqual(program.close(), 0)

    def test_the_sessions_end_ends_the_program_with_status_0(self):
        program = self.start()
        program.wine("wineboot", "--end-session")
        self.assertEqual(program.wait_for_exit(), 0)

    def test_the_sessions_end_with_the_error_box_open(self):
        program = self.start(settings="[temp]\nkorr=0\n", writable_settings=False)
        before = self.desktop.windows_named(APPLICATION_TITLE)
        self.desktop.keys("Up")
        wait_until(lambda: self.desktop.new_window_named(APPLICATION_TITLE, before), "the error box")
        program.wine("wineboot", "--end-session")
        self.assertEqual(program.wait_for_exit(), 0)

    def test_a_cancelled_sessions_end_keeps_the_window(self):
        program = self.start()
        self.desktop.keys("3")
        program.wait_for_correction(3)
        answer = program.wine(CANCEL_HELPER)
        self.assertEqual(answer.stdout.split(), ["1"])
        self.assertEqual(self.desktop.windows_named(TITLE), [program.window])
        # The close query released the settings, and the cancellation took them up again: a change is written.
        self.desktop.keys("Up")
        program.wait_for_correction(4)
        self.assertEqual(self.desktop.windows_named(TITLE), [program.window])
        self.assertEqual(program.close(), 0)
        self.assertIn("korr=4", program.settings_text())


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
