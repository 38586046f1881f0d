// tapburn panel: asks the host for the running totals once a second and shows
// them, with the calories they are worth, in four small tables.

export const REFRESH_INTERVAL_MS = 1000;
export const CALORIES_PER_KEY = 0.0005;
export const CALORIES_PER_CLICK = 0.001;
export const CALORIES_PER_PIXEL = 0.00001;

// Exact value of a finite double as sign, integer mantissa and power of two.
function decompose(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const biased = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & 0xfffffffffffffn;
  return {
    negative: bits >> 63n === 1n,
    mantissa: biased === 0 ? fraction : fraction | 0x10000000000000n,
    exponent: (biased === 0 ? 1 : biased) - 1075,
  };
}

// Rounds on the exact binary value (never on a shortest decimal string), an
// exact half away from zero, and writes plain decimal notation at any size.
function roundPlain(x, digits) {
  const { negative, mantissa, exponent } = decompose(x);
  const scale = 10n ** BigInt(digits);
  let units;
  if (exponent >= 0) {
    units = (mantissa * scale) << BigInt(exponent);
  } else {
    const numerator = mantissa * scale;
    const denominator = 1n << BigInt(-exponent);
    units = numerator / denominator;
    if (2n * (numerator % denominator) >= denominator) units += 1n;
  }
  const whole = (units / scale).toString();
  const fraction = digits > 0
    ? (units % scale).toString().padStart(digits, "0").replace(/0+$/, "")
    : "";
  const sign = negative && units !== 0n ? "-" : "";
  return sign + whole + (fraction ? "." + fraction : "");
}

export function formatCompact(amount, digits = 3) {
  const value = Number(amount);
  if (!Number.isFinite(value)) return String(value);
  const size = Math.abs(value);
  if (size >= 1e6) return roundPlain(value / 1e6, digits) + "M";
  if (size >= 1e3) return roundPlain(value / 1e3, digits) + "K";
  return roundPlain(value, digits);
}

const PAIRS = [
  ["TECLAS APERTADAS",
    ["keyCount", "Quantidade de teclas pressionadas", "teclas"],
    ["keyCalories", "Quantidade calorias consumidas pressionando as teclas", "calorias"]],
  ["CLIQUES REALIZADOS",
    ["clickCount", "Quantidade de clicks realizados", "cliques"],
    ["clickCalories", "Quantidade calorias consumidas clicando", "calorias"]],
  ["DISTÂNCIA PERCORRIDA",
    ["distanceMeters", "Distancia percorrida arrastando o mouse, considerando PPI de 96", "metros"],
    ["mouseCalories", "Quantidade calorias consumidas arrastando o mouse", "calorias"]],
];

function hostBridge() {
  const host = globalThis.tapburnHost;
  if (!host) throw new Error("tapburnHost is not available");
  return host;
}

