# Prints the accessible tree of a running application (named by the first
# argument: mossgate-widget, mossgate) as a screen reader sees it over
# AT-SPI, one node a line: role|name|description|actions|states.
import sys
import time

import pyatspi


def role_name(node):
    # The same role, named "button" from AT-SPI 2.56 (Debian 13) on.
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        return "push button"
    return node.getRoleName()


def walk(node, depth, lines):
    actions = []
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    states = node.getState()
    shown = [label for state, label in ((pyatspi.STATE_FOCUSABLE, "focusable"), (pyatspi.STATE_VISIBLE, "visible"),
                                        (pyatspi.STATE_SHOWING, "showing"))
             if states.contains(state)]
    lines.append("%s%s|%s|%s|%s|%s" % ("  " * depth, role_name(node), node.name or "",
                                        (node.description or "").replace("\n", " / "), ",".join(actions),
                                        ",".join(shown)))
    for child in node:
        walk(child, depth + 1, lines)


name = sys.argv[1]
for attempt in range(120):
    applications = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == name]
    if applications:
        lines = []
        walk(applications[0], 0, lines)
        print("\n".join(lines))
        sys.exit(0)
    time.sleep(0.5)
print("%s never appeared on the accessibility bus" % name, file=sys.stderr)
sys.exit(1)
