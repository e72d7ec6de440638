// The KWin script's LagToDays and its helpers, for host/plasma/make_script.py to put in place of
// rules.js's inside createRules (indented there by four spaces).

/* exported LagToDays */

// A lag in milliseconds as a fraction of a day. C++ divides it by 24, 60, 60 and 1000 in
// turn in the 80-bit extended precision of x86's long double (a 64-bit significand, each
// quotient rounded to nearest, ties to even) and rounds once to a double: the value a lag
// has always had, bit for bit. Doubles alone give another last bit for some lags, so the
// same steps are done exactly, on whole numbers. The GNOME copy uses BigInt; KWin runs
// scripts in Qt's JavaScript engine, which has none (and parses no `24n`), so this copy
// holds them as 16-bit limbs in plain numbers: every step stays an integer below 2 ** 53,
// so nothing is rounded but what the C++ rounds. Runs when the settings change, never in
// a tick.
function LagToDays(milliseconds) {
    if (milliseconds === 0)
        return 0.0;
    // The value is significand * 2 ** exponent; division is exact in sign.
    let significand = WideFrom(Math.abs(milliseconds));
    let exponent = 0;
    for (const divisor of [24, 60, 60, 1000])
        [significand, exponent] = DivideExtended(significand, exponent, divisor);
    return Math.sign(milliseconds) * RoundToDouble(significand, exponent);
}

// significand * 2 ** exponent / divisor, rounded to a 64-bit significand (nearest, ties
// to even): [significand in [2 ** 63, 2 ** 64), exponent].
function DivideExtended(significand, exponent, divisor) {
    const ExtendedBits = 64;
    // Shifted left so that the integer quotient has 64 or 65 bits, then 64.
    let shift = ExtendedBits - WideBitLength(significand) + WideBitLength(WideFrom(divisor));
    let [quotient, remainder] = WideDivide(WideShiftLeft(significand, shift), divisor);
    if (WideBitLength(quotient) > ExtendedBits)
        [quotient, remainder] = WideDivide(WideShiftLeft(significand, --shift), divisor);
    const twiceRemainder = 2 * remainder;
    if (twiceRemainder > divisor || (twiceRemainder === divisor && quotient[0] % 2 === 1))
        quotient = WideIncrement(quotient);
    if (WideBitLength(quotient) > ExtendedBits) {   // rounded up to 2 ** 64
        quotient = WideShiftRight(quotient, 1);
        shift--;
    }
    return [quotient, exponent - shift];
}

// A 64-bit significand times 2 ** exponent rounded to a double (nearest, ties to even),
// as C++'s conversion from long double does.
function RoundToDouble(significand, exponent) {
    const dropped = 64 - 53;   // the bits of the extended significand a double has no room for
    const half = 2 ** (dropped - 1);
    const rest = significand[0] % 2 ** dropped;
    let kept = WideToNumber(WideShiftRight(significand, dropped));
    if (rest > half || (rest === half && kept % 2 === 1))
        kept++;
    // Both factors and the product are exact doubles.
    return kept * 2 ** (exponent + dropped);
}

// Whole numbers of up to 96 bits: six 16-bit limbs, the lowest first.
const LimbBits = 16, LimbBase = 65536, LimbCount = 6;

function WideFrom(value) {   // value: a whole number below 2 ** 53
    const limbs = [];
    for (let i = 0; i < LimbCount; i++) {
        limbs.push(value % LimbBase);
        value = Math.floor(value / LimbBase);
    }
    return limbs;
}

function WideToNumber(limbs) {   // exact while the value is below 2 ** 53
    let value = 0;
    for (let i = LimbCount - 1; i >= 0; i--)
        value = value * LimbBase + limbs[i];
    return value;
}

function WideBitLength(limbs) {
    for (let i = LimbCount - 1; i >= 0; i--) {
        if (limbs[i] !== 0)
            return i * LimbBits + limbs[i].toString(2).length;
    }
    return 0;
}

function WideShiftLeft(limbs, bits) {
    const result = [];
    for (let i = 0; i < LimbCount; i++) {
        const from = i * LimbBits - bits;   // the bit of `limbs` that becomes bit 0 of limb i
        result.push(WideBits(limbs, from));
    }
    return result;
}

function WideShiftRight(limbs, bits) {
    const result = [];
    for (let i = 0; i < LimbCount; i++)
        result.push(WideBits(limbs, i * LimbBits + bits));
    return result;
}

// The 16 bits of `limbs` from bit `from` up (bits below 0 and above the top are 0).
function WideBits(limbs, from) {
    let value = 0;
    for (let bit = LimbBits - 1; bit >= 0; bit--) {
        const at = from + bit;
        const set = at >= 0 && at < LimbCount * LimbBits &&
            Math.floor(limbs[Math.floor(at / LimbBits)] / 2 ** (at % LimbBits)) % 2 === 1;
        value = value * 2 + (set ? 1 : 0);
    }
    return value;
}

// [quotient, remainder] of a division by a whole number below 2 ** 16: long division, one
// limb at a time; every partial value is below 2 ** 32.
function WideDivide(limbs, divisor) {
    const quotient = new Array(LimbCount).fill(0);
    let remainder = 0;
    for (let i = LimbCount - 1; i >= 0; i--) {
        const part = remainder * LimbBase + limbs[i];
        quotient[i] = Math.floor(part / divisor);
        remainder = part % divisor;
    }
    return [quotient, remainder];
}

function WideIncrement(limbs) {
    const result = limbs.slice();
    for (let i = 0; i < LimbCount; i++) {
        result[i] = (result[i] + 1) % LimbBase;
        if (result[i] !== 0)
            break;
    }
    return result;
}
