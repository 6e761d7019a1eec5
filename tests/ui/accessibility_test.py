#!/usr/bin/python3
"""The window program as a screen reader sees it, over AT-SPI.

Starts quillmere (the path given as the first argument) with a missing input file, reads its
accessible tree and checks the roles and names of both windows, the "Output Format:" group and
the status line's role and announcements. Run it on an X server inside a session bus of its
own:

    dbus-run-session -- tests/ui/accessibility_test.py build/ui/quillmere

The user's clicks are made with the X server's test extension through the AT-SPI registry, so
a modal box never blocks the test's own calls.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

RESTING = "Enter file names and click [Transform]"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(find, what, timeout=30.0):
    """Pumps events until find() gives something, or fails the test."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        found = find()
        if found:
            return found
        time.sleep(0.05)
    print("FAIL: timed out waiting for " + what, flush=True)
    sys.exit(1)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def states(node):
    return node.getState()


def showing(node):
    return states(node).contains(pyatspi.STATE_SHOWING)


def named(node, role, name):
    return next((d for d in descendants(node) if d.getRoleName() == role and d.name == name),
                None)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    return next((app for app in desktop if app is not None and app.name == "quillmere"), None)


def is_window(node, role, name):
    # A box that closed a moment ago may still be listed, but no longer answers.
    try:
        return node is not None and node.getRoleName() == role and node.name == name and \
            showing(node)
    except GLib.GError:
        return False


def window(role, name):
    app = application()
    if app is None:
        return None
    return next((w for w in app if is_window(w, role, name)), None)


def click(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = extents.x + extents.width // 2
    y = extents.y + extents.height // 2
    pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_B1C)


def do_action(node, name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(name in names, "%s has no action %s, only %r" % (node.name, name, names))
    if name in names:
        action.doAction(names.index(name))


def big_index(entries):
    lines = ["*****", "** Directory: ftp/pub/pc/win95/sounds", "*****"]
    for i in range(entries):
        lines.append("BEEP%06d.ZIP       01/02/96    12345  x" % i)
        lines.append("     Plays a short beep when mail arrives")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def slow_reader(fifo, received):
    """Reads the FIFO a little at a time, so that a conversion into it takes seconds."""
    with open(fifo, "rb") as reader:
        while True:
            chunk = reader.read(16384)
            if not chunk:
                return
            received.append(chunk)
            time.sleep(0.05)


def every_showing_item_named(top, what):
    # Decoration is hidden; everything else a screen reader reaches has a name to read.
    for node in descendants(top):
        if showing(node) and node.getRoleName() not in ("scroll bar", "filler"):
            check(node.name != "", "%s: an unnamed %s" % (what, node.getRoleName()))


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp()
    missing = os.path.join(folder, "missing-index")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    announced = []

    def on_name(event):
        # The status line only: the boxes' labels say what they say once they show.
        source = event.source
        if source is None or source.getRoleName() != "status bar":
            return
        parent = source.parent
        if parent is not None and parent.name == "Quillmere v 1.5":
            announced.append(source.name)

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    process = subprocess.Popen([program, missing, os.path.join(folder, "new.txt")], env=env)
    try:
        # The main window: a frame with the design's title.
        main_window = wait_for(lambda: window("frame", "Quillmere v 1.5"), "the main window")
        every_showing_item_named(main_window, "main window")
        # The one filler is the outline, which frames two labels and means nothing itself.
        check(all(not showing(n) for n in descendants(main_window)
                  if n.getRoleName() == "filler"), "the outline is shown")

        # The option buttons are members of the group, which gives its name to them.
        group = named(main_window, "panel", "Output Format:")
        check(group is not None, "no group named 'Output Format:'")
        if group is not None:
            members = [(c.getRoleName(), c.name) for c in group]
            check(members == [("radio button", "Fixed Width"),
                              ("radio button", "Comma Delimited")],
                  "the group holds %r" % members)
        # The status line is a status bar, which a screen reader reads as news of the work.
        status = named(main_window, "status bar", RESTING)
        check(status is not None, "no status bar reading the resting caption")

        # A conversion that fails: the status line announces "Starting...", the failure box
        # gives its reason, and the status line announces the resting caption again.
        announced.clear()
        click(named(main_window, "push button", "Transform"))
        box = wait_for(lambda: window("alert", "Quillmere Error!"), "the failure box")
        reason = missing + ": No such file or directory"
        check(named(box, "label", "Input file not found!") is not None, "the box's text")
        check(named(box, "label", reason) is not None, "the box does not say " + reason)
        click(named(box, "push button", "OK"))
        result = wait_for(lambda: window("alert", "Quillmere"), "the result box")
        click(named(result, "push button", "OK"))
        wait_for(lambda: announced and announced[-1] == RESTING, "the resting caption")
        check(announced == ["Starting...", RESTING],
              "the status line announced %r" % announced)

        # During a run a screen reader changes nothing: it toggles "Comma Delimited", sets the
        # Input box's text and presses ">>", and afterwards the window and the output are as the
        # run began (mouse and keyboard are refused by other means).
        index = os.path.join(folder, "INDEX")
        with open(index, "wb") as f:
            f.write(big_index(20000))
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=slow_reader, args=(fifo, received))
        reader.start()
        input_box = named(main_window, "text", "Input File:")
        output_box = named(main_window, "text", "Output File:")
        input_box.queryEditableText().setTextContents(index)
        output_box.queryEditableText().setTextContents(fifo)
        wait_for(lambda: input_box.queryText().getText(0, -1) == index, "the input name")
        fixed = named(group, "radio button", "Fixed Width")
        comma = named(group, "radio button", "Comma Delimited")
        announced.clear()
        click(named(main_window, "push button", "Transform"))
        wait_for(lambda: any(a.startswith("Converting directory") for a in announced)
                 or received, "the conversion to begin")
        check(states(main_window).contains(pyatspi.STATE_BUSY), "the window is not busy")
        do_action(comma, "Toggle")
        do_action(comma, "Press")
        input_box.queryEditableText().setTextContents(os.path.join(folder, "elsewhere"))
        do_action(named(main_window, "push button", "Choose the input file"), "Press")
        result = wait_for(lambda: window("alert", "Quillmere"), "the result box", timeout=60)
        check(named(result, "label", "Transformation successfully completed.") is not None,
              "the run did not succeed")
        click(named(result, "push button", "OK"))
        reader.join(timeout=30)
        check(window("dialog", "Select an existing index file") is None,
              "the file dialog opened")
        check(states(fixed).contains(pyatspi.STATE_CHECKED), "Fixed Width is not checked")
        check(not states(comma).contains(pyatspi.STATE_CHECKED), "Comma Delimited is checked")
        check(input_box.queryText().getText(0, -1) == index,
              "the Input box holds %r" % input_box.queryText().getText(0, -1))
        output = b"".join(received)
        check(output.startswith(b"win95/sounds                BEEP000000.ZIP"),
              "the output is not Fixed Width: %r" % output[:60])
        # Announced at a human pace: the captions of the run no more than twice a second.
        captions = [a for a in announced if a.startswith("Converting")]
        check(len(captions) <= 2 * 10 + 2, "%d captions announced" % len(captions))

        # The information window: a dialog with its title; its picture is named.
        click(named(main_window, "push button", "Informations"))
        info = wait_for(lambda: window("dialog", "Informations"), "the information window")
        every_showing_item_named(info, "information window")
        check(any(d.getRoleName() == "image" and d.name for d in descendants(info)),
              "no named picture in the information window")
    finally:
        process.terminate()
        process.wait(timeout=10)

    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("accessibility: every check passed")


if __name__ == "__main__":
    main()
