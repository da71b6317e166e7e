"""Drives the running app through its accessibility tree.

Must be imported after the session exported its bus addresses: pyatspi
connects to the accessibility bus when it is first imported.
"""
import os
import re
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# Generous: on a busy machine a step that takes a second alone can take many.
STEP_TIMEOUT = float(os.environ.get("VANTREL_E2E_STEP_TIMEOUT", "60"))
POLL = 0.15
MAX_NODES = 6000
DUMP_DEPTH = 40
DUMP_LINES = 400

KEYSYMS = {"space": 0x20, "Menu": 0xFF67, "Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "BackSpace": 0xFF08, "Down": 0xFF54, "Up": 0xFF52,
           "End": 0xFF57, "Home": 0xFF50, "Delete": 0xFFFF}
MODIFIERS = {"ctrl": 1 << 2, "shift": 1 << 0, "alt": 1 << 3}


class StepFailed(AssertionError):
    pass


def pump():
    """Lets the library read the bus' pending signals, so its view of the tree is current."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def refresh(acc):
    pump()
    try:
        acc.clearCache()
    except Exception:
        pass


def role_name(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return "?"


def name_of(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def is_showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def children(acc):
    try:
        count = acc.childCount
    except Exception:
        return []
    result = []
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            result.append(child)
    return result


def text_of(acc):
    """The accessible name, and the text content where the control has one."""
    parts = [name_of(acc)]
    try:
        text = acc.queryText()
        parts.append(text.getText(0, -1) or "")
    except Exception:
        pass
    return "\n".join(p for p in parts if p)


def walk(root, showing_only=True):
    """Depth-first, skipping hidden subtrees; bounded so a huge list cannot stall a step."""
    stack = [root]
    seen = 0
    while stack and seen < MAX_NODES:
        acc = stack.pop()
        seen += 1
        yield acc
        kids = [c for c in children(acc) if not showing_only or is_showing(c)]
        stack.extend(reversed(kids))


def _matches(value, wanted):
    if wanted is None:
        return True
    if isinstance(wanted, re.Pattern):
        return bool(wanted.search(value))
    if callable(wanted):
        return bool(wanted(value))
    return value == wanted


def describe(role, name):
    what = role or "control"
    if name is not None:
        shown = name.pattern if isinstance(name, re.Pattern) else name
        what += f' named "{shown}"'
    return what


def dump(root, depth=DUMP_DEPTH, limit=DUMP_LINES):
    """The subtree as indented 'role "name" [states]' lines, bounded in depth and length."""
    lines = []

    def visit(acc, level):
        if len(lines) >= limit:
            return
        flags = []
        try:
            state = acc.getState()
            for flag, label in ((pyatspi.STATE_SHOWING, "showing"), (pyatspi.STATE_FOCUSED, "focused"),
                                (pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"),
                                (pyatspi.STATE_ENABLED, "enabled")):
                if state.contains(flag):
                    flags.append(label)
        except Exception:
            pass
        # Nameless layout boxes only add depth; their children are shown in their place.
        anonymous = role_name(acc) in ("filler", "panel") and not name_of(acc) and level > 0
        if not anonymous:
            line = "  " * level + f'{role_name(acc)} "{name_of(acc)}" [{" ".join(flags)}]'
            content = text_of(acc) if not name_of(acc) else ""
            if content:
                shown = content if len(content) <= 80 else content[:77] + "..."
                line += " text: " + repr(shown)
            lines.append(line)
        if level >= depth:
            return
        for child in children(acc):
            if is_showing(child):
                visit(child, level if anonymous else level + 1)

    visit(root, 0)
    if len(lines) >= limit:
        lines.append(f"... (cut at {limit} lines)")
    return "\n".join(lines)


class Driver:
    """Finds the app by its process id and offers the steps journeys are written in."""

    def __init__(self, pid, on_failure):
        self.pid = pid
        self._on_failure = on_failure  # (message, searched root) -> raises
        self.step = ""
        # Popup menus are not children of the application in the tree; what
        # they focus arrives as events, the way a screen reader follows them.
        self._focus_events = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        # The private bus carries no other application.
        if event.detail1:
            self._focus_events.append((role_name(event.source), name_of(event.source)))

    def choose_in_menu(self, name, opener, limit=40):
        """Opens a popup menu with `opener` (a function) and moves through it with the
        arrow keys until the item `name` is focused, then activates it with Return."""
        self._focus_events.clear()
        opener()
        self.arrow_to("menu item", name, limit)
        self.key("Return")

    def arrow_to(self, role, name, limit=40):
        """Moves the keyboard focus with the arrow keys until the `role` named `name` has it
        (in an open menu, or a list that has the focus)."""
        deadline = time.monotonic() + STEP_TIMEOUT
        order = []  # the items in the order the keys reached them
        # A list that takes the focus says which row has the keys before any key is pressed.
        time.sleep(POLL)
        seen = self._drain_focus_all(role)
        order.extend(item for item in seen if item not in order)
        current = seen[-1] if seen else None
        for _ in range(limit):
            if time.monotonic() > deadline:
                break
            if current == name:
                # A key sent before the popup had the keyboard may still move it: settle first.
                time.sleep(0.3)
                later = self._drain_focus(role)
                if later is None or later == name:
                    return
                current = later
                continue
            step = "Up" if current is not None and name in order and order.index(name) < order.index(current) \
                else "Down"
            self.key(step)
            # Until the popup has the keyboard a key goes nowhere: it is sent again after a while.
            wait_until = time.monotonic() + (1.5 if current is None else STEP_TIMEOUT)
            seen = []
            while not seen and time.monotonic() < wait_until:
                time.sleep(POLL / 3)
                seen = self._drain_focus_all(role)
            if not seen:
                continue
            # Every row the keys passed counts, not only the last, so that the way back is known.
            order.extend(item for item in seen if item not in order)
            current = seen[-1]
        self._on_failure(f'no {role} "{name}" took the focus (focused in turn: {order})', None)

    def _drain_focus_all(self, role):
        """The `role`s focused among the events that arrived, in order."""
        pump()
        items = []
        while self._focus_events:
            focused_role, item = self._focus_events.pop(0)
            if focused_role == role:
                items.append(item)
        return items

    def _drain_focus(self, role):
        """The `role` focused last among the events that arrived, if any."""
        items = self._drain_focus_all(role)
        return items[-1] if items else None

    # -- locating -------------------------------------------------------------

    def application(self, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            desktop = pyatspi.Registry.getDesktop(0)
            refresh(desktop)
            for app in children(desktop):
                try:
                    if app.get_process_id() == self.pid:
                        return app
                except Exception:
                    continue
            if time.monotonic() > deadline:
                self._on_failure(f"the app (pid {self.pid}) never appeared on the accessibility bus", desktop)
            time.sleep(POLL)

    def _search(self, role, name, within, depth_one):
        roots = [within] if within is not None else [self.application()]
        for root in roots:
            refresh(root)
            candidates = children(root) if depth_one else walk(root)
            for acc in candidates:
                if acc is root:
                    continue
                if role and not re.fullmatch(role, role_name(acc)):
                    continue
                if not _matches(name_of(acc), name):
                    continue
                if is_showing(acc):
                    return acc
        return None

    def find(self, role, name, within=None, timeout=STEP_TIMEOUT, depth_one=False):
        """The first showing control whose role matches `role` (a regular
        expression over AT-SPI role names) and whose accessible name equals
        `name` (or matches a compiled pattern or predicate)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self._search(role, name, within, depth_one)
            if found is not None:
                return found
            if time.monotonic() > deadline:
                self._on_failure(f"no {describe(role, name)} appeared within {timeout:.0f} s",
                                 within if within is not None else self.application())
            time.sleep(POLL)

    def find_all(self, role, name=None, within=None):
        root = within if within is not None else self.application()
        refresh(root)
        return [a for a in walk(root) if a is not root and (not role or re.fullmatch(role, role_name(a)))
                and _matches(name_of(a), name)]

    def gone(self, role, name, within=None, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self._search(role, name, within, False) is not None:
            if time.monotonic() > deadline:
                self._on_failure(f"the {describe(role, name)} is still shown after {timeout:.0f} s",
                                 within if within is not None else self.application())
            time.sleep(POLL)

    def wait_for_text(self, text, within=None, timeout=STEP_TIMEOUT):
        """Waits until a showing control's name or text content contains `text` (or matches a pattern)."""
        wanted = text if isinstance(text, re.Pattern) else re.compile(re.escape(text))
        deadline = time.monotonic() + timeout
        while True:
            root = within if within is not None else self.application()
            refresh(root)
            for acc in walk(root):
                if wanted.search(text_of(acc)):
                    return acc
            if time.monotonic() > deadline:
                self._on_failure(f'the text "{wanted.pattern}" did not appear within {timeout:.0f} s', root)
            time.sleep(POLL)

    def wait_until(self, what, predicate, within=None, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                self._on_failure(f"{what} did not happen within {timeout:.0f} s",
                                 within if within is not None else self.application())
            time.sleep(POLL)

    # -- acting ---------------------------------------------------------------

    def is_enabled(self, acc):
        refresh(acc)
        try:
            return acc.getState().contains(pyatspi.STATE_SENSITIVE)
        except Exception:
            return False

    def press(self, acc, action=None):
        # A control that is not enabled yet ignores the press: on a busy machine
        # it may be found by its name before the app has enabled it.
        self.wait_until(f'the {role_name(acc)} "{name_of(acc)}" to be enabled', lambda: self.is_enabled(acc),
                        within=acc)
        names = [action] if action else ["press", "click", "toggle", "activate", "showmenu", "jump"]
        try:
            actions = acc.queryAction()
        except NotImplementedError:
            actions = None
        if actions is not None:
            available = [actions.getName(i).lower().replace(" ", "") for i in range(actions.nActions)]
            for wanted in names:
                if wanted.lower() in available:
                    actions.doAction(available.index(wanted.lower()))
                    return acc
        self._on_failure(f'the {role_name(acc)} "{name_of(acc)}" offers no action to press', acc)

    def has_focus(self, acc):
        refresh(acc)
        try:
            return acc.getState().contains(pyatspi.STATE_FOCUSED)
        except Exception:
            return False

    def focus(self, acc):
        if self.has_focus(acc):
            return
        try:
            granted = acc.queryComponent().grabFocus()
        except Exception:
            granted = False
        if not granted:
            # Item views offer no focus action: a click near the top left corner gives them the focus.
            self.click(acc, 6, 6)
        self.wait_until(f'focus on the {role_name(acc)} "{name_of(acc)}"', lambda: self.has_focus(acc), within=acc)

    def click(self, acc, dx=None, dy=None):
        """Clicks the control with the mouse, at its centre or at (dx, dy) inside it."""
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = box.x + (box.width // 2 if dx is None else dx)
        y = box.y + (box.height // 2 if dy is None else dy)
        Atspi.generate_mouse_event(x, y, "b1c")

    def type_text(self, acc, text):
        """Types `text` into the control with the keyboard, as a user would."""
        self.focus(acc)
        before = text_of(acc)
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        self.wait_until(f'the typed text to arrive in the {role_name(acc)} "{name_of(acc)}"',
                        lambda: text in text_of(acc) and text_of(acc) != before, within=acc)

    def set_text(self, acc, text):
        if not acc.queryEditableText().setTextContents(text):
            self._on_failure(f'setting the text of the {role_name(acc)} "{name_of(acc)}" was refused', acc)

    def key(self, name, *modifiers):
        """Presses a key (with modifiers held) as the keyboard would, into the focused window."""
        mask = 0
        for modifier in modifiers:
            mask |= MODIFIERS[modifier]
        if mask:
            Atspi.generate_keyboard_event(mask, None, Atspi.KeySynthType.LOCKMODIFIERS)
        try:
            keysym = KEYSYMS.get(name, ord(name) if len(name) == 1 else None)
            Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
        finally:
            if mask:
                Atspi.generate_keyboard_event(mask, None, Atspi.KeySynthType.UNLOCKMODIFIERS)

    def is_checked(self, acc):
        refresh(acc)
        return acc.getState().contains(pyatspi.STATE_CHECKED)
