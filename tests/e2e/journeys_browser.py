"""The Browser pane keeps the user's page while the conversation goes on."""
import os
import re
import signal
import time

from journeys import BUTTON, SLOWDOWN, journey, open_pane, start_chat

# A page that asks for a permission as it opens, and a second page.
FIRST = """<!doctype html><html><head><title>Journey form</title></head><body>
<h1>Journey form</h1><p><a href="second.html">Second page</a></p>
<script>if (window.Notification) Notification.requestPermission();</script>
</body></html>"""
SECOND = """<!doctype html><html><head><title>Second page</title></head><body>
<h1>Second page</h1>
</body></html>"""


def write(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)


def start_with_pages(j, pages):
    """Writes `pages` (file name: text) into the fixture's project, which its
    own server serves, and starts the app with an agent that fetches what it
    is told. Returns the driver and the server's port."""
    project = j.fixture.project
    for name, text in pages.items():
        write(project, name, text)
    j.fixture.remember_project(project)
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "fetch"
    return j.start_app(), j.fixture.servers[project][1]


def say(d, prompt):
    """A prompt in the conversation; the fake agent repeats it, addresses included."""
    message = d.find("text", "Message")
    d.click(message)  # brings the window forward over a site's prompt
    d.type_text(message, prompt)
    d.key("Return")
    d.wait_for_text(f"You said: {prompt}")


def open_by_quick_link(j, d, prompt, page):
    """The agent mentions a page of the project's server; its quick link opens it in the Browser pane."""
    start_chat(j, d, prompt)
    pane = open_pane(d, "Browser")
    d.press(d.find(BUTTON, re.compile(r"^127\.0\.0\.1\s+/" + re.escape(page) + "$"), within=pane))
    return pane


def showing(j, d, pane, page):
    """The address field names the page on screen."""
    from driver import text_of
    field = d.find("text", "Address", within=pane)
    d.wait_until(f"the Browser pane to show {page}", lambda: text_of(field).endswith("/" + page), within=pane)


@journey
def browser_keeps_the_page(j):
    d, port = start_with_pages(j, {"first.html": FIRST, "second.html": SECOND})
    first = f"http://127.0.0.1:{port}/first.html"

    j.step("the agent mentions the local page; its quick link opens it in the Browser pane")
    pane = open_by_quick_link(j, d, f"Open {first}", "first.html")
    showing(j, d, pane, "first.html")

    j.step("while the site's permission question is open in the pane, the agent mentions another address")
    prompt = d.find("frame|filler|panel", "Permission", within=pane)
    say(d, f"Now look at http://localhost:{port}/second.html")
    d.find(BUTTON, re.compile(r"^localhost\s+/second\.html$"), within=pane)
    d.press(d.find(BUTTON, "Deny", within=prompt))
    d.gone("frame|filler|panel", "Permission", within=pane)

    j.step("open the second page from the address field")
    address = d.find("text", "Address", within=pane)
    d.set_text(address, f"127.0.0.1:{port}/second.html")
    d.focus(address)
    d.key("Return")
    showing(j, d, pane, "second.html")

    j.step("the agent mentions two new addresses")
    say(d, "Also see https://docs.example.com/guide and http://localhost:9/status")
    d.find(BUTTON, re.compile(r"^docs\.example\.com\s+/guide$"), within=pane)
    d.find(BUTTON, re.compile(r"^localhost\s+/status$"), within=pane)

    j.step("the page and its back history are still there")
    showing(j, d, pane, "second.html")
    d.press(d.find(BUTTON, "Back", within=pane))
    showing(j, d, pane, "first.html")


ASKING_LOOP = """<!doctype html><html><head><title>Asking loop</title></head><body>
<h1>Asking loop</h1><script>
function locate() { navigator.geolocation.getCurrentPosition(() => {}, () => setTimeout(locate, 50)); }
locate();
setInterval(() => { if (window.Notification) Notification.requestPermission(); }, 300);
</script></body></html>"""


