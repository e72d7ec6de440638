// The TAP report of the JavaScript tests and checks under gjs, in the shape of tests/tap.sh:
// "ok N - NAME", "not ok N - NAME" followed by "# " lines of what went wrong (20 at most),
// "ok N - NAME # SKIP WHY"; at the end the plan "1..N" and "WHAT: P passed, F failed" (with
// ", S skipped" when a case was skipped). finish() exits 1 when a case failed.
//   const report = createReport('gnome host');
//   report.test('a name', () => { ... throw new Error('what went wrong') ... });
//   await report.testAsync('another', async () => { ... });
//   report.finish();
import System from 'system';

const MaxDetailLines = 20;

export function createReport(what) {
    let passed = 0, failed = 0, skipped = 0;
    const number = () => passed + failed + skipped + 1;

    // Reports a result found otherwise; DETAILS (text or an error) only shows on a failure.
    function result(ok, name, details = '') {
        if (ok) {
            print(`ok ${number()} - ${name}`);
            passed++;
            return;
        }
        print(`not ok ${number()} - ${name}`);
        failed++;
        const text = details instanceof Error ? describe(details) : String(details);
        for (const line of text.split('\n').filter(l => l !== '').slice(0, MaxDetailLines))
            print(`# ${line}`);
    }

    return {
        result,
        // Runs BODY; the case fails when it throws.
        test(name, body) {
            try {
                body();
            } catch (error) {
                result(false, name, error);
                return;
            }
            result(true, name);
        },
        async testAsync(name, body) {
            try {
                await body();
            } catch (error) {
                result(false, name, error);
                return;
            }
            result(true, name);
        },
        skip(name, why) {
            print(`ok ${number()} - ${name} # SKIP ${why}`);
            skipped++;
        },
        get failed() {
            return failed;
        },
        finish() {
            print(`1..${passed + failed + skipped}`);
            print(`${what}: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
            System.exit(failed ? 1 : 0);
        },
    };
}

// An error as a failed case shows it: its message, and where it came from when it is a fault
// of the code rather than a failed expectation.
function describe(error) {
    if (error.name === 'ExpectationError' || !error.stack)
        return error.message;
    return `${error}\n${error.stack}`;
}

// What a failed expectation throws: shown by its message alone.
export class ExpectationError extends Error {
    constructor(message) {
        super(message);
        this.name = 'ExpectationError';
    }
}

export function expect(condition, what) {
    if (!condition)
        throw new ExpectationError(what);
}

// ACTUAL and EXPECTED the same, as JSON.
export function same(actual, expected, what) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    expect(a === e, `${what}: got ${a}, want ${e}`);
}
