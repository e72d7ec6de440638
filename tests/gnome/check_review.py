#!/usr/bin/env python3
"""What extensions.gnome.org's reviewers check, on the GNOME extension's zips as users get them.

Unpacks each zip and fails on:
- anything compiled or binary, told by its content, not its name: ELF, PE (MZ), WebAssembly
  (\\0asm), any NUL byte, or what `file` calls binary; the one exception is the 43/44 zip's
  schemas/gschemas.compiled, and only if it is a GVariant database (43 reads no schema XML);
- a minified line: one longer than 160 characters, in any text file. A minifier writes lines of
  thousands; the longest line the tree writes is 143 (metadata.json's description), and no
  tracked source has one over 160. JavaScript packed into shorter lines is ESLint's to catch
  (max-statements-per-line, indent, the spacing rules);
- metadata.json without uuid, name, description, settings-schema (and its schema in schemas/) or
  version-name; without a url, or with an empty one;
- a shell-version entry that is not a plain stable major (no "46.beta"), or not one of the majors
  this zip is built for (TREVASSO_GNOME43_SHELL_VERSIONS / ..._GNOME45_... in
  host/gnome/CMakeLists.txt);
- session-modes (only an extension that runs beyond the user session has them);
- a compiled schema in the 45+ zip (the shell compiles the XML when it installs the zip), or none
  in the 43/44 zip;
- no LICENSE, or one that is not the tree's;
- JavaScript that ESLint, configured like GNOME Shell's (tests/lint/eslint.config.js), rejects:
  legacy scripts in the 43/44 zip, ES modules in the 45+ one.

Then it shows that it can fail: each fault above is put into a copy of a zip, and the check meant
for it must find something in the copy that it does not find in the zip itself.

Usage, from the top of the tree: PYTHONPATH=. python3 -B tests/gnome/check_review.py [ZIP...]
(default: dist/*.shell-extension.zip; "gnome43" in a zip's name makes it the 43/44 one)
Prints TAP and "review: P passed, F failed"; exits 1 when a check failed.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from e2e.tap import Tap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LINT = os.path.join(ROOT, "tests", "lint")
COMPILED_SCHEMA = "schemas/gschemas.compiled"
GVARIANT_MAGIC = b"GVariant"


def supported_majors(variant):
    """The shells host/gnome/CMakeLists.txt builds a variant's zip for: ["45", "46", ...]."""
    with open(os.path.join(ROOT, "host", "gnome", "CMakeLists.txt")) as cmake:
        found = re.search(rf"^set\(TREVASSO_GNOME{variant}_SHELL_VERSIONS ([0-9 ]+)\)", cmake.read(), re.M)
    return found.group(1).split() if found else []


class Extension:
    """One zip, unpacked into a folder of its own: which variant it is, its files' contents."""

    def __init__(self, zip_path, work):
        self.name = os.path.basename(zip_path)
        self.legacy = "gnome43" in self.name
        self.majors = supported_majors(43 if self.legacy else 45)
        self.folder = tempfile.mkdtemp(dir=work)
        self.files = {}
        with zipfile.ZipFile(zip_path) as archive:
            for entry in archive.namelist():
                if entry.startswith("/") or ".." in entry.split("/"):
                    raise ValueError(f"{entry} lies outside the extension's folder")
                if not entry.endswith("/"):
                    self.files[entry] = archive.read(entry)
            archive.extractall(self.folder)

    def metadata(self):
        return json.loads(self.files["metadata.json"])


# The checks: each takes an unpacked extension and returns what it finds wrong, one line each.

def binary_kind(data, path):
    """Why a file's content is compiled or binary, or None."""
    for magic, kind in ((b"\x7fELF", "an ELF program or library"), (b"MZ", "a PE (Windows) program"),
                        (b"\0asm", "a WebAssembly module")):
        if data.startswith(magic):
            return kind
    if b"\0" in data:
        return "NUL bytes"
    encoding = subprocess.run(["file", "--brief", "--mime-encoding", path], capture_output=True, text=True).stdout
    return "binary, says `file`" if data and encoding.strip() == "binary" else None


def nothing_binary(ext):
    found = []
    for name, data in sorted(ext.files.items()):
        if ext.legacy and name == COMPILED_SCHEMA and data.startswith(GVARIANT_MAGIC):
            continue
        kind = binary_kind(data, os.path.join(ext.folder, name))
        if kind:
            found.append(f"{name}: {kind}")
    return found


MINIFIED_LINE = 160


def no_minified_line(ext):
    found = []
    for name, data in sorted(ext.files.items()):
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue  # not text: the binary check's
        for number, line in enumerate(text.splitlines(), 1):
            if len(line) > MINIFIED_LINE:
                found.append(f"{name}:{number}: {len(line)} characters")
    return found