@journey
def browser_page_asking_in_a_loop_asks_once(j):
    d, port = start_with_pages(j, {"asking.html": ASKING_LOOP, "second.html": SECOND})
    page = f"http://127.0.0.1:{port}/asking.html"
    j.step("the agent mentions a page that asks for the location and notifications in a loop; its quick link opens it")
    pane = open_by_quick_link(j, d, f"Check {page}", "asking.html")
    d.find("frame|filler|panel", "Permission", within=pane)

    j.step("after ten seconds at most one question per feature shows, and no window")
    started = time.monotonic()
    refused = False
    while time.monotonic() - started < 10:
        questions = d.find_all("frame|filler|panel", "Permission", within=pane)
        if len(questions) > 1:
            j.fail(f"{len(questions)} permission questions show at once", pane)
        for feature in ("know your location", "show notifications"):
            shown = [q for q in questions if feature in text_of_tree(q)]
            if len(shown) > 1:
                j.fail(f"the question to {feature} shows {len(shown)} times", pane)
        if not refused and questions and "know your location" in text_of_tree(questions[0]):
            d.press(d.find(BUTTON, "Deny", within=questions[0]))
            refused = True
        time.sleep(0.5)
    if d.find_all("dialog|alert", "Allow access?"):
        j.fail("the page opened a window to ask", pane)

    j.step("another address is typed: no question is left")
    address = d.find("text", "Address", within=pane)
    d.set_text(address, f"127.0.0.1:{port}/second.html")
    d.focus(address)
    d.key("Return")
    showing(j, d, pane, "second.html")
    d.gone("frame|filler|panel", "Permission", within=pane)
    time.sleep(1)  # the old page's last asks, if any were still on their way
    if d.find_all("frame|filler|panel", "Permission", within=pane):
        j.fail("a question is still shown after another address was typed", pane)


def text_of_tree(acc):
    """The text of a control and of everything inside it."""
    from driver import text_of, walk
    return " ".join(text_of(a) for a in walk(acc))


ALERT_LOOP = """<!doctype html><html><head><title>Alert loop</title></head><body>
<h1>Alert loop</h1><script>let n = 0; setInterval(() => alert('Hello ' + n++), 0);</script>
</body></html>"""


@journey
def browser_alert_loop_leaves_the_app_free(j):
    d, port = start_with_pages(j, {"alerts.html": ALERT_LOOP})
    page = f"http://127.0.0.1:{port}/alerts.html"
    j.step("the agent mentions a page that loops alert(); its quick link opens it")
    pane = open_by_quick_link(j, d, f"Check {page}", "alerts.html")

    j.step("the page's words show inside the pane")
    d.find("frame|filler|panel", "Page message", within=pane)
    d.wait_for_text(re.compile(r"says:\s*Hello"), within=pane)
    d.find(BUTTON, "Block dialogs from this page", within=pane)

    j.step("the Terminal tab and back again, within two seconds")
    started = time.monotonic()
    open_pane(d, "Terminal")
    pane = open_pane(d, "Browser")
    took = time.monotonic() - started
    if took > 2 * SLOWDOWN:
        j.fail(f"switching panes took {took:.1f} s while the page looped", pane)

    j.step("blocking the page's dialogs quiets it")
    block = d.find(BUTTON, "Block dialogs from this page", within=pane)
    d.press(block)
    d.gone(BUTTON, "Block dialogs from this page", within=pane)


LOOPING = """<!doctype html><html><head><title>Looping page</title></head><body>
<h1>Looping page</h1><script>setTimeout(() => { for (;;) {} }, 300);</script>
</body></html>"""
CALM = """<!doctype html><html><head><title>Calm page</title></head><body>
<h1>Calm page after the loop</h1>
</body></html>"""


@journey
def browser_leaves_a_looping_page(j):
    d, port = start_with_pages(j, {"looping.html": LOOPING, "calm.html": CALM})
    page = f"http://127.0.0.1:{port}/looping.html"
    j.step("the agent mentions a page that loops in a script; its quick link opens it")
    pane = open_by_quick_link(j, d, f"Check {page}", "looping.html")
    showing(j, d, pane, "looping.html")

    j.step("the pane says the page does not answer and offers to stop it")
    d.find("frame|filler|panel", "Page state", within=pane, timeout=60)
    d.wait_for_text("not answering", within=pane, timeout=60)
    d.find(BUTTON, "Stop page", within=pane)

    j.step("another address and Return: the new page loads and reads")
    address = d.find("text", "Address", within=pane)
    d.set_text(address, f"127.0.0.1:{port}/calm.html")
    d.focus(address)
    d.key("Return")
    showing(j, d, pane, "calm.html")
    reading(j, d, pane, "Calm page")
    d.gone(BUTTON, "Stop page", within=pane)


