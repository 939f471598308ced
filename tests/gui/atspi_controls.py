#!/usr/bin/python3
"""Prints what a screen reader learns of a program's window through AT-SPI, one JSON object a line.

Usage: atspi_controls.py PROGRAM_NAME

Waits for the application named PROGRAM_NAME on the accessibility bus, then, for the page shown first
and for each page of its page tabs in turn (pressed as a screen reader presses them), prints every
object the window reports as showing: {"page": ..., "role": ..., "name": ..., "states": [...],
"actions": [...], "in": [names of its ancestors, "(not showing) ..." for one that is not on the screen]}.
The rows of lists and tables are not walked: they are the list's content, not controls. Exits 2 when
the application never appears.
"""

import json
import sys
import time

import pyatspi

ITEM_PARENTS = {"list", "table", "tree table", "tree", "combo box"}


def find_application(name, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None


def wait_for_window(app, timeout=30.0):
    """Whether the application's window came on the screen, all its controls made."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = app.getChildAtIndex(0) if app.childCount > 0 else None
        if window is not None and "showing" in states_of(window) and window.childCount > 0:
            return True
        time.sleep(0.1)
    return False


def states_of(accessible):
    states = accessible.getState()
    return [pyatspi.stateToString(s) for s in states.getStates()]


def actions_of(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def walk(accessible, page, ancestors, out, into_hidden):
    try:
        role = accessible.getRoleName()
        name = accessible.name
        states = states_of(accessible)
    except Exception:  # an object that went away meanwhile
        return
    showing = "showing" in states
    if showing:
        out.append({"page": page, "role": role, "name": name, "states": states,
                    "actions": actions_of(accessible), "in": ancestors})
    if role in ITEM_PARENTS or (not showing and not into_hidden):
        return
    # Below an object that is not on the screen nothing is; the walk goes on to find what says otherwise,
    # and the ancestors say which of them is not showing.
    inner = ancestors + [(name or role) if showing else "(not showing) " + (name or role)]
    for index in range(accessible.childCount):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            walk(child, page, inner, out, into_hidden)


def page_tabs(app):
    """The page tab list and its tabs; none when the window has no pages."""

    def look(accessible):
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is None:
                continue
            if child.getRoleName() == "page tab list":
                return child
            found = look(child)
            if found is not None:
                return found
        return None

    tab_list = look(app)
    if tab_list is None:
        return None, []
    tabs = [tab_list.getChildAtIndex(i) for i in range(tab_list.childCount)]
    return tab_list, [tab for tab in tabs if tab is not None and tab.getRoleName() == "page tab"]


def dump(app, page, into_hidden):
    out = []
    walk(app, page, [], out, into_hidden)
    for row in out:
        print(json.dumps(row), flush=True)


def main():
    app = find_application(sys.argv[1])
    if app is None:
        print(f"no application {sys.argv[1]} on the accessibility bus", file=sys.stderr)
        return 2
    if not wait_for_window(app):
        print(f"the window of {sys.argv[1]} never showed", file=sys.stderr)
        return 2
    tab_list, tabs = page_tabs(app)
    if not tabs:
        dump(app, "", True)
        return 0
    # The parts that are not on the screen are looked into once, on the first page: what is hidden
    # there (the other pages among it) must not say it shows.
    for number, tab in enumerate(tabs):
        name = tab.name
        action = tab.queryAction()
        for index in range(action.nActions):
            if action.getName(index).lower() == "press":
                action.doAction(index)
                break
        # The list of tabs is named for the page it shows.
        deadline = time.monotonic() + 10
        while tab_list.name != name and time.monotonic() < deadline:
            time.sleep(0.05)
        dump(app, name, number == 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
