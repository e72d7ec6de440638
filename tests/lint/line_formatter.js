// ESLint's findings one a line, "FILE:LINE:COLUMN: MESSAGE (RULE)", FILE relative to the
// current folder, so a caller can pick out one file's lines (tests/check_style.sh).
import path from 'node:path';
import process from 'node:process';

export default function format(results) {
    const lines = results.flatMap(({filePath, messages}) => messages.map(({line, column, message, ruleId}) =>
        `${path.relative(process.cwd(), filePath)}:${line ?? 0}:${column ?? 0}: ${message} (${ruleId ?? 'fatal'})`));
    return lines.join('\n');
}