// Draws the panel into `root` with every figure at 0 and, one period later,
// starts asking the host for figures. Timers and bridge can be swapped for
// tests. Returns a handle whose destroy() stops the timer and removes the view.
export function StatsPanel(root, options = {}) {
  const doc = root.ownerDocument;
  const setTimer = options.setInterval || globalThis.setInterval;
  const clearTimer = options.clearInterval || globalThis.clearInterval;
  const bridge = () => options.bridge || hostBridge();

  const state = {
    keyCount: 0, keyCalories: 0, clickCount: 0,
    clickCalories: 0, mouseCalories: 0, distanceMeters: 0,
  };
  let totalCalories = 0;
  const holders = {};  // the element that holds each figure's text
  const shownValues = {};  // the number behind each figure's text...
  const shownTexts = {};  // ...and that text, as last written

  const el = (tag, attrs, ...children) => {
    const node = doc.createElement(tag);
    for (const name in attrs) node.setAttribute(name, attrs[name]);
    for (const child of children) node.appendChild(child);
    return node;
  };
  const figure = (name, value, cls = "value") => {
    shownValues[name] = value;
    shownTexts[name] = formatCompact(value);
    holders[name] = el("div", { class: cls }, doc.createTextNode(shownTexts[name]));
    return holders[name];
  };
  const label = (text) => el("div", { class: "field" }, doc.createTextNode(text));
  const cell = ([name, tooltip, text]) =>
    el("td", { title: tooltip }, figure(name, state[name]), label(text));

  const view = el("main", { class: "container header-draggable" },
    el("div", { class: "logo" }, el("img", { src: "logo.png", alt: "logo", width: "120" })),
    el("table", { class: "table" }, el("tbody", {}, el("tr", {},
      el("td", { title: "Quantidade total de calorias consumidas" },
        figure("totalCalories", totalCalories, "value total"),
        label("CALORIAS TOTAIS"))))),
    ...PAIRS.map(([header, left, right]) =>
      el("table", { class: "table" },
        el("thead", {}, el("tr", {}, el("th", { colspan: "2" }, doc.createTextNode(header)))),
        el("tbody", {}, el("tr", {}, cell(left), cell(right))))),
    el("div", { class: "footer" }, el("img", { src: "orvanta.png", alt: "footer", width: "50" })),
  );
  root.appendChild(view);

  let alive = true;

  // All figures of one reply go on screen together, in one synchronous pass.
  const apply = (next) => {
    const calorieChanged = next.keyCalories !== state.keyCalories
      || next.clickCalories !== state.clickCalories
      || next.mouseCalories !== state.mouseCalories;
    Object.assign(state, next);
    if (calorieChanged) {
      totalCalories = (state.keyCalories + state.clickCalories) + state.mouseCalories;
    }
    const shown = { ...state, totalCalories };
    for (const name in holders) {
      // A figure whose number did not change and whose text is still the one
      // written for it needs no formatting: an idle panel formats nothing and
      // writes nothing.
      const holder = holders[name];
      if (shown[name] === shownValues[name] && holder.textContent === shownTexts[name]) continue;
      const text = formatCompact(shown[name]);
      shownValues[name] = shown[name];
      shownTexts[name] = text;
      // A changed figure goes on screen as a fresh text node, never by writing the
      // `data` of the one shown. In WebKitGTK a data change hands the new text to
      // the node's renderer through Document::updateTextRenderer, which asks the
      // page for a rendering update (Page::scheduleRenderingUpdate); this port's
      // drawing area does not take such requests, so they go to the display-refresh
      // scheduler, which starts the UI process's display link (its VBlankMonitor
      // thread) and leaves it firing for 20 frames after the last request: about 25
      // wake-ups a second for one change a second. A new node is a child-list
      // change: style, render tree and layout catch up on the document's own
      // zero-delay timers and the repaint on the drawing area's, with no display
      // link. Same figures, same single redraw per reply.
      if (holder.textContent !== text) holder.textContent = text;
    }
  };

  // One refresh step. A failed call rejects before anything is set, so the
  // figures keep their last values until a later tick succeeds.
  const step = async () => {
    const reply = await bridge().invoke("get_stats", {});
    if (!Array.isArray(reply)) throw new TypeError("get_stats: reply is not an array");
    const e1 = reply[0], e2 = reply[1], e3 = reply[2], e4 = reply[3];
    if (!alive) return;
    apply({
      keyCount: e1,
      keyCalories: e1 * CALORIES_PER_KEY,
      clickCount: e2,
      clickCalories: e2 * CALORIES_PER_CLICK,
      mouseCalories: e3 * CALORIES_PER_PIXEL,
      distanceMeters: e4,
    });
  };

  // Ticks never wait for earlier steps; each reply is applied as it arrives.
  const timer = setTimer(() => step(), REFRESH_INTERVAL_MS);

  return {
    destroy() {
      if (!alive) return;
      alive = false;
      clearTimer(timer);
      if (view.parentNode === root) root.removeChild(view);
    },
  };
}

if (typeof document !== "undefined") {
  const root = document.getElementById("root");
  if (root) StatsPanel(root);
}
