"""The desktop a journey runs on: an X server, a private D-Bus session with
the accessibility bus and an unlocked keyring, all in a throwaway folder.

Every process started here gets a process group of its own and is ended by
that group when the session closes; nothing else is touched.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
A11Y_LAUNCHER = os.environ.get("VANTREL_E2E_A11Y_LAUNCHER", "/usr/libexec/at-spi-bus-launcher")
SCREEN = (1600, 1000)


class Unavailable(Exception):
    """The machine lacks a program the session needs; the journey is skipped."""


class NotStarted(Exception):
    """A piece of the session did not come up in time. On a busy machine that is
    slowness, not a missing capability: the caller tries again and, failing
    that, fails the journey with this reason."""


CALLERS_OWN_PREFIXES = ("DBUS_", "AT_SPI", "XDG_", "QT_", "GIT_", "LC_")
CALLERS_OWN = ("DISPLAY", "WAYLAND_DISPLAY", "EMAIL", "LANGUAGE", "DESKTOP_SESSION", "SESSION_MANAGER")

# How long each piece may take to come up. Alone it takes well under a second;
# a machine at several times its cores' load has taken over 20 s.
START_TIMEOUT = float(os.environ.get("VANTREL_E2E_START_TIMEOUT", "90"))


def _read_line(stream, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return None
        ready, _, _ = select.select([stream], [], [], remaining)
        if not ready:
            return None
        chunk = os.read(stream.fileno(), 1)
        if not chunk:
            return None
        data += chunk
    return data.decode().strip()


def group_members(group):
    """The live processes of a process group (zombies are already gone)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if len(fields) > 2 and fields[0] not in ("Z", "X") and fields[2] == str(group):
            members.append(int(entry))
    return members


def _signal_group(group, signum):
    try:
        os.killpg(group, signum)
    except (ProcessLookupError, PermissionError):
        pass


