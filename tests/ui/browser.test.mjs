// The panel in a real Chromium, served from ui/ on 127.0.0.1, with a stand-in
// host bridge and a controlled clock.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { startServer } from "./server.mjs";

const SCREENSHOT = fileURLToPath(new URL("../../docs/panel.png", import.meta.url));
const REPLY = [1234, 567, 1000000, 264.5833];

const PANEL = { viewport: { width: 200, height: 630 }, deviceScaleFactor: 1 };

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens the panel in a browser context of its own, with a stand-in bridge that
// records its calls and answers with `reply`, and with a fake clock so the ticks
// come when the test says. Closing the page's context ends it.
async function openPanel(reply = REPLY) {
  const context = await browser.newContext(PANEL);
  // The fake clock belongs to the context. Set and paused while the context has no
  // page yet, it stands still from the first instant of every document: a clock
  // installed in a live page would run in real time until the pause reached it.
  await context.clock.install({ time: new Date("2030-01-01T00:00:00Z") });
  await context.clock.pauseAt(new Date("2030-01-01T00:00:00Z"));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  await page.addInitScript((answer) => {
    window.standInCalls = [];
    window.tapburnHost = {
      invoke(...args) {
        window.standInCalls.push(args);
        return Promise.resolve(answer);
      },
    };
  }, reply);
  await page.goto(server.url);
  await page.waitForFunction(() => [...document.images].every((img) => img.complete) && document.images.length === 2);
  return { page, errors };
}

const figures = (page) => page.$$eval("main .value", (nodes) => nodes.map((n) => n.textContent));

test("markup: head in order, one empty mount element, fifteen style rules", async () => {
  const page = await browser.newPage(PANEL);
  await page.route("**/assets/index-CkS2kabz.js", (route) => route.abort());
  await page.goto(server.url);
  const doc = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    head: [...document.head.children].map((el) => [el.tagName, ...[...el.attributes].map((a) => `${a.name}=${a.value}`)]),
    body: [...document.body.children].map((el) => el.outerHTML),
    inline: document.querySelectorAll("script:not([src]), style, [style]").length,
    selectors: [...document.styleSheets[0].cssRules].map((rule) => rule.selectorText),
    text: document.body.innerText.trim(),
    background: getComputedStyle(document.body).backgroundColor,
  }));
  assert.deepEqual(doc.head, [
    ["META", "charset=UTF-8"],
    ["META", "name=viewport", "content=width=device-width, initial-scale=1.0"],
    ["TITLE"],
    ["SCRIPT", "type=module", "crossorigin=", "src=/assets/index-CkS2kabz.js"],
    ["LINK", "rel=stylesheet", "crossorigin=", "href=/assets/index-RYborO7R.css"],
  ]);
  assert.equal(doc.lang, "en");
  assert.equal(doc.charset, "UTF-8");
  assert.equal(doc.inline, 0);
  assert.deepEqual(doc.selectors, [
    "html, body, #root", ":root", "*", ".header-draggable", "body", ".logo", ".footer", ".container",
    ".table", ".table th", ".table td", ".table .field", ".table .value", ".table .value.total",
    ".table th, .table td, .table .field, .table .value",
  ]);
  // Without the script the page is the dark background and nothing else.
  assert.deepEqual(doc.body, ['<div id="root"></div>']);
  assert.equal(doc.text, "");
  assert.equal(doc.background, "rgb(18, 18, 18)");
  await page.close();
});

