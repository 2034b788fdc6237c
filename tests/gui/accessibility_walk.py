"""The window through AT-SPI, as a screen reader meets it.

Starts the simulated cable and device and the window on it, walks the
window's accessible tree, checks each control's name and role, changes a
setting through the accessibility interface (a write and its read-back on
the simulator's log), and opens a box whose text must be in the tree.

  accessibility_walk.py KOLVA_PROG KOLVA_SIM

Run inside a session with an accessibility bus (accessibility.sh).
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

# A bound on each wait, so that a hang fails instead of blocking CI; the
# waits themselves end as soon as what they wait for is there.
WAIT_BOUND_S = 120
POLL_S = 0.1

KEY_DOWN = 0xFF54  # X keysyms
KEY_RETURN = 0xFF0D

failures = []


def check(ok, what):
    print(("PASS " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


# The window under test; a wait ends at once if it has gone.
window = None


def wait_for(what, found):
    end = time.monotonic() + WAIT_BOUND_S
    while True:
        if window is not None and window.poll() is not None:
            raise SystemExit(f"FAIL {what}: the window ended with {window.returncode}")
        try:
            result = found()
        except Exception:  # the tree changes while it is walked: ask again
            result = None
        if result:
            return result
        if time.monotonic() > end:
            raise SystemExit(f"FAIL {what}: not seen within {WAIT_BOUND_S} s")
        time.sleep(POLL_S)


def walk(node, depth=0):
    """Every accessible below node, node first."""
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def with_role(app, role):
    return [a for a in walk(app) if a.getRole() == role]


def named(app, name, role=None):
    for a in walk(app):
        if a.name == name and (role is None or a.getRole() == role):
            return a
    return None


def showing(a):
    return a.getState().contains(pyatspi.STATE_SHOWING)


def labelled_by(a):
    names = []
    for relation in a.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def do_action(a, name):
    action = a.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    raise SystemExit(f"FAIL {a.name!r} has no action {name!r}")


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def sim_frames(log):
    """The simulator's log, one (cmd, id) a frame."""
    frames = []
    with open(log, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                frame = json.loads(line)
                frames.append((frame.get("cmd"), frame.get("id")))
    return frames


def main():
    global window
    prog, sim = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="kolva-a11y-")
    log = os.path.join(work, "sim.log")
    open(log, "w").close()
    simulator = subprocess.Popen(
        [sim, "--log", log, "--param", "2=1"], stdout=subprocess.PIPE, text=True
    )
    try:
        port = simulator.stdout.readline().strip()
        if not port:
            raise SystemExit("FAIL the simulator did not start")
        with open(os.path.join(work, "KVAT.ini"), "w", newline="") as ini:
            ini.write(f"[KVAT]\r\nPort={port}\r\n")
        # The window's state folder is the test's own: a journal of an upload
        # cut short elsewhere would greet it with a box.
        env = dict(
            os.environ,
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            QT_QPA_PLATFORM="xcb",
            XDG_STATE_HOME=os.path.join(work, "state"),
        )
        env.pop("AT_SPI_BUS_ADDRESS", None)  # found through the session (see notes)
        window = subprocess.Popen([prog], cwd=work, env=env)
        run(window.pid, log)
    finally:
        for process in (window, simulator):
            if process is not None:
                process.terminate()
                process.wait()
    if failures:
        print(f"accessibility: {len(failures)} failed", flush=True)
        sys.exit(1)
    print("accessibility: all passed", flush=True)


def run(pid, log):
    app = wait_for("the window on the accessibility bus", lambda: application(pid))
    wait_for(
        "the device identified (the status line)",
        lambda: any(a.name.startswith("Подключен: ") for a in with_role(app, pyatspi.ROLE_LABEL)),
    )

    # The lists are labelled by their captions; the voltage beside the
    # cutoff is described by the cutoff's caption (a caption labels one).
    combos = with_role(app, pyatspi.ROLE_COMBO_BOX)
    captions = sorted(name for c in combos for name in labelled_by(c))
    check(
        captions == sorted(["Отсечка", "Тормоз", "Тайминг", "Вращение"]),
        f"each settings list is labelled by its caption: {captions}",
    )
    described = [c.description for c in combos if not labelled_by(c)]
    check(described == ["Отсечка"], f"the voltage is described by its line's caption: {described}")

    lamp = wait_for(
        "the green lamp", lambda: named(app, "Индикатор связи: устройство подключено")
    )
    check(showing(lamp), "the lamp is read as the connection state")
    for other in ("Индикатор связи: кабеля нет", "Индикатор связи: кабель есть, устройства нет"):
        a = named(app, other)
        check(a is None or not showing(a), f"the lamp not shown is not read: {other}")
    bar = named(app, "Ход обновления прошивки", pyatspi.ROLE_PROGRESS_BAR)
    check(bar is not None, "the progress bar is named and has its role")
    if bar is not None:
        check(bar.queryValue() is not None, "the progress bar reports its value")

    bars = with_role(app, pyatspi.ROLE_MENU_BAR)
    menus = [bars[0].getChildAtIndex(i).name for i in range(bars[0].childCount)] if bars else []
    check(menus == ["Файл", "Режим", "Помощь"], f"the menu bar and its menus: {menus}")

    # A setting changed through the accessibility interface: the brake
    # list opened by its action, one step down, confirmed.
    brake = next((c for c in combos if "Тормоз" in labelled_by(c)), None)
    check(brake is not None, "the brake list is found by its caption")
    if brake is not None:
        before = len(sim_frames(log))
        do_action(brake, "ShowMenu")
        wait_for("the brake list open", lambda: any(showing(m) for m in walk(brake) if m != brake))
        key(KEY_DOWN)
        key(KEY_RETURN)
        frames = wait_for(
            "a write of the brake and its read-back",
            lambda: (
                lambda new: new if ("W", 2) in new and ("R", 2) in new[new.index(("W", 2)) :] else None
            )(sim_frames(log)[before:]),
        )
        check(("W", 2) in frames, f"the pick wrote the brake and read it back: {frames}")

    # A box: its text is in the tree as the box opens.
    doctor = named(app, "Проверка подключения…")
    check(doctor is not None, "the connection report's menu item is named")
    if doctor is not None:
        do_action(doctor, "Press" if "Press" in actions(doctor) else actions(doctor)[0])
        box = wait_for(
            "the report's box",
            lambda: next(
                (a for a in walk(app) if a.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)),
                None,
            ),
        )
        texts = [a.name for a in walk(box)]
        check(
            any("отвечают" in t for t in texts),
            f"the box's text is read with it ({box.getRoleName()}): {texts}",
        )
        key(KEY_RETURN)


def actions(a):
    action = a.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


if __name__ == "__main__":
    main()
