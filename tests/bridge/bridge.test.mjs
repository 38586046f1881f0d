// The shared host bridge script in a real Chromium, composed with each platform's
// transport exactly as the shells compose it, over a stand-in for that platform's
// message channel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../ui/chromium.mjs";
import { startServer as startPanelServer } from "../ui/server.mjs";

const ROOT = fileURLToPath(new URL("../../", import.meta.url));
const FIXTURE = fileURLToPath(new URL("./fixture/", import.meta.url));
const source = (file) => fs.readFileSync(path.join(ROOT, file), "utf8");

// What the shells inject at document start.
const compose = (transport, options) =>
  `${source("src/bridge/host_bridge.js")}(${source(transport)}, ${JSON.stringify(options)});`;

// WebKitGTK's channels: the call handler's promise rejects with an Error carrying the
// host's text; drag requests are posted as null.
function linuxChannel() {
  const NativePromise = Promise;
  const open = [];
  const standIn = { calls: [], drags: [], presses: [], hijacked: [], failNext: null };
  const take = (message) => {
    if (standIn.failNext) {
      const reason = standIn.failNext;
      standIn.failNext = null;
      throw reason;
    }
    return structuredClone(message);
  };
  // Watches ({watch: name}) are kept apart from calls: the host holds them until it
  // answers with watched(index, reply).
  const watching = [];
  standIn.watches = [];
  const tapburn = {
    postMessage(message) {
      const taken = take(message);
      const [list, pending] = taken && "watch" in taken ? [standIn.watches, watching] : [standIn.calls, open];
      list.push(taken);
      return new NativePromise((resolve, reject) => {
        pending.push((reply) => ("error" in reply ? reject(new Error(reply.error)) : resolve(reply.value)));
      });
    },
  };
  standIn.watched = (index, reply) => watching[index](reply);
  const tapburnDrag = { postMessage: (message) => void standIn.drags.push(take(message)) };
  window.webkit = { messageHandlers: { tapburn, tapburnDrag } };
  standIn.answer = (index, reply) => open[index](reply);
  standIn.swapChannel = () => {
    tapburn.postMessage = (message) => {
      standIn.hijacked.push(message);
      return Promise.resolve("hijacked");
    };
  };
  window.standIn = standIn;
  window.addEventListener("mousedown", (event) => standIn.presses.push(event.defaultPrevented));
}

// WebView2's channel: everything goes through one postMessage; replies come back as
// "message" events on the same object.
function windowsChannel() {
  const standIn = { calls: [], wire: [], drags: [], presses: [], hijacked: [], failNext: null };
  const webview = new EventTarget();
  webview.postMessage = (message) => {
    if (standIn.failNext) {
      const reason = standIn.failNext;
      standIn.failNext = null;
      throw reason;
    }
    const data = structuredClone(message);
    if (data && data.drag === true) {
      standIn.drags.push(data);
      return;
    }
    standIn.wire.push(data);
    standIn.calls.push({ cmd: data.cmd, args: data.args });
  };
  if (!window.chrome) window.chrome = {};
  window.chrome.webview = webview;
  standIn.post = (data) => webview.dispatchEvent(new MessageEvent("message", { data }));
  standIn.answer = (index, reply) =>
    standIn.post("error" in reply
      ? { id: standIn.wire[index].id, ok: false, error: reply.error }
      : { id: standIn.wire[index].id, ok: true, value: reply.value });
  standIn.swapChannel = () => {
    webview.postMessage = (message) => void standIn.hijacked.push(message);
  };
  window.standIn = standIn;
  window.addEventListener("mousedown", (event) => standIn.presses.push(event.defaultPrevented));
}

const PLATFORMS = [
  { name: "linux", transport: "src/linux/bridge_transport.js", channel: linuxChannel, dragMessage: null },
  { name: "windows", transport: "src/windows/bridge_transport.js", channel: windowsChannel, dragMessage: { drag: true } },
];

let browser;
let server;
let base;
let panel;

