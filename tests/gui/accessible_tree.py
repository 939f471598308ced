#!/usr/bin/python3
"""Prints what a screen reader is told of a running application: the accessible tree of the
application named on the command line, one object per line as

    depth <TAB> role <TAB> name <TAB> states

(the states "showing", "visible", "enabled", "focusable" that it holds, comma-separated; a line
break in a name printed as \\n). Waits for the application to register with the accessibility bus;
exits 3 when it never does."""

import sys
import time

import pyatspi

STATES = (
    (pyatspi.STATE_SHOWING, "showing"),
    (pyatspi.STATE_VISIBLE, "visible"),
    (pyatspi.STATE_ENABLED, "enabled"),
    (pyatspi.STATE_FOCUSABLE, "focusable"),
)


def find_application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == name and application.childCount > 0:
            return application
    return None


def walk(node, depth):
    held = node.getState()
    states = ",".join(label for state, label in STATES if held.contains(state))
    name = (node.name or "").replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
    print("%d\t%s\t%s\t%s" % (depth, node.getRoleName(), name, states))
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1)


def main():
    name = sys.argv[1]
    for _ in range(150):
        application = find_application(name)
        if application is not None:
            walk(application, 0)
            return 0
        time.sleep(0.2)
    print("no application named %s on the accessibility bus" % name, file=sys.stderr)
    return 3


if __name__ == "__main__":
    sys.exit(main())
