"""Usage figures without a pointer: the day's per-model figures read from the charts' tables agree with the model
table, whose headers sort it from the keyboard and by their action, the Profile mode picker answers its accessible
action, the heatmap is walked with the arrow keys, and the day picker's calendar is read in the window."""
import os
import re
import subprocess

from driver import Atspi, children, name_of, refresh, role_name
from fixture import CLAUDE_MODEL
from journeys import get_past_onboarding, journey, open_page

# The fixture's Claude transcript: 1,200 input, 340 output and 800 cache-read tokens today.
CLAUDE_ROW = f"Claude {CLAUDE_MODEL}"
CLAUDE_MIX = ["1.2K", "340", "800", "0", "0"]
CLAUDE_TOTAL = "2.3K"
ARROWS = {"Left": 0xFF51, "Up": 0xFF52, "Right": 0xFF53, "Down": 0xFF54}
CALENDAR_DAY = re.compile(r"^(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), ")
MODEL_ROW = re.compile(r"^(Claude|Cursor|Zevev) (.+), ([0-9.]+[KMB]?) tokens(, |$)")


def arrow(name):
    Atspi.generate_keyboard_event(ARROWS[name], None, Atspi.KeySynthType.SYM)


def table_rows(table):
    """The column headers, then each row's cell names, through the table interface."""
    refresh(table)
    grid = table.queryTable()
    rows = [[grid.getColumnDescription(c) for c in range(grid.nColumns)]]
    for r in range(grid.nRows):
        rows.append([grid.getAccessibleAt(r, c).name for c in range(grid.nColumns)])
    return rows


def model_table_figures(table):
    """(platform and model) -> compact total, from the accessible names of the model table's rows."""
    refresh(table)
    grid = table.queryTable()
    figures = {}
    for r in range(grid.nRows):
        match = MODEL_ROW.match(grid.getAccessibleAt(r, 0).name)
        if match:
            figures[f"{match.group(1)} {match.group(2)}"] = match.group(3)
    return figures


def token_count(text):
    """The number behind a compact figure such as "1.2K"; None for a cell without one."""
    match = re.match(r"^([0-9.]+)([KMB]?)$", text)
    if not match:
        return None
    return float(match.group(1)) * {"": 1, "K": 1e3, "M": 1e6, "B": 1e9}[match.group(2)]


def sorted_by(table, title):
    """Whether the table's rows run from the smallest figure of the column `title` up, and its header says so."""
    refresh(table)
    grid = table.queryTable()
    column = next(c for c in range(grid.nColumns) if grid.getColumnHeader(c).name == title)
    values = [token_count(grid.getAccessibleAt(r, column).name) for r in range(grid.nRows)]
    values = [v for v in values if v is not None]
    return (len(values) > 1 and values == sorted(values)
            and grid.getColumnHeader(column).description == "Sorted ascending")


def tooltips(d):
    """The texts of the tooltips shown: windows of their own, children of the application."""
    app = d.application()
    refresh(app)
    return [name_of(c) for c in children(app) if role_name(c) == "tool tip"]


def foreign_processes(j):
    """Processes of the same user that come and go beside the app: a dev server elsewhere and idle programs."""
    folder = os.path.join(j.fixture.root, "work", "foreign-usage")
    os.makedirs(folder, exist_ok=True)
    j.fixture._dev_server(j.session, folder)
    sleepers = [j.session.spawn(["sleep", "600"], stdin=subprocess.DEVNULL) for _ in range(3)]
    return j.fixture.servers[folder][0], sleepers