before(async () => {
  browser = await launchChromium();
  server = createServer((req, res) => {
    const name = path.basename(new URL(req.url, "http://127.0.0.1").pathname);
    const file = path.join(FIXTURE, name);
    if (!name || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const type = name.endsWith(".css") ? "text/css" : "text/html";
    res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}/`;
  panel = await startPanelServer();
});

after(async () => {
  await browser?.close();
  await panel?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

// A fresh page with the platform's channel (unless `channel` is false) and then the
// bridge, both injected before the page's own scripts.
// `url` defaults to the fixture page; `viewport` to 400 x 400.
async function open(t, platform, { channel = true, dragRegions = true, waitUntil = "load", url, viewport } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 400, height: 400 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (channel) await page.addInitScript(platform.channel);
  await page.addInitScript({ content: compose(platform.transport, { dragRegions }) });
  await page.goto(url ?? `${base}page.html`, { waitUntil });
  return { page, errors };
}

// Behaviours that both transports share, each run in the page.
const CASES = [
  {
    name: "a reply resolves the call with the decoded value",
    run: async () => {
      const call = window.tapburnHost.invoke("get_stats", {});
      window.standIn.answer(0, { value: [1234, 567, 1000000, 264.5833] });
      return { value: await call, calls: window.standIn.calls };
    },
    expect: { value: [1234, 567, 1000000, 264.5833], calls: [{ cmd: "get_stats", args: {} }] },
  },
  {
    name: "a host rejection rejects with the host's text as a string",
    run: async () => {
      const call = window.tapburnHost.invoke("nope", {});
      window.standIn.answer(0, { error: "comando desconhecido: nope" });
      return call.then(() => "resolved", (reason) => [typeof reason, reason]);
    },
    expect: ["string", "comando desconhecido: nope"],
  },
  {
    name: "a synchronous throw from the channel rejects with its message, or the reason as text",
    run: async () => {
      const outcomes = [];
      for (const reason of [new TypeError("canal fechado"), "recusado", 42, { message: 7 }]) {
        window.standIn.failNext = reason;
        let call;
        try {
          call = window.tapburnHost.invoke("get_stats", {});
        } catch {
          outcomes.push("threw");
          continue;
        }
        outcomes.push(await call.then(() => "resolved", (text) => [typeof text, text]));
      }
      return outcomes;
    },
    expect: [["string", "canal fechado"], ["string", "recusado"], ["string", "42"], ["string", "[object Object]"]],
  },
  {
    name: "the command name is made a string and missing arguments become {}",
    run: async () => {
      window.tapburnHost.invoke(7);
      window.tapburnHost.invoke({ toString: () => "get_stats" }, undefined, { ignored: true });
      window.tapburnHost.invoke("get_stats", null);
      return window.standIn.calls;
    },
    expect: [{ cmd: "7", args: {} }, { cmd: "get_stats", args: {} }, { cmd: "get_stats", args: null }],
  },
  {
    name: "the page can neither replace nor change the bridge, nor redirect its channel",
    run: async () => {
      const host = window.tapburnHost;
      const invoke = host.invoke;
      const attempts = [
        () => { window.tapburnHost = {}; },
        () => { delete window.tapburnHost; },
        () => Object.defineProperty(window, "tapburnHost", { value: {} }),
        () => { host.invoke = () => "mine"; },
        () => { host.extra = 1; },
      ].map((attempt) => {
        try {
          attempt();
          return "no error";
        } catch (error) {
          return error.name;
        }
      });
      const descriptor = Object.getOwnPropertyDescriptor(window, "tapburnHost");
      window.standIn.swapChannel();
      window.Promise = function Swapped() {
        throw new Error("the page's own Promise");
      };
      const call = window.tapburnHost.invoke("get_stats", {});
      window.standIn.answer(0, { value: "host" });
      return {
        attempts,
        same: window.tapburnHost === host && host.invoke === invoke && !("extra" in host),
        descriptor: [descriptor.writable, descriptor.enumerable, descriptor.configurable],
        keys: Object.keys(host),
        frozen: Object.isFrozen(host),
        arity: invoke.length,
        value: await call,
        hijacked: window.standIn.hijacked.length,
      };
    },
    expect: {
      attempts: ["no error", "no error", "TypeError", "no error", "no error"],
      same: true,
      descriptor: [false, false, false],
      keys: ["invoke"],
      frozen: true,
      arity: 3,
      value: "host",
      hijacked: 0,
    },
  },
  {
    name: "overlapping calls settle independently, each with its own reply",
    run: async () => {
      const settled = [];
      const record = (label) => (call) =>
        call.then((value) => settled.push([label, "ok", value]), (text) => settled.push([label, "error", text]));
      const first = record("first")(window.tapburnHost.invoke("get_stats", { n: 1 }));
      const second = record("second")(window.tapburnHost.invoke("get_stats", { n: 2 }));
      const third = record("third")(window.tapburnHost.invoke("get_stats", { n: 3 }));
      window.standIn.answer(2, { value: 3 });
      window.standIn.answer(0, { error: "falhou 1" });
      await third;
      window.standIn.answer(1, { value: 2 });
      await Promise.all([first, second]);
      return settled;
    },
    expect: [["third", "ok", 3], ["first", "error", "falhou 1"], ["second", "ok", 2]],
  },
];

for (const platform of PLATFORMS) {
  for (const { name, run, expect } of CASES) {
    test(`${platform.name}: ${name}`, async (t) => {
      const { page, errors } = await open(t, platform);
      assert.deepEqual(await page.evaluate(run), expect);
      assert.deepEqual(errors, []);
    });
  }

  test(`${platform.name}: only the top frame gets the bridge, and only with a channel`, async (t) => {
    const { page } = await open(t, platform);
    const frame = page.frames().find((f) => f.url().endsWith("/frame.html"));
    assert.ok(frame, "the fixture's iframe loaded");
    assert.equal(await frame.evaluate(() => typeof window.standIn), "object", "the channel is there in the iframe");
    assert.equal(await frame.evaluate(() => "tapburnHost" in window), false);
    assert.equal(await page.evaluate(() => "tapburnHost" in window), true);

    const bare = await open(t, platform, { channel: false });
    assert.equal(await bare.page.evaluate(() => "tapburnHost" in window), false);
    assert.deepEqual(bare.errors, []);
  });

  // Each press: a selector (or a point of the 400 x 400 page, below its content), the
  // mouse button and how many presses in a row; the drag requests the host receives
  // and, per press, whether its default was prevented.
  const PRESSES = [
    { name: "primary press in a drag region from an @media rule of a <style>", target: "#grip", drags: 1, prevented: [true] },
    { name: "primary press on the no-drag child of a drag region", target: "#button", drags: 0, prevented: [false] },
    { name: "region from the <link> sheet, past @import and an unparsable selector", target: "#linked", drags: 1, prevented: [true] },
    { name: "region nested in @supports and @layer", target: "#deep", drags: 1, prevented: [true] },
    { name: "no-drag wins over drag on the same element", target: "#both", drags: 0, prevented: [false] },
    { name: "a rule inside a comment is no region", target: "#commented", drags: 0, prevented: [false] },
    { name: "right button", target: "#grip", button: "right", drags: 0, prevented: [false] },
    { name: "double click: only its first press drags", target: "#grip", clickCount: 2, drags: 1, prevented: [true, false] },
    { name: "dragRegions false: the script leaves presses in regions alone", target: "#grip", dragRegions: false, drags: 0, prevented: [false] },
    { name: "the page's background, outside every region", at: [390, 390], drags: 1, prevented: [true] },
    { name: "the page's background, dragRegions false", at: [390, 390], dragRegions: false, drags: 1, prevented: [true] },
    { name: "a background named no-drag stays the page's", at: [390, 390], rootClass: "stop", drags: 0, prevented: [false] },
    { name: "an element outside every region is not background", target: "#commented", dragRegions: false, drags: 0, prevented: [false] },
  ];
  for (const press of PRESSES) {
    test(`${platform.name}: drag: ${press.name}`, async (t) => {
      // The sheets are fetched and read once the document is parsed: wait for the
      // network to settle before pressing.
      const { page, errors } = await open(t, platform, { dragRegions: press.dragRegions ?? true, waitUntil: "networkidle" });
      if (press.rootClass) await page.evaluate((name) => document.documentElement.classList.add(name), press.rootClass);
      const options = { button: press.button ?? "left" };
      if (press.at) await page.mouse.click(...press.at, options);
      else if (press.clickCount === 2) await page.dblclick(press.target, options);
      else await page.click(press.target, options);
      const { drags, presses } = await page.evaluate(() => ({ drags: window.standIn.drags, presses: window.standIn.presses }));
      assert.deepEqual(drags, Array(press.drags).fill(platform.dragMessage));
      assert.deepEqual(presses, press.prevented);
      assert.deepEqual(errors, []);
    });
  }
}

// The panel itself, 200 x 630: every point of it that shows starts a drag. Its
// margins and the band below its content are the document's background, which drags
// on every web view; its content is the container's drag region, dragged by the
// script where the web view does not drag by regions itself (dragRegions true).
const PANEL_POINTS = [
  { name: "left margin", at: [2, 300], background: true },
  { name: "top margin", at: [100, 2], background: true },
  { name: "top left corner", at: [1, 1], background: true },
  { name: "band below the content", at: [100, 615], background: true },
  { name: "bottom edge", at: [100, 627], background: true },
  { name: "logo", centreOf: ".logo img" },
  { name: "total table", centreOf: ".table" },
  { name: "gap between two tables", between: [".table:nth-of-type(1)", ".table:nth-of-type(2)"] },
  { name: "emblem", centreOf: ".footer img" },
];

for (const platform of PLATFORMS) {
  for (const dragRegions of [true, false]) {
    test(`${platform.name}: drag: every visible point of the panel (dragRegions ${dragRegions})`, async (t) => {
      const { page, errors } = await open(t, platform, {
        dragRegions, url: panel.url, viewport: { width: 200, height: 630 }, waitUntil: "networkidle",
      });
      await page.waitForSelector("main .footer img");
      const outcomes = [];
      for (const point of PANEL_POINTS) {
        const [x, y] = point.at ?? await page.evaluate(({ centreOf, between }) => {
          if (centreOf) {
            const box = document.querySelector(centreOf).getBoundingClientRect();
            return [box.left + box.width / 2, box.top + box.height / 2];
          }
          const [upper, lower] = between.map((s) => document.querySelector(s).getBoundingClientRect());
          return [upper.left + upper.width / 2, (upper.bottom + lower.top) / 2];
        }, point);
        const before = await page.evaluate(() => window.standIn.drags.length);
        await page.mouse.click(x, y);
        const after = await page.evaluate(() => window.standIn.drags.length);
        outcomes.push(`${point.name} (${Math.round(x)},${Math.round(y)}): ${after - before}`);
      }
      const expected = PANEL_POINTS.map((point, i) =>
        outcomes[i].replace(/: \d+$/, `: ${point.background || dragRegions ? 1 : 0}`));
      assert.deepEqual(outcomes, expected);
      assert.deepEqual(errors, []);
    });
  }
}

// Linux: once a get_stats reply repeats the one before, the newest reply is handed out
// again while the host holds the watch that follows it.
const LINUX_HELPERS = () => {
  const host = window.tapburnHost;
  // A call that goes to the host, answered there with `value`.
  window.ask = (value) => {
    const index = window.standIn.calls.length;
    const call = host.invoke("get_stats", {});
    window.standIn.answer(index, { value });
    return call;
  };
  window.tick = () => new Promise((resolve) => setTimeout(resolve, 600));
  window.settle = () => new Promise((resolve) => setTimeout(resolve, 0));
};

test("linux: get_stats is kept once a reply repeats, and handed out until the host answers the watch", async (t) => {
  const { page, errors } = await open(t, PLATFORMS[0]);
  await page.evaluate(LINUX_HELPERS);
  const result = await page.evaluate(async () => {
    const host = window.tapburnHost;
    const figures = [12, 3, 5, 0.001322919312505292];
    const later = [13, 3, 5, 0.001322919312505292];
    const replies = [await window.ask(figures)];
    await window.settle();
    // One reply says nothing about whether the figures are still changing: no watch.
    const watchesAfterFirst = window.standIn.watches.length;
    await window.tick();
    replies.push(await window.ask(figures));
    await window.settle();
    const watchesAfterRepeat = structuredClone(window.standIn.watches);
    // Three more ticks, as the panel makes them: no message, each a copy of its own.
    for (let i = 0; i < 3; i++) {
      await window.tick();
      replies.push(await host.invoke("get_stats", {}));
    }
    replies[2][0] = 999;
    const callsWhileKept = window.standIn.calls.length;
    // The host says the figures changed: the next call asks again; while the replies
    // keep changing no watch is posted, and the first one repeated brings a new one.
    window.standIn.watched(0, { value: true });
    await window.settle();
    await window.tick();
    replies.push(await window.ask(later));
    await window.settle();
    const watchesWhileChanging = window.standIn.watches.length;
    await window.tick();
    replies.push(await window.ask(later));
    await window.settle();
    return { replies, watchesAfterFirst, watchesAfterRepeat, callsWhileKept, watchesWhileChanging,
             calls: window.standIn.calls.length, watches: window.standIn.watches.length };
  });
  const figures = [12, 3, 5, 0.001322919312505292];
  const later = [13, 3, 5, 0.001322919312505292];
  assert.deepEqual(result, {
    replies: [figures, figures, [999, 3, 5, 0.001322919312505292], figures, figures, later, later],
    watchesAfterFirst: 0,
    watchesAfterRepeat: [{ watch: "get_stats" }],
    callsWhileKept: 2,
    watchesWhileChanging: 1,
    calls: 4,
    watches: 2,
  });
  assert.deepEqual(errors, []);
});

test("linux: figures that change at every tick cost one message a tick, and no watch", async (t) => {
  const { page, errors } = await open(t, PLATFORMS[0]);
  await page.evaluate(LINUX_HELPERS);
  const result = await page.evaluate(async () => {
    const replies = [];
    for (let n = 1; n <= 4; n++) {
      replies.push(await window.ask([n, 0, 5 * n, 0]));
      await window.tick();
    }
    return { replies, calls: window.standIn.calls.length, watches: window.standIn.watches.length };
  });
  assert.deepEqual(result, {
    replies: [[1, 0, 5, 0], [2, 0, 10, 0], [3, 0, 15, 0], [4, 0, 20, 0]],
    calls: 4,
    watches: 0,
  });
  assert.deepEqual(errors, []);
});

test("linux: other commands, calls with arguments and failures are never answered from a kept reply", async (t) => {
  const { page, errors } = await open(t, PLATFORMS[0]);
  await page.evaluate(LINUX_HELPERS);
  const result = await page.evaluate(async () => {
    const host = window.tapburnHost;
    const outcome = (call) => call.then((value) => ["ok", value], (text) => ["error", text]);
    const settled = [];
    // A failed get_stats keeps nothing.
    const failed = outcome(host.invoke("get_stats", {}));
    window.standIn.answer(0, { error: "recusado" });
    settled.push(await failed);
    settled.push(await outcome(window.ask([1, 0, 0, 0])));
    settled.push(await outcome(window.ask([1, 0, 0, 0])));
    // Kept now; but another command and get_stats with arguments still go to the host.
    const other = outcome(host.invoke("nope", {}));
    window.standIn.answer(3, { error: "command `nope` is not registered" });
    settled.push(await other);
    const withArgs = outcome(host.invoke("get_stats", { n: 1 }));
    window.standIn.answer(4, { value: [2, 0, 0, 0] });
    settled.push(await withArgs);
    // That newer reply is the one handed out now.
    await window.tick();
    settled.push(await outcome(host.invoke("get_stats", {})));
    // A watch the host refuses ends the keeping too.
    window.standIn.watched(0, { error: "command `get_stats` is not registered" });
    await window.settle();
    settled.push(await outcome(window.ask([3, 0, 0, 0])));
    return { settled, calls: window.standIn.calls.length, watches: window.standIn.watches.length };
  });
  assert.deepEqual(result, {
    settled: [["error", "recusado"], ["ok", [1, 0, 0, 0]], ["ok", [1, 0, 0, 0]],
      ["error", "command `nope` is not registered"], ["ok", [2, 0, 0, 0]], ["ok", [2, 0, 0, 0]],
      ["ok", [3, 0, 0, 0]]],
    calls: 6,
    watches: 1,
  });
  assert.deepEqual(errors, []);
});

test("linux: calls less than half a second after one answered from the kept reply go to the host", async (t) => {
  // A kept reply settles within the task that asked; the host's replies, and its answer
  // to the watch, come as tasks. A page that awaits calls in a loop thus meets the
  // host's replies, and lets the answer to its watch in.
  const { page, errors } = await open(t, PLATFORMS[0]);
  await page.evaluate(LINUX_HELPERS);
  const result = await page.evaluate(async () => {
    const host = window.tapburnHost;
    await window.ask([1, 0, 0, 0]);
    await window.ask([1, 0, 0, 0]);
    const posted = () => window.standIn.calls.length;
    const seen = [];
    await host.invoke("get_stats", {});
    seen.push(posted());  // from the kept reply
    const soon = host.invoke("get_stats", {});
    seen.push(posted());  // too soon after it: asked
    window.standIn.answer(2, { value: [1, 0, 0, 0] });
    await soon;
    await window.tick();
    await host.invoke("get_stats", {});
    seen.push(posted());  // kept again
    return seen;
  });
  assert.deepEqual(result, [2, 3, 3]);
  assert.deepEqual(errors, []);
});

test("linux: of replies that overtake each other, the newest call's is the one compared and kept", async (t) => {
  const { page, errors } = await open(t, PLATFORMS[0]);
  await page.evaluate(LINUX_HELPERS);
  const result = await page.evaluate(async () => {
    const host = window.tapburnHost;
    const older = host.invoke("get_stats", {});
    const newer = host.invoke("get_stats", {});
    window.standIn.answer(1, { value: [2, 0, 0, 0] });
    await newer;
    window.standIn.answer(0, { value: [1, 0, 0, 0] });
    await older;
    // The newest reply was [2, 0, 0, 0]: the same again is a repeat, kept and watched.
    await window.ask([2, 0, 0, 0]);
    await window.settle();
    const asked = window.standIn.calls.length;
    const next = host.invoke("get_stats", {});
    if (window.standIn.calls.length > asked) window.standIn.answer(asked, { value: "asked the host" });
    return { next: await next, calls: window.standIn.calls.length, watches: window.standIn.watches.length };
  });
  assert.deepEqual(result, { next: [2, 0, 0, 0], calls: 3, watches: 1 });
  assert.deepEqual(errors, []);
});

test("windows: calls are numbered from 1, and stray or malformed replies change nothing", async (t) => {
  const { page, errors } = await open(t, PLATFORMS[1]);
  const result = await page.evaluate(async () => {
    const settled = [];
    const first = window.tapburnHost.invoke("get_stats", {}).then((v) => settled.push(["first", v]), (e) => settled.push(["first", e]));
    const second = window.tapburnHost.invoke("get_stats", {}).then((v) => settled.push(["second", v]), (e) => settled.push(["second", e]));
    for (const stray of [
      { id: 3, ok: true, value: "unknown id" },
      { id: "1", ok: true, value: "id as text" },
      { id: 1, ok: "yes", value: "ok not a boolean" },
      { ok: true, value: "no id" },
      null,
      "texto",
      42,
    ]) {
      window.standIn.post(stray);
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    const before = settled.length;
    window.standIn.answer(1, { value: "second" });
    window.standIn.answer(1, { value: "second again" });
    window.standIn.answer(0, { error: "first" });
    await Promise.all([first, second]);
    return { wire: window.standIn.wire, before, settled };
  });
  assert.deepEqual(result, {
    wire: [{ id: 1, cmd: "get_stats", args: {} }, { id: 2, cmd: "get_stats", args: {} }],
    before: 0,
    settled: [["second", "second"], ["first", "first"]],
  });
  assert.deepEqual(errors, []);
});
