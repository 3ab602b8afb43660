# Prints the accessible tree of the running mossgate-widget as a screen
# reader sees it over AT-SPI, one node a line: role|name|description|actions.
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
    lines.append("%s%s|%s|%s|%s" % ("  " * depth, role_name(node), node.name or "",
                                     (node.description or "").replace("\n", " / "), ",".join(actions)))
    for child in node:
        walk(child, depth + 1, lines)


for attempt in range(120):
    applications = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "mossgate-widget"]
    if applications:
        lines = []
        walk(applications[0], 0, lines)
        print("\n".join(lines))
        sys.exit(0)
    time.sleep(0.5)
print("mossgate-widget never appeared on the accessibility bus", file=sys.stderr)
sys.exit(1)
