// Injected by the Linux shell at document start, top frame of the app's own origin only.
// Places `window.tapburnHost` in the page and makes the page's drag regions
// (`-webkit-app-region: drag` / `no-drag`, which WebKitGTK ignores) move the window.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.tapburn || !handlers.tapburnDrag) return;
  const commands = handlers.tapburn;
  const dragRequests = handlers.tapburnDrag;
  const post = commands.postMessage.bind(commands);
  const postDrag = dragRequests.postMessage.bind(dragRequests);
  const PromiseCtor = Promise;

  // Rejections carry the host's text as a plain string.
  const asText = (reason) =>
    typeof reason === "string" ? reason
      : reason && typeof reason.message === "string" ? reason.message
      : String(reason);

  const invoke = (cmd, args, options) => {
    void options;  // reserved
    let sent;
    try {
      sent = post({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return PromiseCtor.reject(asText(error));
    }
    return PromiseCtor.resolve(sent).then(undefined, (reason) => {
      throw asText(reason);
    });
  };

  Object.defineProperty(window, "tapburnHost", {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  // --- Drag regions -------------------------------------------------------------
  const APP_REGION = /-webkit-app-region\s*:\s*(no-drag|drag)\s*(?:!important\s*)?(?:;|$)/gi;
  const dragSelectors = [];
  const noDragSelectors = [];

  const usable = (selector) => {
    try {
      document.querySelector(selector);
      return true;
    } catch {
      return false;
    }
  };

  // Index just past the block that opens at `open` (a "{"), skipping strings.
  const blockEnd = (text, open) => {
    let depth = 0;
    for (let i = open; i < text.length; i++) {
      const c = text[i];
      if (c === '"' || c === "'") {
        const close = text.indexOf(c, i + 1);
        if (close < 0) return text.length;
        i = close;
      } else if (c === "{") {
        depth++;
      } else if (c === "}" && --depth === 0) {
        return i + 1;
      }
    }
    return text.length;
  };

  // Collects the selectors of every rule whose declarations set an app region,
  // descending into conditional group rules (@media, @supports, ...).
  const collect = (text) => {
    let pos = 0;
    while (pos < text.length) {
      const open = text.indexOf("{", pos);
      if (open < 0) return;
      const prelude = text.slice(pos, open).trim();
      const end = blockEnd(text, open);
      const body = text.slice(open + 1, end - 1);
      if (prelude.startsWith("@")) {
        if (/^@(media|supports|layer|container|document)\b/i.test(prelude)) collect(body);
      } else {
        let region = null;
        for (const match of body.matchAll(APP_REGION)) region = match[1].toLowerCase();
        if (region && usable(prelude)) {
          (region === "drag" ? dragSelectors : noDragSelectors).push(prelude);
        }
      }
      pos = end;
    }
  };

  const sheetTexts = () => {
    const texts = [];
    for (const node of document.querySelectorAll("style, link[rel~='stylesheet'][href]")) {
      if (node.localName === "style") {
        texts.push(PromiseCtor.resolve(node.textContent || ""));
      } else if (new URL(node.href, location.href).origin === location.origin) {
        texts.push(fetch(node.href).then((r) => (r.ok ? r.text() : "")).catch(() => ""));
      }
    }
    return PromiseCtor.all(texts);
  };

  const matchesAny = (element, selectors) => selectors.some((s) => element.matches(s));

  // The nearest element that names a region decides; no-drag wins on a tie.
  const inDragRegion = (target) => {
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      if (matchesAny(el, noDragSelectors)) return false;
      if (matchesAny(el, dragSelectors)) return true;
    }
    return false;
  };

  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || dragSelectors.length === 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target && inDragRegion(target)) postDrag(null);
  }, true);

  const scan = () => {
    sheetTexts().then((texts) => {
      for (const text of texts) collect(text.replace(/\/\*[\s\S]*?\*\//g, ""));
    });
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", scan, { once: true });
  } else {
    scan();
  }
})();
