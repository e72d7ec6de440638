"""The end-to-end harness: the real programs on virtual multi-monitor desktops (see
e2e/README.md). Run it from the top of the tree as `python3 -B -m e2e` (e2e/__main__.py), or
through e2e/e2e.sh, which builds what it needs first."""