@journey
def browser_reloads_a_page_whose_process_was_killed(j):
    d, port = start_with_pages(j, {"first.html": SECOND})
    page = f"http://127.0.0.1:{port}/first.html"
    j.step("the agent mentions a page; its quick link opens it")
    pane = open_by_quick_link(j, d, f"Open {page}", "first.html")
    showing(j, d, pane, "first.html")
    reading(j, d, pane, "Second page")

    j.step("the page's render process is killed: the pane says so, with Reload, and no box opens")
    renderers = render_processes(j.app.pid)
    if not renderers:
        j.fail("no render process of the app was found", pane)
    for pid in renderers:
        os.kill(pid, signal.SIGKILL)
    d.wait_for_text("process was killed", within=pane, timeout=60)
    d.gone("dialog|alert", "Browser error", timeout=3)

    j.step("Reload brings the page back")
    bar = d.find("frame|filler|panel", "Page state", within=pane)
    d.press(d.find(BUTTON, "Reload", within=bar))
    d.gone("frame|filler|panel", "Page state", within=pane)
    showing(j, d, pane, "first.html")
    reading(j, d, pane, "Second page")


def reading(j, d, pane, title):
    """The web view tells assistive technology the title of the page it shows."""
    from driver import refresh
    web = d.find(None, "Web page", within=pane)

    def description():
        refresh(web)
        try:
            return web.description == title
        except Exception:
            return False
    d.wait_until(f'the page "{title}" to be read', description, within=pane, timeout=60)


