import { test } from "node:test";
import assert from "node:assert/strict";
import { formatCompact } from "../../ui/assets/index-CkS2kabz.js";

// Neighbouring doubles, one unit in the last place away.
const view = new DataView(new ArrayBuffer(8));
function step(x, delta) {
  view.setFloat64(0, x);
  view.setBigInt64(0, view.getBigInt64(0) + BigInt(delta));
  return view.getFloat64(0);
}
const nextUp = (x) => step(x, x >= 0 ? 1 : -1);
const nextDown = (x) => step(x, x > 0 ? -1 : 1);

function check(cases) {
  for (const [value, text] of cases) {
    assert.equal(formatCompact(value), text, `formatCompact(${value})`);
  }
}

test("worked examples", () => {
  check([
    [0, "0"],
    [0.0004, "0"],
    [0.0005, "0.001"],
    [0.0625, "0.063"],
    [12.3456, "12.346"],
    [999, "999"],
    [999.9996, "1000"],
    [1000, "1K"],
    [1234, "1.234K"],
    [1500, "1.5K"],
    [999999, "999.999K"],
    [999999.6, "1000K"],
    [1000000, "1M"],
    [1234567, "1.235M"],
    [1000000000, "1000M"],
    [-0.0004, "0"],
    [-0.0005, "-0.001"],
    [-1500, "-1.5K"],
  ]);
});

test("rounds the exact binary value, halves away from zero", () => {
  check([
    // Exact halves (odd sixteenths) go away from zero ...
    [0.1875, "0.188"],
    [-0.0625, "-0.063"],
    [999.9375, "999.938"],
    [-999.9375, "-999.938"],
    // ... and one step below or above them decides the other way or not.
    [nextDown(0.0625), "0.062"],
    [nextUp(0.0625), "0.063"],
    [nextDown(-0.0625), "-0.063"],
    [nextUp(-0.0625), "-0.062"],
    [nextDown(999.9375), "999.937"],
    // Decimal-looking halves are not halves in binary: 1.0005 is stored
    // just below the half, 2.0005 and 0.0005 just above it.
    [1.0005, "1"],
    [1.0025, "1.002"],
    [2.0005, "2.001"],
    [1234.5, "1.234K"], // 1234.5 / 1000 is 1.23449999...
    [1000.5, "1K"],
    [999999.5, "1000K"], // 999.99950000000001...
  ]);
});

test("huge and tiny magnitudes print in plain decimal notation", () => {
  check([
    [1e21, "1000000000000000M"],
    [-1e25, "-10000000000000000000M"],
    [Number.MAX_VALUE, BigInt(Number.MAX_VALUE / 1e6).toString() + "M"],
    [-Number.MAX_VALUE, "-" + BigInt(Number.MAX_VALUE / 1e6).toString() + "M"],
    [2 ** 60, "1152921504606.847M"],
    [Number.MIN_VALUE, "0"],
    [1e-7, "0"],
  ]);
  assert.match(formatCompact(Number.MAX_VALUE), /^\d{303}M$/);
});

test("zero and values rounding to zero never carry a sign", () => {
  check([
    [-0, "0"],
    [-Number.MIN_VALUE, "0"],
    [-0.0004999, "0"],
    [nextUp(-0.0005), "0"],
    [-0.0005, "-0.001"],
  ]);
});

test("other digit counts", () => {
  const cases = [
    [12.3456, 0, "12"],
    [1.25, 1, "1.3"],
    [-1.25, 1, "-1.3"],
    [1234.5678, 5, "1.23457K"],
    [0.5, 0, "1"],
  ];
  for (const [value, digits, text] of cases) {
    assert.equal(formatCompact(value, digits), text, `formatCompact(${value}, ${digits})`);
  }
});

// Number.prototype.toFixed also rounds the exact value with halves away from
// zero (it rounds the magnitude), so it serves as an independent reference
// wherever its output has no exponent.
function reference(value) {
  const size = Math.abs(value);
  const [scaled, suffix] = size >= 1e6 ? [value / 1e6, "M"] : size >= 1e3 ? [value / 1e3, "K"] : [value, ""];
  let text = scaled.toFixed(3).replace(/\.?0+$/, "");
  if (text === "-0") text = "0";
  return text + suffix;
}

test("agrees with an independent exact rounding over many values", () => {
  let seed = 0x2545f491;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 2 ** 32;
  };
  for (let i = 0; i < 20000; i += 1) {
    const sign = random() < 0.3 ? -1 : 1;
    const near = Math.round(random() * 2e6) / 2000; // decimal-looking halves
    const wide = 10 ** (random() * 18 - 6) * random(); // any magnitude
    for (const base of [near, near * 1000, near * 1e6, wide]) {
      for (const value of [sign * base, nextUp(sign * base), nextDown(sign * base)]) {
        assert.equal(formatCompact(value), reference(value), `formatCompact(${value})`);
      }
    }
  }
});
