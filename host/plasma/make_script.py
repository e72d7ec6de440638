#!/usr/bin/env python3
"""Writes the KWin script's main.js: the GNOME extension's rules (host/gnome/js/rules.js) as
they stand, but for LagToDays and its helpers, which use BigInt (Qt's JavaScript engine has
none) and are replaced by js/lag.js; then the host, js/host.js. KWin evaluates one file, as a
plain script, so the parts are joined. tests/plasma/check_rules.sh proves the rules part equal
to logic/ as the GNOME copy is proved.

The joined text goes into main.js as the body of a Function constructor, called at once. KWin
runs main.js through QJSEngine::evaluate, and Qt's engine compiles evaluated code without its
property caches (every property read is a search of the object's table, every name from outside
the functions a walk of the scopes); code made by the Function constructor is compiled with
them. The tick reads a few dozen properties a move.

Usage: make_script.py RULES_JS LAG_JS HOST_JS RULES_OUT MAIN_OUT
RULES_OUT gets the rules part alone (what the proof loads), MAIN_OUT the whole script."""

import json
import sys

START = '    // A lag in milliseconds as a fraction of a day.'
END = '    function BitLength(n) {\n        return BigInt(n.toString(2).length);\n    }\n'


def main(rules_path, lag_path, host_path, rules_out, main_out):
    with open(rules_path, encoding='utf-8') as f:
        rules = f.read()
    start, end = rules.find(START), rules.find(END)
    if start < 0 or end < start:
        sys.exit(f'make_script.py: {rules_path} no longer holds LagToDays ... BitLength as expected')
    with open(lag_path, encoding='utf-8') as f:
        lag = f.read()
    # From its first comment on, a level deeper: inside createRules.
    lag = lag[lag.index('// A lag in milliseconds'):]
    lag = ''.join('    ' + line if line.strip() else line for line in lag.splitlines(keepends=True))
    copy = rules[:start] + lag + rules[end + len(END):]
    if 'BigInt(' in copy:
        sys.exit(f'make_script.py: BigInt is still used outside LagToDays in {rules_path}')
    with open(rules_out, 'w', encoding='utf-8') as f:
        f.write(copy)
    with open(host_path, encoding='utf-8') as f:
        host = f.read()
    script = copy + '\n' + host
    with open(main_out, 'w', encoding='utf-8') as f:
        f.write('// Trevasso\'s KWin script, made by host/plasma/make_script.py from host/gnome/js/rules.js,\n'
                '// host/plasma/js/lag.js and host/plasma/js/host.js: their text is the body of the function\n'
                '// below, so that Qt\'s engine compiles it with its property caches (make_script.py says why),\n'
                '// one quoted line of it a line here, so that it reads as it was written.\n'
                'new Function([\n')
        f.writelines(f'    {json.dumps(line)},\n' for line in script.splitlines())
        f.write('].join(\'\\n\'))();\n')


if __name__ == '__main__':
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
