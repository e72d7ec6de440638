"""Wine for the Windows host: a fresh 64-bit Wine prefix on the shared Xorg desktop
(e2e/xorg.py), ending it, and the monitors a Wine process sees. The Windows adapter
(e2e/windows/adapter.py) imports it; e2e/windows/wine.sh (for the benchmarks' bash scripts)
calls its command line, with the machine's own Wine.

Every function takes INSIDE, the words that run a command where the Wine to use is: () for
the machine's own, `scripts/root.sh run ROOT --bind ... --` for one in a Debian root.

    python3 -B -m e2e.windows.wine wine-prefix DIR          makes the prefix; prints its exports for bash
    python3 -B -m e2e.windows.wine monitor-list MONITOR...  "L,T,R,B[*] ..." sorted, primary starred
    python3 -B -m e2e.windows.wine check-wine-monitors HELPER MONITOR...
"""

import os
import subprocess
import sys

from e2e.common import Fault, command_line, table_layout


def monitor_list(monitors):
    """'L,T,R,B[*] ...' sorted, the primary starred: the form of the helper's 'monitors'."""
    return " ".join(sorted(f"{m.left},{m.top},{m.right},{m.bottom}{'*' if m.primary else ''}"
                           for m in monitors))


def sorted_monitors(answer):
    """The helper's 'ok L,T,R,B ...' answer in the order of monitor_list."""
    words = answer.split()
    return " ".join(sorted(words[1:] if words[:1] == ["ok"] else words))


# Quiet Wine, no Mono or Gecko installer dialog, no menu entries in the home directory.
def wine_env(prefix):
    return {"WINEPREFIX": prefix, "WINEDEBUG": "-all", "WINEARCH": "win64",
            "WINEDLLOVERRIDES": "mscoree=;mshtml=;winemenubuilder.exe=d"}


def reg_add(env, entries, log, inside=()):
    """Adds ENTRIES to the registry of ENV's prefix: (key, value, data) strings, or (key, value,
    data, type) for another type than REG_SZ (REG_DWORD: data in decimal)."""
    full = dict(os.environ, **env)
    for key, value, data, *kind in entries:
        subprocess.run([*inside, "wine", "reg", "add", key, "/v", value, "/t", kind[0] if kind else "REG_SZ",
                        "/d", str(data), "/f"], env=full, stdout=log, stderr=log, check=True)


def wine_prefix(prefix, registry=(), inside=()):
    """A fresh 64-bit Wine prefix (32-bit programs cannot run on these machines), with
    REGISTRY entries added (see reg_add). Returns its environment variables."""
    env = wine_env(prefix)
    full = dict(os.environ, **env)
    subprocess.run(["rm", "-rf", prefix], check=True)
    os.makedirs(prefix)
    with open(prefix + ".wineboot.log", "w") as log:
        if subprocess.run([*inside, "wine", "wineboot", "-i"], env=full, stdout=log, stderr=log).returncode:
            raise Fault(f"wineboot failed; see {prefix}.wineboot.log")
        # There is no window manager here: a managed window that is hidden makes Wine wait
        # two seconds for the manager's answer, and the program's loop stands still meanwhile.
        reg_add(env, [("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N"), *registry], log, inside)
        subprocess.run([*inside, "wineserver", "-w"], env=full, check=True)
    return env


def wine_stop(env, inside=()):
    """Ends every Wine process of this prefix and its wineserver, and waits for that."""
    if env and env.get("WINEPREFIX"):
        full = dict(os.environ, **env)
        subprocess.run([*inside, "wineserver", "-k"], env=full, stderr=subprocess.DEVNULL)
        subprocess.run([*inside, "wineserver", "-w"], env=full, stderr=subprocess.DEVNULL)


def winpath(path):
    """A Linux path as Wine sees it on drive Z:."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def wine_ask(helper, commands, env=None, inside=()):
    """The answers of a new Wine process to the helper's COMMANDS (those it takes on its command
    line: monitors, monitors-unaware, monitor-dpis), one line each ("ok ..." or "fail ...")."""
    out = subprocess.run([*inside, "wine", helper, *commands], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return out.replace("\r", "").splitlines()


def wine_monitors(helper, env=None, inside=()):
    """The monitors a new Wine process sees, in the order of monitor_list."""
    return sorted_monitors(" ".join(wine_ask(helper, ["monitors"], env, inside)))


def check_wine_monitors(helper, monitors, env=None, inside=()):
    """Whether a new Wine process sees MONITORS: (True or False, what it saw). Callers end the
    wineserver after the outputs change, so the one that answers has probed them anew."""
    seen = wine_monitors(helper, env, inside)
    return seen == monitor_list(monitors), seen


def main(argv):
    command, args = argv[0], argv[1:]
    if command == "monitor-list":
        print(monitor_list(table_layout(" ".join(args))))
    elif command == "wine-prefix":
        env = wine_prefix(args[0])
        print("export " + " ".join(f"{k}='{v}'" for k, v in env.items()))
    elif command == "check-wine-monitors":
        ok, seen = check_wine_monitors(args[0], table_layout(" ".join(args[1:])))
        print(seen)
        return 0 if ok else 1
    else:
        print(f"e2e.windows.wine: unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    command_line("e2e.windows.wine", main)