@journey
def usage_accessible(j):
    server, sleepers = foreign_processes(j)
    d = j.start_app()
    get_past_onboarding(j, d)

    j.step("the Usage page's model table names today's models with their totals")
    open_page(d, "Usage")
    models = d.find("table", "Model usage table")
    d.wait_until("the model table to list the Claude model",
                 lambda: model_table_figures(models).get(CLAUDE_ROW) == CLAUDE_TOTAL, within=models)
    figures = model_table_figures(models)

    j.step("each cell of the model table reads its own value: the Input cell its input tokens")
    grid = models.queryTable()
    input_column = next(c for c in range(grid.nColumns) if grid.getColumnHeader(c).name == "Input")
    claude_row = next(r for r in range(grid.nRows)
                      if MODEL_ROW.match(grid.getAccessibleAt(r, 0).name)
                      and grid.getAccessibleAt(r, 0).name.startswith(CLAUDE_ROW + ","))
    if grid.getAccessibleAt(claude_row, input_column).name != CLAUDE_MIX[0]:
        j.fail(f"the Input cell of {CLAUDE_ROW} reads {grid.getAccessibleAt(claude_row, input_column).name!r},"
               f" the log holds {CLAUDE_MIX[0]}", models)

    j.step("the model table's headers sort it from the keyboard, and by their Press action")
    d.click(d.find("label", "Last 14 days"))  # gives the window the keyboard
    d.focus(grid.getColumnHeader(input_column))
    d.key("space")
    d.wait_until("the rows to run from the smallest input up", lambda: sorted_by(models, "Input"), within=models)
    arrow("Right")
    d.key("Return")
    d.wait_until("the rows to run from the smallest output up", lambda: sorted_by(models, "Output"), within=models)
    total_column = next(c for c in range(grid.nColumns) if grid.getColumnHeader(c).name == "Total")
    d.press(grid.getColumnHeader(total_column), "press")
    d.wait_until("the rows to run from the smallest total up", lambda: sorted_by(models, "Total"), within=models)

    j.step("the model share chart reads as a table with the same figures")
    share = d.find("table", "Model share")
    d.wait_until("the model share table to hold every model of the model table",
                 lambda: {row[0]: row[1] for row in table_rows(share)[1:]} == figures, within=share)
    if table_rows(share)[0] != ["Model", "Tokens"]:
        j.fail(f"the model share table's columns are {table_rows(share)[0]}", share)

    j.step("the token mix splits each of those models into its buckets")
    sleepers.pop().terminate()
    mix = table_rows(d.find("table", "Token mix by model"))
    if mix[0] != ["Model", "Input", "Output", "Cache read", "Cache write", "Reasoning"]:
        j.fail(f"the token mix table's columns are {mix[0]}", None)
    if sorted(row[0] for row in mix[1:]) != sorted(figures):
        j.fail(f"the token mix rows {[row[0] for row in mix[1:]]} are not the model table's {sorted(figures)}", None)
    claude = next(row for row in mix[1:] if row[0] == CLAUDE_ROW)
    if claude[1:] != CLAUDE_MIX:
        j.fail(f"the token mix reads {claude[1:]} for {CLAUDE_ROW}, the log holds {CLAUDE_MIX}", None)
    platforms = {row[0]: row[1] for row in table_rows(d.find("table", "Tokens by platform"))[1:]}
    if platforms.get("Claude") != CLAUDE_TOTAL:
        j.fail(f"the platform chart reads {platforms} for Claude, the model table {CLAUDE_TOTAL}", None)

    j.step("the Profile mode picker switches through its accessible action")
    server.terminate()
    server.wait(10)
    open_page(d, "Profile")
    heatmap = d.find("table", "Token usage activity chart")
    weekly = d.find("radio button", "Weekly")
    d.press(weekly, "press")
    d.wait_until("Weekly to be the one mode chosen",
                 lambda: d.is_checked(weekly) and not d.is_checked(d.find("radio button", "Daily")))
    d.wait_until("the heatmap to read week by week",
                 lambda: table_rows(heatmap)[0][0] == "Week" and len(table_rows(heatmap)) == 53, within=heatmap)
    daily = d.find("radio button", "Daily")
    d.press(daily, "toggle")
    d.wait_until("Daily to be the one mode chosen", lambda: d.is_checked(daily) and not d.is_checked(weekly))
    d.wait_until("the heatmap to read day by day", lambda: table_rows(heatmap)[0] == ["Day", "Tokens"],
                 within=heatmap)

    j.step("the arrow keys walk the heatmap; the square with the keyboard shows its tooltip")
    today = len(table_rows(heatmap)) - 2  # the last day of the table
    # A click into the window gives it the keyboard; it arrives from the mode picker with Tab.
    d.click(d.find("label", "Combined billable tokens"))
    d.focus(d.find("radio button", "Cumulative"))
    d.key("Tab")
    d.wait_until("the heatmap to take the keyboard", lambda: d.has_focus(heatmap), within=heatmap)

    def keyboard_on(index):
        def shown():
            rows = table_rows(heatmap)[1:]
            if index >= len(rows):
                return False
            label, tokens = rows[index]
            cell = heatmap.queryTable().getAccessibleAt(index, 0)
            return d.has_focus(cell) and f"{tokens} tokens on {label}" in tooltips(d)
        d.wait_until(f"the keyboard and the tooltip on day {index} of the heatmap", shown, within=heatmap)

    keyboard_on(today)
    arrow("Left")
    keyboard_on(today - 7)
    arrow("Left")
    keyboard_on(today - 14)
    # Sundays are the top row: from one the next day is below.
    up = (today - 14) % 7 != 0
    arrow("Up" if up else "Down")
    day = today - 15 if up else today - 13
    keyboard_on(day)
    # The keys stop at the last week, and at today within it: the days after it hold nothing to read.
    for _ in range(3):
        arrow("Right")
    keyboard_on(min(today, 7 * (today // 7) + day % 7))

    j.step("the day picker's calendar opens inside the window: its days are read there and Escape closes it")
    open_page(d, "Usage")
    d.click(d.find("label", "Last 14 days"))  # gives the window the keyboard
    d.press(d.find("push button", re.compile(r"^Pick a day, ")))
    d.find("push button", "Previous month")
    days = d.find_all("push button", CALENDAR_DAY)
    if len(days) < 28:
        j.fail(f"the calendar shows {len(days)} days", d.application())
    d.wait_until("the keyboard on a day of the calendar", lambda: any(d.has_focus(b) for b in days))
    d.key("Escape")
    d.gone("push button", "Previous month")
    for sleeper in sleepers:
        sleeper.terminate()