def descendants(app):
    """The processes under `app` (the web engine's zygote, render and GPU processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [app]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def render_processes(app):
    """The web engine's render processes among the app's descendants."""
    found = []
    for pid in descendants(app):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()  # the engine rewrites it as one line
        except OSError:
            continue
        if b"--type=renderer" in command:
            found.append(pid)
    return found


# What the journeys' own web servers share: a handler that answers with a body
# and logs nothing, served by a thread per request.
SERVER_BASE = r'''
import base64, http.server, socketserver, sys, threading, time
class QuietHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
'''


# A small server of its own for what the project's static server cannot say: a
# sign-in asked for by every image, a download that takes its time, a file.
# It ends by itself after a few minutes.
ASKING_SERVER = SERVER_BASE + r'''
class Handler(QuietHandler):
    realm = 0
    def do_GET(self):
        if self.path.startswith("/image"):
            Handler.realm += 1
            self.send(401, b"no", [("WWW-Authenticate", f'Basic realm="Realm {Handler.realm}"'),
                                   ("Content-Type", "text/plain")])
        elif self.path == "/pictures.html":
            self.send(200, b"<!doctype html><title>Pictures</title><h1>Pictures</h1><script>let n = 0;"
                      b"setInterval(() => { const i = new Image(); i.src = '/image' + n++;"
                      b" document.body.appendChild(i); }, 700);</script>", [("Content-Type", "text/html")])
        elif self.path == "/files.html":
            self.send(200, b"<!doctype html><title>Files</title><h1>Files</h1>", [("Content-Type", "text/html")])
        elif self.path == "/small.txt":
            self.send(200, b"small file\n", [("Content-Type", "application/octet-stream"),
                                             ("Content-Disposition", 'attachment; filename="small.txt"')])
        elif self.path == "/big.bin":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="big.bin"')
            self.send_header("Content-Length", str(200 << 20))
            self.end_headers()
            started = time.monotonic()
            try:
                while time.monotonic() - started < 240:
                    self.wfile.write(b"b" * 65536)
                    time.sleep(0.2)
            except OSError:
                pass
        else:
            self.send(404, b"", [("Content-Type", "text/plain")])
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Timer(300, server.shutdown).start()
server.serve_forever()
'''


def asking_server(j):
    import subprocess
    import sys
    process = j.session.spawn([sys.executable, "-c", ASKING_SERVER], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = process.stdout.readline().strip().decode()
    if not port.isdigit():
        j.fail("the journey's own web server did not start", None)
    return int(port)


@journey
def browser_sign_in_leaves_the_keyboard_with_the_chat(j):
    port = asking_server(j)
    page = f"http://127.0.0.1:{port}/pictures.html"
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "fetch"
    d = j.start_app()

    j.step("the agent mentions a page whose pictures keep asking for a sign-in; its quick link opens it")
    pane = open_by_quick_link(j, d, f"Check {page}", "pictures.html")
    d.find("frame|filler|panel", "Sign in", within=pane, timeout=60)

    j.step("typing into the chat's message field while the pictures go on asking: every key lands there")
    message = d.find("text", "Message")
    d.click(message)
    d.focus(message)

    def typed(field):
        # The field's own text, without its accessible name.
        try:
            return field.queryText().getText(0, -1) or ""
        except Exception:
            return ""

    before = typed(message)
    for key in "abcdefghijk":
        d.key(key)
        time.sleep(0.15)  # across several of the page's new questions
    d.wait_until("all the typed letters to reach the message field",
                 lambda: typed(message) == before + "abcdefghijk")
    user = d.find("text", "User name", within=pane)
    if typed(user):
        j.fail(f'letters went to the sign-in field: "{typed(user)}"', pane)
    if not d.has_focus(message):
        j.fail("the message field lost the keyboard", pane)


@journey
def browser_asks_about_every_download_the_user_asks_for(j):
    port = asking_server(j)
    page = f"http://127.0.0.1:{port}/files.html"
    downloads = os.path.join(j.fixture.home, "Downloads")
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "fetch"
    d = j.start_app()

    j.step("the agent mentions a page of files; its quick link opens it")
    pane = open_by_quick_link(j, d, f"Open {page}", "files.html")
    showing(j, d, pane, "files.html")

    j.step("a big file typed into the address field is asked about; Save starts it")
    address = d.find("text", "Address", within=pane)
    d.set_text(address, f"127.0.0.1:{port}/big.bin")
    d.focus(address)
    d.key("Return")
    bar = d.find("frame|filler|panel", "Download", within=pane, timeout=60)
    d.wait_for_text("wants to save big.bin", within=bar)
    d.press(d.find(BUTTON, "Save", within=bar))
    d.wait_for_text("Downloading big.bin", within=bar)

    j.step("while it saves, a second file typed into the address field is asked about too")
    d.set_text(address, f"127.0.0.1:{port}/small.txt")
    d.focus(address)
    d.key("Return")
    d.wait_for_text("wants to save small.txt", within=bar, timeout=60)
    from driver import walk, text_of
    said = " ".join(text_of(a) for a in walk(bar))
    if "by itself" in said:
        j.fail(f"the user's download was counted as the page's own: {said}", bar)

    j.step("Save puts it in the downloads folder")
    d.press(d.find(BUTTON, "Save", within=bar))
    saved = os.path.join(downloads, "small.txt")
    d.wait_until(f"{saved} to be written", lambda: os.path.isfile(saved), within=bar)
    d.wait_for_text("Downloaded small.txt", within=bar)
    with open(saved, "rb") as f:
        if f.read() != b"small file\n":
            j.fail("the saved file is not the one served", bar)


# A page of one colour that nothing else on screen has.
PAINTED = """<!doctype html><html><head><title>Painted page</title></head>
<body style="margin:0;background:#ff00ff"><h1>Painted page</h1></body></html>"""
PAINT = (255, 0, 255)


@journey
def browser_page_and_the_window_draw_in_turn(j):
    """The page and the rest of the window take turns on screen: what the window
    draws while the page is hidden, and the page when it comes back, reach the screen."""
    import pyatspi
    from screenshot import differing

    d, port = start_with_pages(j, {"painted.html": PAINTED})

    j.step("the agent mentions a local page; its quick link shows it in the Browser pane")
    pane = open_by_quick_link(j, d, f"Open http://127.0.0.1:{port}/painted.html", "painted.html")
    showing(j, d, pane, "painted.html")
    d.wait_until("the page on screen", lambda: j.screen().count(PAINT) > 10000, within=pane)

    j.step("the Terminal pane takes its place on screen")
    open_pane(d, "Terminal")
    d.wait_until("the page gone from the screen", lambda: j.screen().count(PAINT) == 0)

    j.step("what is typed into the chat's field meanwhile reaches the screen")
    message = d.find("text", "Message")
    box = message.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    area = (box.x, box.y, box.width, box.height)
    empty = j.screen().area(*area)
    d.type_text(message, "Drawn while the page is hidden")
    d.wait_until("the typed text on screen", lambda: differing(empty, j.screen().area(*area)) > 200, within=message)
    time.sleep(0.5)
    typed = j.screen().area(*area)

    j.step("the page comes back on screen, and the chat's field still shows the text")
    open_pane(d, "Browser")
    d.wait_until("the page on screen again", lambda: j.screen().count(PAINT) > 10000, within=pane)
    # Only the caret may differ.
    d.wait_until("the typed text still on screen", lambda: differing(typed, j.screen().area(*area)) < 80,
                 within=message)


# Two sites of their own: A's page asks for a sign-in, and its 401 page shows a
# picture of B, which asks for one too (the same realm name). Every request is
# written to the log given as the first argument: site, path, and the name and
# password it carried. They end by themselves after a few minutes.
TWO_SITES = SERVER_BASE + r'''
log = open(sys.argv[1], "a", buffering=1)
PAIR = "Basic " + base64.b64encode(b"ada:secret").decode()
def handler(site):
    class Handler(QuietHandler):
        def do_GET(self):
            auth = self.headers.get("Authorization", "")
            sent = base64.b64decode(auth[6:]).decode("utf-8", "replace") if auth.startswith("Basic ") else ""
            log.write(f"{site} {self.path} {sent}\n")
            ask = [("WWW-Authenticate", 'Basic realm="mine"'), ("Content-Type", "text/html")]
            if site == "A" and self.path == "/admin" and auth == PAIR:
                self.send(200, b"<!doctype html><title>Signed in</title><h1>Signed in</h1>",
                          [("Content-Type", "text/html")])
            elif site == "A" and self.path == "/admin":
                body = (f"<!doctype html><title>Locked</title><h1>Locked</h1>"
                        f"<img src='http://127.0.0.1:{servers[1].server_address[1]}/picture'>")
                self.send(401, body.encode(), ask)
            else:
                self.send(401, b"no", ask)
    return Handler
servers = [Server(("127.0.0.1", 0), handler("A")), Server(("127.0.0.1", 0), handler("B"))]
print(servers[0].server_address[1], servers[1].server_address[1], flush=True)
for server in servers:
    threading.Timer(300, server.shutdown).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
threading.Event().wait(310)
'''


@journey
def browser_sign_in_goes_only_to_the_site_that_asked(j):
    import subprocess
    import sys
    log = os.path.join(j.fixture.home, "two-sites.log")
    process = j.session.spawn([sys.executable, "-c", TWO_SITES, log], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ports = process.stdout.readline().split()
    if len(ports) != 2:
        j.fail("the journey's own web servers did not start", None)
    site, other = (int(port) for port in ports)

    def received(which):
        """What `which` ("A" or "B") received: (path, pair) for each request."""
        try:
            with open(log, encoding="utf-8") as f:
                return [tuple(line.rstrip("\n").split(" ", 2)[1:]) for line in f if line.startswith(which + " ")]
        except FileNotFoundError:
            return []

    page = f"http://127.0.0.1:{site}/admin"
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "fetch"
    d = j.start_app()

    j.step("the agent mentions a page that asks for a sign-in; its quick link opens it")
    pane = open_by_quick_link(j, d, f"Sign in at {page}", "admin")
    form = d.find("frame|filler|panel", "Sign in", within=pane, timeout=60)
    asked = f"http://127.0.0.1:{site} asks you to sign in.\nThe site says: \u201cmine\u201d"
    d.wait_for_text(asked, within=form, timeout=60)

    j.step("the page's picture from another site asks too; the form still names the first site")
    d.wait_until("the other site to be asked for the picture", lambda: received("B"), within=pane, timeout=60)
    d.wait_for_text(asked, within=form)

    j.step("the user signs in: the first site's page opens")
    d.type_text(d.find("text", "User name", within=form), "ada")
    password = d.find("password text", "Password", within=form)
    d.focus(password)
    for key in "secret":  # a password field does not show what it holds
        d.key(key)
    d.key("Return")
    reading(j, d, pane, "Signed in")

    j.step("the name and password went to the site the form named, and nowhere else")
    if ("/admin", "ada:secret") not in received("A"):
        j.fail(f"the site that asked did not receive the sign-in: {received('A')}", pane)
    sent_elsewhere = [request for request in received("B") if request[1:] != ("",)]
    if sent_elsewhere:
        j.fail(f"the other site received a sign-in: {sent_elsewhere}", pane)
