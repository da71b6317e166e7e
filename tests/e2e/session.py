"""The desktop a journey runs on: an X server, a private D-Bus session with
the accessibility bus and an unlocked keyring, all in a throwaway folder.

Every process started here gets a process group of its own and is ended by
that group when the session closes; nothing else is touched.
"""
import os
import select
import shutil
import signal
import subprocess
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SCREEN = (1600, 1000)


class Unavailable(Exception):
    """The machine cannot host a desktop session; the journey is skipped."""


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


def _end_group(process, grace=3.0):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


class Session:
    def __init__(self, root, screen=SCREEN, window_manager=False):
        self.root = root
        self.screen = screen
        self.window_manager = window_manager
        self.env = {}
        self._processes = []
        self.framebuffer = os.path.join(root, "framebuffer")

    # -- life cycle ---------------------------------------------------------

    def start(self):
        for tool in ("Xvfb", "dbus-daemon"):
            if not shutil.which(tool):
                raise Unavailable(f"{tool} is not installed (scripts/install-deps.sh installs it)")
        if not os.access(A11Y_LAUNCHER, os.X_OK):
            raise Unavailable(f"{A11Y_LAUNCHER} is missing (package at-spi2-core)")
        if self.window_manager and not shutil.which("openbox"):
            raise Unavailable("openbox is not installed (scripts/install-deps.sh installs it)")
        self._start_x()
        if self.window_manager:
            self._start_window_manager()
        self._start_bus()
        self._start_accessibility_bus()
        self._unlock_keyring()

    def close(self):
        for process in reversed(self._processes):
            _end_group(process)
        self._processes.clear()

    def spawn(self, argv, env=None, **kwargs):
        """Starts a helper process in its own group; ended with the session."""
        process = subprocess.Popen(argv, env=env or self.base_env(), start_new_session=True, **kwargs)
        self._processes.append(process)
        return process

    def forget(self, process):
        if process in self._processes:
            self._processes.remove(process)

    def base_env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "AT_SPI", "XDG_", "QT_"))}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(self.env)
        return env

    # -- pieces -------------------------------------------------------------

    def _start_x(self):
        os.makedirs(self.framebuffer, exist_ok=True)
        read_end, write_end = os.pipe()
        width, height = self.screen
        argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                "-nolisten", "tcp", "-fbdir", self.framebuffer, "+extension", "XTEST"]
        process = subprocess.Popen(argv, pass_fds=(write_end,), start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "xvfb.log"), "wb"))
        os.close(write_end)
        self._processes.append(process)
        with os.fdopen(read_end, "rb", buffering=0) as stream:
            number = _read_line(stream, 20)
        if not number:
            raise Unavailable("Xvfb did not start (see xvfb.log in the journey folder)")
        self.env["DISPLAY"] = ":" + number

    def _start_window_manager(self):
        """openbox, which draws a frame with a title bar around every window, as desktops do."""
        log = open(os.path.join(self.root, "openbox.log"), "wb")
        env = self.base_env()
        process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log,
                                   start_new_session=True)
        self._processes.append(process)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                    capture_output=True, text=True, timeout=10)
            if "window id" in result.stdout:
                return
            time.sleep(0.1)
        raise Unavailable("openbox did not start (see openbox.log in the journey folder)")

    def _start_bus(self):
        env = self.base_env()
        process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self._processes.append(process)
        address = _read_line(process.stdout, 20)
        if not address:
            raise Unavailable("the private D-Bus session did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_accessibility_bus(self):
        log = open(os.path.join(self.root, "a11y.log"), "wb")
        process = self.spawn([A11Y_LAUNCHER, "--launch-immediately"], stdout=log, stderr=log)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break
            result = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    env=self.base_env(), capture_output=True, text=True, timeout=10)
            address = result.stdout.strip()
            if result.returncode == 0 and address:
                self.env["AT_SPI_BUS_ADDRESS"] = address
                self._start_registry(address)
                return
            time.sleep(0.2)
        raise Unavailable("the accessibility bus did not start (see a11y.log in the journey folder)")

    def _start_registry(self, address):
        # Apps register with the registry when they connect; it must be there first.
        result = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply", "--dest=org.a11y.atspi.Registry",
                                 "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren"],
                                env=self.base_env(), capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise Unavailable(f"the accessibility registry did not start: {result.stderr.strip()}")
        # What a screen reader announces when it starts; toolkits read it.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], env=self.base_env(), capture_output=True, timeout=10)

    def _unlock_keyring(self):
        script = os.path.join(REPO, "scripts", "unlock-keyring.sh")
        subprocess.run([script], env=self.base_env(), timeout=30, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
