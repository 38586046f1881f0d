import { test } from "node:test";
import assert from "node:assert/strict";
import {
  StatsPanel, REFRESH_INTERVAL_MS, CALORIES_PER_KEY, CALORIES_PER_CLICK, CALORIES_PER_PIXEL,
} from "../../ui/assets/index-CkS2kabz.js";
import { FakeDocument, outline } from "./fake-dom.mjs";

const FIGURES = ["totalCalories", "keyCount", "keyCalories", "clickCount", "clickCalories", "distanceMeters", "mouseCalories"];

// A panel mounted into a fake document, with a hand-driven timer and a bridge
// whose calls stay pending until the test settles them.
function mount({ bridge = true } = {}) {
  const doc = new FakeDocument();
  const root = doc.createElement("div");
  const timers = [];
  const cleared = [];
  const calls = [];
  const host = {
    invoke(...args) {
      return new Promise((resolve, reject) => calls.push({ args, resolve, reject }));
    },
  };
  const panel = StatsPanel(root, {
    bridge: bridge ? host : undefined,
    setInterval: (fn, ms) => timers.push({ fn, ms }) - 1 + 100,
    clearInterval: (id) => cleared.push(id),
  });
  const figures = () => {
    const values = root.children[0]?.byClass("value") ?? [];
    return Object.fromEntries(FIGURES.map((name, i) => [name, values[i]?.textContent]));
  };
  const tick = () => timers[0].fn();
  return { doc, root, panel, timers, cleared, calls, figures, tick };
}

const shown = (total, keys, keyCal, clicks, clickCal, meters, mouseCal) =>
  ({ totalCalories: total, keyCount: keys, keyCalories: keyCal, clickCount: clicks,
    clickCalories: clickCal, distanceMeters: meters, mouseCalories: mouseCal });
const ZERO = shown("0", "0", "0", "0", "0", "0", "0");

test("constants", () => {
  assert.deepEqual(
    [REFRESH_INTERVAL_MS, CALORIES_PER_KEY, CALORIES_PER_CLICK, CALORIES_PER_PIXEL],
    [1000, 0.0005, 0.001, 0.00001],
  );
});