def read_metadata(ext):
    """metadata.json as a dict, or the reason there is none (a string)."""
    if "metadata.json" not in ext.files:
        return "no metadata.json"
    try:
        metadata = ext.metadata()
    except ValueError as error:
        return f"metadata.json is no JSON: {error}"
    return metadata if isinstance(metadata, dict) else "metadata.json is no object"


def metadata_complete(ext):
    metadata = read_metadata(ext)
    if isinstance(metadata, str):
        return [metadata]
    found = [f"{key}: missing or empty" for key in ("uuid", "name", "description", "settings-schema", "version-name")
             if not isinstance(metadata.get(key), str) or not metadata[key].strip()]
    schema = metadata.get("settings-schema")
    if isinstance(schema, str) and f"schemas/{schema}.gschema.xml" not in ext.files:
        found.append(f"settings-schema: no schemas/{schema}.gschema.xml")
    return found


def has_url(ext):
    metadata = read_metadata(ext)
    if isinstance(metadata, str):
        return [metadata]
    url = metadata.get("url")
    if not isinstance(url, str) or not url.strip():
        return [f"url: missing or empty ({json.dumps(url)})"]
    return [] if re.match(r"https?://\S+$", url) else [f"url: not a web address ({url})"]


def stable_supported_shells(ext):
    metadata = read_metadata(ext)
    if isinstance(metadata, str):
        return [metadata]
    versions = metadata.get("shell-version")
    if not isinstance(versions, list) or not versions:
        return [f"shell-version: missing or empty ({json.dumps(versions)})"]
    found = []
    for version in versions:
        if not isinstance(version, str) or not re.fullmatch(r"[1-9][0-9]*", version):
            found.append(f"shell-version {json.dumps(version)}: not a plain stable major")
        elif version not in ext.majors:
            found.append(f"shell-version {json.dumps(version)}: not one this zip is built for ({' '.join(ext.majors)})")
    return found


def no_session_modes(ext):
    metadata = read_metadata(ext)
    if isinstance(metadata, str):
        return [metadata]
    return [f"session-modes: {json.dumps(metadata['session-modes'])}"] if "session-modes" in metadata else []


def compiled_schema_as_its_shell_needs(ext):
    compiled = sorted(name for name, data in ext.files.items()
                      if os.path.basename(name) == "gschemas.compiled" or data.startswith(GVARIANT_MAGIC))
    if ext.legacy:
        return [] if compiled == [COMPILED_SCHEMA] else [f"compiled schemas {compiled}, not [{COMPILED_SCHEMA}]"]
    return [f"{name}: a compiled schema" for name in compiled]


def carries_licence(ext):
    if "LICENSE" not in ext.files:
        return ["no LICENSE"]
    with open(os.path.join(ROOT, "LICENSE"), "rb") as licence:
        return [] if ext.files["LICENSE"] == licence.read() else ["LICENSE is not the tree's"]


def passes_eslint(ext):
    scripts = sorted(name for name in ext.files if name.endswith((".js", ".mjs")))
    if not scripts:
        return ["no JavaScript"]
    config = os.path.join(os.path.dirname(ext.folder), f"eslint-{os.path.basename(ext.folder)}.config.js")
    with open(config, "w") as out:
        out.write(f"import {{zipConfig}} from 'file://{LINT}/eslint.config.js';\n"
                  f"export default zipConfig('{'script' if ext.legacy else 'module'}');\n")
    run = subprocess.run([os.path.join(LINT, "node_modules", ".bin", "eslint"), "--config", config,
                          "--no-warn-ignored", "--format", os.path.join(LINT, "line_formatter.js"), "--", *scripts],
                         cwd=ext.folder, capture_output=True, text=True)
    found = (run.stdout + run.stderr).splitlines()
    return found or ([f"eslint exited with {run.returncode}"] if run.returncode else [])


CHECKS = [
    ("nothing compiled or binary", nothing_binary),
    ("no minified line", no_minified_line),
    ("metadata.json: uuid, name, description, settings-schema, version-name", metadata_complete),
    ("metadata.json: a url", has_url),
    ("metadata.json: shell-version, stable majors this zip is built for", stable_supported_shells),
    ("metadata.json: no session-modes", no_session_modes),
    ("compiled schema only in the 43/44 zip", compiled_schema_as_its_shell_needs),
    ("LICENSE", carries_licence),
    ("JavaScript passes ESLint", passes_eslint),
]


# The faults the self-test puts into copies of a zip. A change edits the zip's {name: bytes}.