def _end_group(process, grace=3.0):
    """Ends a process's whole group, also when its leader has ended already:
    what it started (the web engine's processes) may outlive it and go on
    writing in the journey's folder after that folder was removed."""
    if process is None:
        return
    if process.poll() is None:
        _signal_group(process.pid, signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            _signal_group(process.pid, signal.SIGKILL)
            process.wait()
    for signum, bound in ((signal.SIGTERM, grace), (signal.SIGKILL, 30.0)):
        if not group_members(process.pid):
            return
        _signal_group(process.pid, signum)
        deadline = time.monotonic() + bound
        while group_members(process.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
    left = group_members(process.pid)
    if left:
        print(f"processes {left} of group {process.pid} did not end", flush=True)


class Session:
    """`monitors`, when given, are (name, x, y, width, height) rectangles of one
    X screen that holds them all: the monitors a desktop with several of them
    reports, each a screen of its own to the app."""

    def __init__(self, root, screen=SCREEN, window_manager=False, monitors=None):
        self.root = root
        self.monitors = list(monitors or [])
        if self.monitors:
            screen = (max(x + width for _, x, _, width, _ in self.monitors),
                      max(y + height for _, _, y, _, height in self.monitors))
        self.screen = screen
        self.window_manager = window_manager
        self.env = {}
        self._processes = []
        self._forgotten = []
        self.framebuffer = os.path.join(root, "framebuffer")

    # -- life cycle ---------------------------------------------------------

    def start(self):
        for tool in ("Xvfb", "dbus-daemon"):
            if not shutil.which(tool):
                raise Unavailable(f"{tool} is not installed (scripts/install-deps.sh installs it)")
        if not os.access(A11Y_LAUNCHER, os.X_OK):
            raise Unavailable(f"{A11Y_LAUNCHER} is missing (package at-spi2-core)")
        if self.window_manager and not (shutil.which("openbox") and shutil.which("xprop")):
            raise Unavailable("openbox or xprop is not installed (scripts/install-deps.sh installs them)")
        if self.monitors and not shutil.which("xrandr"):
            raise Unavailable("xrandr is not installed (scripts/install-deps.sh installs x11-xserver-utils)")
        self._start_x()
        self._set_monitors()
        if self.window_manager:
            self._start_window_manager()
        self._start_bus()
        self._start_accessibility_bus()
        self._unlock_keyring()

    def close(self):
        for process in reversed(self._processes):
            _end_group(process)
        self._processes.clear()
        for process in self._forgotten:
            _end_group(process)
        self._forgotten.clear()

    def spawn(self, argv, env=None, **kwargs):
        """Starts a helper process in its own group; ended with the session."""
        process = subprocess.Popen(argv, env=env or self.base_env(), start_new_session=True, **kwargs)
        self._processes.append(process)
        return process

    def forget(self, process):
        """The caller has ended `process`; what it left running in its group still ends with the session."""
        if process in self._processes:
            self._processes.remove(process)
            self._forgotten.append(process)

    def base_env(self):
        """The caller's environment without its own setup: its desktop, buses, Git
        identity and configuration, language and time zone are not the journey's."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(CALLERS_OWN_PREFIXES)}
        for name in CALLERS_OWN:
            env.pop(name, None)
        env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "Europe/Berlin", "GIT_CONFIG_NOSYSTEM": "1"})
        env.update(self.env)
        return env

    # -- pieces -------------------------------------------------------------

    def _start_x(self):
        os.makedirs(self.framebuffer, exist_ok=True)
        read_end, write_end = os.pipe()
        width, height = self.screen
        argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                "-nolisten", "tcp", "-fbdir", self.framebuffer, "+extension", "XTEST"]
        if self.monitors:
            # The server would forget the monitors each time its last client leaves.
            argv.append("-noreset")
        process = subprocess.Popen(argv, pass_fds=(write_end,), start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "xvfb.log"), "wb"))
        os.close(write_end)
        self._processes.append(process)
        with os.fdopen(read_end, "rb", buffering=0) as stream:
            number = _read_line(stream, START_TIMEOUT)
        if not number:
            raise NotStarted(f"Xvfb did not give its display within {START_TIMEOUT:.0f} s: "
                             f"{self._log_tail('xvfb.log')}")
        self.env["DISPLAY"] = ":" + number

    def _set_monitors(self):
        """Splits the X screen into the monitors, as RandR reports them to toolkits: Qt makes a
        screen of each RandR monitor, while Xvfb's several X screens all lie at 0,0 to it, even
        under Xinerama. The first takes the screen's only output, so the whole screen is no
        monitor of its own."""
        if not self.monitors:
            return
        env = self.base_env()
        for index, (name, x, y, width, height) in enumerate(self.monitors):
            # About 96 dots per inch, as the server gives its screen.
            size = f"{width}/{round(width * 25.4 / 96)}x{height}/{round(height * 25.4 / 96)}+{x}+{y}"
            result = subprocess.run(["xrandr", "--setmonitor", name, size, "screen" if index == 0 else "none"],
                                    env=env, capture_output=True, text=True, timeout=START_TIMEOUT)
            if result.returncode != 0:
                raise NotStarted(f"xrandr could not add the monitor {name}: {result.stderr.strip()}")
        listed = subprocess.run(["xrandr", "--listmonitors"], env=env, capture_output=True, text=True,
                                timeout=START_TIMEOUT).stdout
        names = re.findall(r"^\s*\d+: [+*]*(\S+)", listed, re.M)
        if names != [name for name, *_ in self.monitors]:
            raise NotStarted(f"the X server lists the monitors {names}, not those set:\n{listed}")

    def _start_window_manager(self):
        """openbox, which draws a frame with a title bar around every window, as desktops do."""
        log = open(os.path.join(self.root, "openbox.log"), "wb")
        env = self.base_env()
        process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log,
                                   start_new_session=True)
        self._processes.append(process)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                    capture_output=True, text=True, timeout=10)
            if "window id" in result.stdout:
                return
            time.sleep(0.1)
        # Installed but not up: a slow or broken start is a failure, never a reason to skip.
        raise NotStarted("openbox did not take the screen (see openbox.log in the journey folder)")

    def _start_bus(self):
        env = self.base_env()
        process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self._processes.append(process)
        address = _read_line(process.stdout, START_TIMEOUT)
        if not address:
            raise NotStarted(f"the private D-Bus session did not give its address within {START_TIMEOUT:.0f} s")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_accessibility_bus(self):
        log = open(os.path.join(self.root, "a11y.log"), "wb")
        process = self.spawn([A11Y_LAUNCHER, "--launch-immediately"], stdout=log, stderr=log)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break
            try:
                result = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                         "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                        env=self.base_env(), capture_output=True, text=True, timeout=30)
            except subprocess.TimeoutExpired:
                continue
            address = result.stdout.strip()
            if result.returncode == 0 and address:
                self.env["AT_SPI_BUS_ADDRESS"] = address
                self._start_registry(address)
                return
            time.sleep(0.2)
        if process.poll() is not None:
            raise NotStarted(f"the accessibility bus launcher ended with status {process.returncode}: "
                             f"{self._log_tail('a11y.log')}")
        raise NotStarted(f"the accessibility bus gave no address within {START_TIMEOUT:.0f} s: "
                         f"{self._log_tail('a11y.log')}")

    def _start_registry(self, address):
        # Apps register with the registry when they connect; it must be there first.
        try:
            result = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply",
                                     f"--reply-timeout={int(START_TIMEOUT * 1000)}", "--dest=org.a11y.atspi.Registry",
                                     "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren"],
                                    env=self.base_env(), capture_output=True, text=True, timeout=START_TIMEOUT + 10)
        except subprocess.TimeoutExpired:
            raise NotStarted(f"the accessibility registry did not answer within {START_TIMEOUT:.0f} s")
        if result.returncode != 0:
            raise NotStarted(f"the accessibility registry did not start: {result.stderr.strip()}")
        # What a screen reader announces when it starts; toolkits read it.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], env=self.base_env(), capture_output=True, timeout=START_TIMEOUT)

    def _unlock_keyring(self):
        script = os.path.join(REPO, "scripts", "unlock-keyring.sh")
        try:
            subprocess.run([script], env=self.base_env(), timeout=START_TIMEOUT, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise NotStarted(f"the keyring was not unlocked within {START_TIMEOUT:.0f} s")

    def _log_tail(self, name):
        try:
            with open(os.path.join(self.root, name), errors="replace") as f:
                text = f.read()[-600:].strip()
        except OSError as error:
            return f"(no {name}: {error})"
        return text or f"({name} is empty)"