test("draws the whole panel at zero and makes no call before the first tick", async () => {
  const p = mount();
  assert.equal(p.root.childNodes.length, 1);
  const td = (title, label) => `<td title=${JSON.stringify(title)}><div class="value">"0"<div class="field">${JSON.stringify(label)}`;
  const pair = (header, left, right) =>
    `<table class="table"><thead><tr><th colspan="2">${JSON.stringify(header)}<tbody><tr>${td(...left)}${td(...right)}`;
  assert.equal(outline(p.root.childNodes[0]), [
    '<main class="container header-draggable">',
    '<div class="logo"><img src="logo.png" alt="logo" width="120">',
    '<table class="table"><tbody><tr><td title="Quantidade total de calorias consumidas">',
    '<div class="value total">"0"<div class="field">"CALORIAS TOTAIS"',
    pair("TECLAS APERTADAS",
      ["Quantidade de teclas pressionadas", "teclas"],
      ["Quantidade calorias consumidas pressionando as teclas", "calorias"]),
    pair("CLIQUES REALIZADOS",
      ["Quantidade de clicks realizados", "cliques"],
      ["Quantidade calorias consumidas clicando", "calorias"]),
    pair("DISTÂNCIA PERCORRIDA",
      ["Distancia percorrida arrastando o mouse, considerando PPI de 96", "metros"],
      ["Quantidade calorias consumidas arrastando o mouse", "calorias"]),
    '<div class="footer"><img src="orvanta.png" alt="footer" width="50">',
  ].join(""));

  assert.deepEqual(p.timers.map((t) => t.ms), [REFRESH_INTERVAL_MS]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(p.calls.length, 0);

  p.tick();
  assert.deepEqual(p.calls.map((c) => c.args), [["get_stats", {}]]);
  assert.deepEqual(p.figures(), ZERO);
});

test("each reply sets every figure from its first four elements", async () => {
  const cases = [
    [[1234, 567, 1000000, 264.5833], shown("11.184", "1.234K", "0.617", "567", "0.567", "264.583", "10")],
    [[1, 0, 0, 0], shown("0.001", "1", "0.001", "0", "0", "0", "0")],
    [[125, 0, 0, 0], shown("0.063", "125", "0.063", "0", "0", "0", "0")],
    [[0, 0, 3779.52, 1], shown("0.038", "0", "0", "0", "0", "1", "0.038")],
    [[2, 3, 4, 5, 6, "extra", null], shown("0.004", "2", "0.001", "3", "0.003", "5", "0")],
    [[0, 0, 0, 0], ZERO],
  ];
  const p = mount();
  for (const [reply, expected] of cases) {
    const step = p.tick();
    p.calls.at(-1).resolve(reply);
    await step;
    assert.deepEqual(p.figures(), expected, JSON.stringify(reply));
  }
});

test("overlapping calls: replies are applied in the order they arrive", async () => {
  const p = mount();
  const first = p.tick();
  const second = p.tick();
  const third = p.tick();
  assert.equal(p.calls.length, 3, "ticks do not wait for earlier calls");

  p.calls[1].resolve([20, 0, 0, 0]);
  await second;
  assert.equal(p.figures().keyCount, "20");
  p.calls[0].resolve([10, 1, 0, 0]);
  await first;
  assert.deepEqual(p.figures(), shown("0.006", "10", "0.005", "1", "0.001", "0", "0"));
  p.calls[2].resolve([30, 0, 0, 0]);
  await third;
  assert.deepEqual(p.figures(), shown("0.015", "30", "0.015", "0", "0", "0", "0"));
});

// Changed figures go on screen as fresh text nodes, never as a change of the data
// of the node shown (which keeps WebKitGTK's display refresh awake).
test("a reply writes only the figures it changes, each as a new text node", async () => {
  const p = mount();
  const writes = [];
  for (const reply of [[5, 6, 7, 8], [5, 6, 7, 8], [5, 7, 7, 8]]) {
    const before = [p.doc.textWrites, p.doc.dataWrites];
    const step = p.tick();
    p.calls.at(-1).resolve(reply);
    await step;
    writes.push({ newNodes: p.doc.textWrites - before[0], dataChanges: p.doc.dataWrites - before[1] });
  }
  assert.deepEqual(writes, [
    { newNodes: 6, dataChanges: 0 }, // everything but the mouse calories (still 0)
    { newNodes: 0, dataChanges: 0 }, // nothing changed
    { newNodes: 3, dataChanges: 0 }, // clicks, their calories, the total
  ]);
  assert.deepEqual(p.figures(), shown("0.01", "5", "0.003", "7", "0.007", "8", "0"));
});

test("a figure that returns to an earlier number shows that number again", async () => {
  const p = mount();
  const seen = [];
  for (const reply of [[5, 6, 7, 8], [9, 6, 7, 3], [5, 6, 7, 8]]) {
    const step = p.tick();
    p.calls.at(-1).resolve(reply);
    await step;
    seen.push(p.figures());
  }
  assert.deepEqual(seen[1], shown("0.011", "9", "0.005", "6", "0.006", "3", "0"));
  assert.deepEqual(seen[2], seen[0]);
});

test("a text changed behind the panel's back is put right by the next reply", async () => {
  const p = mount();
  for (const spoil of [false, true]) {
    if (spoil) p.root.children[0].byClass("value")[1].childNodes[0].data = "x";
    const step = p.tick();
    p.calls.at(-1).resolve([5, 6, 7, 8]);  // the same numbers both times
    await step;
  }
  assert.deepEqual(p.figures(), shown("0.009", "5", "0.003", "6", "0.006", "8", "0"));
});

test("a failed call keeps the figures and the next tick calls again", async () => {
  const p = mount();
  let step = p.tick();
  p.calls[0].resolve([4, 2, 100, 1.5]);
  await step;
  const before = p.figures();

  step = p.tick();
  p.calls[1].reject(new Error("host refused"));
  await assert.rejects(step, /host refused/);
  assert.deepEqual(p.figures(), before);

  for (const bad of [null, undefined, { 0: 1 }, "1,2,3,4"]) {
    step = p.tick();
    p.calls.at(-1).resolve(bad);
    await assert.rejects(step, TypeError);
    assert.deepEqual(p.figures(), before);
  }

  step = p.tick();
  p.calls.at(-1).resolve([9, 0, 0, 0]);
  await step;
  assert.equal(p.figures().keyCount, "9");
});

test("the default bridge is window.tapburnHost, looked up at every tick", async () => {
  const p = mount({ bridge: false });
  assert.equal(globalThis.tapburnHost, undefined);
  await assert.rejects(p.tick());
  assert.deepEqual(p.figures(), ZERO);

  const seen = [];
  globalThis.tapburnHost = { invoke: async (...args) => (seen.push(args), [7, 0, 0, 0]) };
  try {
    await p.tick();
    assert.deepEqual(seen, [["get_stats", {}]]);
    assert.equal(p.figures().keyCount, "7");
  } finally {
    delete globalThis.tapburnHost;
  }
});

test("destroy stops the timer, removes the view and ignores late replies", async () => {
  const p = mount();
  const view = p.root.childNodes[0];
  const pending = p.tick();
  p.panel.destroy();
  assert.deepEqual(p.cleared, [100]);
  assert.equal(p.root.childNodes.length, 0);

  p.calls[0].resolve([1, 1, 1, 1]);
  await pending;
  assert.deepEqual(view.byClass("value").map((v) => v.textContent), Array(7).fill("0"));
  p.panel.destroy();
  assert.deepEqual(p.cleared, [100], "a second destroy does nothing");
});