def set_metadata(key, value):
    """metadata.json with KEY set to VALUE, or without KEY when VALUE is None."""
    def change(files):
        metadata = json.loads(files["metadata.json"])
        metadata[key] = value
        if value is None:
            del metadata[key]
        files["metadata.json"] = json.dumps(metadata, indent=2).encode() + b"\n"
    return change


def add_file(name, data):
    def change(files):
        files[name] = data
    return change


def append_line(name, line):
    def change(files):
        files[name] = files[name] + line.encode() + b"\n"
    return change


def drop_file(name):
    def change(files):
        files.pop(name, None)
    return change


def squeezed_host(files):
    """host.js as a minifier leaves it: every line trimmed and joined into one."""
    files["extension.js"] += "".join(line.strip() for line in files["host.js"].decode().splitlines()
                                     if line.strip() and not line.strip().startswith("//")).encode() + b"\n"


def faults(ext):
    """(what, the check that must catch it, change) for each fault put into a copy of EXT's zip."""
    majors = ext.majors
    next_major, beta = str(int(majors[-1]) + 1), f"{majors[1]}.beta"   # 52 and 46.beta for 45+
    schema = (("its compiled schema removed", compiled_schema_as_its_shell_needs, drop_file(COMPILED_SCHEMA))
              if ext.legacy else
              ("a compiled schema added", compiled_schema_as_its_shell_needs,
               add_file(COMPILED_SCHEMA, GVARIANT_MAGIC + bytes(40))))
    return [
        ("an ELF program added (bin/helper)", nothing_binary, add_file("bin/helper", b"\x7fELF\x02\x01" + bytes(58))),
        ("a WebAssembly module named as text (notes.txt)", nothing_binary, add_file("notes.txt", b"\0asm\x01\0\0\0")),
        ("host.js squeezed onto a line of extension.js", no_minified_line, squeezed_host),
        ("its settings-schema removed", metadata_complete, set_metadata("settings-schema", None)),
        ("its url removed", has_url, set_metadata("url", None)),
        ("an empty url", has_url, set_metadata("url", "")),
        (f'shell-version "{next_major}" added', stable_supported_shells,
         set_metadata("shell-version", majors + [next_major])),
        (f'shell-version "{beta}" added', stable_supported_shells, set_metadata("shell-version", majors + [beta])),
        ("session-modes added", no_session_modes, set_metadata("session-modes", ["user", "unlock-dialog"])),
        schema,
        ("its LICENSE removed", carries_licence, drop_file("LICENSE")),
        ("a call of an undefined function without a semicolon in prefs.js", passes_eslint,
         append_line("prefs.js", "undefinedHelper()")),
    ]


def doctored_copy(zip_path, target, change):
    with zipfile.ZipFile(zip_path) as archive:
        files = {name: archive.read(name) for name in archive.namelist()}
    change(files)
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(files):
            archive.writestr(name, files[name])


def main(zips):
    tap = Tap("review")
    if not zips:
        tap.result(False, "extension zips to check", ["none given and none in dist/: bash scripts/release.sh"])
    with tempfile.TemporaryDirectory() as work:
        for zip_path in zips:
            name = os.path.basename(zip_path)
            try:
                ext = Extension(zip_path, work)
            except (OSError, ValueError, zipfile.BadZipFile) as error:
                tap.result(False, f"{name}: unpacks", [str(error)])
                continue
            tap.result(bool(ext.majors), f"{name}: unpacks, a {'43/44' if ext.legacy else '45+'} zip",
                       [] if ext.majors else ["host/gnome/CMakeLists.txt names no shells for it"])
            found_in_zip = {}
            for title, check in CHECKS:
                found_in_zip[check] = check(ext)
                tap.result(not found_in_zip[check], f"{name}: {title}", found_in_zip[check][:20])
            for number, (what, check, change) in enumerate(faults(ext) if len(ext.majors) > 1 else []):
                copy = os.path.join(work, f"fault-{number}-{name}")
                doctored_copy(zip_path, copy, change)
                new = [line for line in check(Extension(copy, work)) if line not in found_in_zip[check]]
                title = next(title for title, c in CHECKS if c is check)
                tap.result(bool(new), f"{name} with {what}: \"{title}\" catches it",
                           [] if new else ["nothing found beyond what the zip itself has"])
            shutil.rmtree(ext.folder)
    return tap.finish()


if __name__ == "__main__":
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "review", "eslint"], stdout=sys.stderr,
                   check=True)
    dist = os.path.join(ROOT, "dist")
    given = [os.path.abspath(path) for path in sys.argv[1:]]
    built = sorted(os.path.join(dist, name) for name in os.listdir(dist)
                   if name.endswith(".shell-extension.zip")) if os.path.isdir(dist) else []
    sys.exit(main(given or built))
