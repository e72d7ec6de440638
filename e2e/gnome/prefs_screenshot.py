#!/usr/bin/env python3
"""Takes a picture of the extension's settings page as a user opens it (`gnome-extensions prefs`)
in a headless gnome-shell (e2e/gnome/shell.py) of one variant: the page's window, with its
frame, as the shell's own screenshot makes it (a PNG). For docs/gnome.md.

Usage: python3 -B -m e2e.gnome.prefs_screenshot VARIANT OUT.png
       (dist/ holds the zips: scripts/release.sh --work-tree gnome; a root variant's root prepared)
"""

import os
import shutil
import sys
import tempfile

from e2e.common import Fault
from e2e.gnome import adapter, shell


def main(variant, out):
    if why := shell.missing(shell.VERSIONS[variant]):
        print(f"prefs_screenshot: {variant}: {why}", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="gnome-prefs.", dir=os.path.join(shell.ROOT, "build"))
    sh = shell.Shell(work, shell.VERSIONS[variant])
    try:
        sh.start([(1280, 800)])
        sh.leave_overview()
        sh.open_prefs(adapter.PAGE_WIDGETS.values())
        # The shell writes the file: into the work folder, which a root variant's shell can write.
        picture = os.path.join(work, "prefs.png")
        sh.screenshot_prefs(picture)
        shutil.copyfile(picture, out)
        print(f"{sh.version_text}: the settings page of dist/{sh.version.zip_name} in {out}")
        return 0
    except Fault as e:
        print(f"prefs_screenshot: {variant}: {e.args[0]}", file=sys.stderr)
        return 1
    finally:
        sh.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