test("the panel's element tree, classes, texts and tooltips", async () => {
  const { page, errors } = await openPanel();
  const tree = await page.evaluate(() => {
    const walk = (el) => {
      const attrs = [...el.attributes].map((a) => ` ${a.name}="${a.value}"`).join("");
      const inner = [...el.childNodes].map((n) => (n.nodeType === 3 ? n.data : walk(n))).join("");
      return `<${el.tagName.toLowerCase()}${attrs}>${inner}</${el.tagName.toLowerCase()}>`;
    };
    return [...document.getElementById("root").children].map(walk);
  });
  const td = (title, label) => `<td title="${title}"><div class="value">0</div><div class="field">${label}</div></td>`;
  const pair = (header, left, right) =>
    `<table class="table"><thead><tr><th colspan="2">${header}</th></tr></thead>` +
    `<tbody><tr>${td(...left)}${td(...right)}</tr></tbody></table>`;
  assert.deepEqual(tree, [
    '<main class="container header-draggable">' +
    '<div class="logo"><img src="logo.png" alt="logo" width="120"></img></div>' +
    '<table class="table"><tbody><tr><td title="Quantidade total de calorias consumidas">' +
    '<div class="value total">0</div><div class="field">CALORIAS TOTAIS</div></td></tr></tbody></table>' +
    pair("TECLAS APERTADAS",
      ["Quantidade de teclas pressionadas", "teclas"],
      ["Quantidade calorias consumidas pressionando as teclas", "calorias"]) +
    pair("CLIQUES REALIZADOS",
      ["Quantidade de clicks realizados", "cliques"],
      ["Quantidade calorias consumidas clicando", "calorias"]) +
    pair("DISTÂNCIA PERCORRIDA",
      ["Distancia percorrida arrastando o mouse, considerando PPI de 96", "metros"],
      ["Quantidade calorias consumidas arrastando o mouse", "calorias"]) +
    '<div class="footer"><img src="orvanta.png" alt="footer" width="50"></img></div></main>',
  ]);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("images load at their pixel sizes and show centred at 120 px and 50 px", async () => {
  const { page, errors } = await openPanel();
  const images = await page.$$eval("img", (imgs) => imgs.map((img) => {
    const box = img.getBoundingClientRect();
    const block = img.parentElement.getBoundingClientRect();
    return {
      src: new URL(img.src).pathname,
      natural: [img.naturalWidth, img.naturalHeight],
      shown: [box.width, Math.round(box.height * 10) / 10],
      offCentre: Math.abs(box.left + box.width / 2 - (block.left + block.width / 2)),
    };
  }));
  assert.deepEqual(images.map(({ offCentre, ...rest }) => rest), [
    { src: "/logo.png", natural: [512, 512], shown: [120, 120] },
    { src: "/orvanta.png", natural: [1928, 1474], shown: [50, 38.2] },
  ]);
  for (const image of images) assert.ok(image.offCentre < 1, `${image.src} is centred`);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("figures read 0 for one period, then the host's figures", async () => {
  const { page, errors } = await openPanel();
  assert.deepEqual(await figures(page), Array(7).fill("0"));
  await page.clock.runFor(999);
  assert.equal(await page.evaluate(() => window.standInCalls.length), 0);
  assert.deepEqual(await figures(page), Array(7).fill("0"));

  await page.clock.runFor(1);
  await page.waitForFunction(() => document.querySelector(".total").textContent !== "0");
  assert.deepEqual(await figures(page), ["11.184", "1.234K", "0.617", "567", "0.567", "264.583", "10"]);
  assert.deepEqual(await page.evaluate(() => window.standInCalls), [["get_stats", {}]]);

  await page.clock.runFor(3000);
  assert.equal(await page.evaluate(() => window.standInCalls.length), 4);
  assert.deepEqual(errors, []);
  await page.context().close();
});

test("no text on the panel can be selected", async () => {
  const { page } = await openPanel();
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.querySelector(".total").textContent !== "0");
  await page.keyboard.press("Control+A");
  assert.equal(await page.evaluate(() => window.getSelection().toString()), "");

  const total = await page.locator(".table").first().boundingBox();
  await page.mouse.move(total.x + 2, total.y + 2);
  await page.mouse.down();
  await page.mouse.move(total.x + total.width - 2, total.y + total.height - 2, { steps: 5 });
  await page.mouse.up();
  await page.mouse.dblclick(total.x + total.width / 2, total.y + 20);
  assert.equal(await page.evaluate(() => window.getSelection().toString()), "");

  const selectable = await page.evaluate(() => [...document.querySelectorAll("*")]
    .filter((el) => getComputedStyle(el).userSelect !== "none").map((el) => el.tagName));
  assert.deepEqual(selectable, []);
  await page.context().close();
});

test("the drag region and the move cursor cover the whole panel", async () => {
  const { page } = await openPanel();
  const cover = await page.evaluate(() => {
    const main = document.querySelector("main");
    const box = main.getBoundingClientRect();
    const body = document.body.getBoundingClientRect();
    // The panel is the rounded rectangle of the mount element (radius 10 px);
    // outside its corners nothing is painted and the desktop shows through.
    const radius = 10;
    const inCorner = (x, y) => {
      const cx = Math.min(Math.max(x, box.left + radius), box.right - radius);
      const cy = Math.min(Math.max(y, box.top + radius), box.bottom - radius);
      return Math.hypot(x - cx, y - cy) > radius - 1;
    };
    const misses = [];
    let probed = 0;
    for (let y = Math.ceil(box.top); y < box.bottom; y += 3) {
      for (let x = Math.ceil(box.left); x < box.right; x += 3) {
        if (inCorner(x + 0.5, y + 0.5)) continue;
        probed += 1;
        const el = document.elementFromPoint(x, y);
        if (el.closest(".header-draggable") !== main || getComputedStyle(el).cursor !== "move") {
          misses.push(`${x},${y} ${el.tagName}`);
        }
      }
    }
    const region = getComputedStyle(main);
    return {
      box: [box.left, box.top, box.width, box.height],
      body: [body.left, body.top, body.width, body.height],
      region: region.getPropertyValue("app-region") || region.getPropertyValue("-webkit-app-region"),
      probed,
      misses,
    };
  });
  assert.deepEqual(cover.box, cover.body, "the container fills the body inside its margin");
  assert.deepEqual(cover.box.slice(0, 3), [5, 5, 190]);
  assert.equal(cover.region, "drag");
  assert.ok(cover.probed > 10000, `probed ${cover.probed} points`);
  assert.deepEqual(cover.misses, []);
  await page.context().close();
});

// The pixels of an 8-bit RGB or RGBA, non-interlaced PNG (as Chromium writes them; RGB
// when every pixel is opaque): rgba(x, y) gives [r, g, b, a].
function rgbaPixels(png) {
  assert.equal(png[24], 8, "8-bit");
  assert.equal(png[28], 0, "not interlaced");
  const channels = { 2: 3, 6: 4 }[png[25]];
  assert.ok(channels, `colour type ${png[25]}`);
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const chunks = [];
  for (let at = 8; at < png.length; at += 12 + png.readUInt32BE(at)) {
    if (png.toString("latin1", at + 4, at + 8) === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + png.readUInt32BE(at)));
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? out[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      out[y * stride + i] = raw[y * (stride + 1) + 1 + i] + predictor;
    }
  }
  return (x, y) => {
    const pixel = [...out.subarray(y * stride + x * channels, y * stride + (x + 1) * channels)];
    return channels === 4 ? pixel : [...pixel, 255];
  };
}

test("screenshot of the panel at 200 x 630: see-through around the body's rounded box", async () => {
  const { page } = await openPanel();
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.querySelector(".total").textContent === "11.184");
  fs.mkdirSync(path.dirname(SCREENSHOT), { recursive: true });
  // Without the browser's own white behind the page: what the page paints, as the
  // transparent web view of either shell shows it over the desktop.
  const png = await page.screenshot({ path: SCREENSHOT, omitBackground: true });
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [200, 630]);
  const [left, top, right, bottom] = await page.evaluate(() => {
    const box = document.body.getBoundingClientRect();
    return [box.left, box.top, box.right, box.bottom].map(Math.round);
  });
  assert.deepEqual([left, top, right], [5, 5, 195]);
  const rgba = rgbaPixels(png);
  const clear = [0, 0, 0, 0];
  const dark = [18, 18, 18, 255];
  const points = [
    ["window pixel (0, 0)", 0, 0, clear],
    ["top margin", 100, top - 3, clear],
    ["left margin", left - 4, 315, clear],
    ["right margin", right + 2, 315, clear],
    ["below the body", 100, bottom + 2, clear],
    ["outside the body's top-left corner", left + 1, top + 1, clear],
    ["outside the body's bottom-right corner", right - 2, bottom - 2, clear],
    ["window's last pixel", 199, 629, clear],
    ["inside the body's top-left corner", left + 5, top + 5, dark],
    ["inside the body's bottom-right corner", right - 6, bottom - 6, dark],
    ["body beside the tables", left + 5, 315, dark],
  ];
  assert.deepEqual(points.map(([label, x, y]) => [label, rgba(x, y)]),
    points.map(([label, , , want]) => [label, want]));
  await page.context().close();
});
