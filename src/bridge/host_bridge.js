// The page side of the host bridge, the same on every platform. Each shell injects it
// at document start as
//   <this function>(<transport>, <options>);
// where <transport> is an expression for the platform's channel to the host
// (src/<platform>/bridge_transport.js): `{ call(message) -> Promise, drag() }`, or null
// when this document has none; and <options> is `{"dragRegions": boolean}`: whether
// presses on the page's `-webkit-app-region` areas are turned into drag requests here,
// for web views that do not do it themselves. Presses on the document's own background
// are drag requests on every web view. Contract: docs/host-bridge.md.
((transport, options) => {
  "use strict";
  if (!transport || window !== window.top) return;
  // Taken now: a page that later replaces postMessage, Promise or fetch does not
  // redirect the bridge.
  const call = transport.call.bind(transport);
  const drag = transport.drag.bind(transport);
  const PromiseCtor = Promise;
  const load = window.fetch.bind(window);

  // Every failure reaches the page as a plain string.
  const asText = (reason) =>
    typeof reason === "string" ? reason
      : reason && typeof reason.message === "string" ? reason.message
      : String(reason);

  const invoke = (cmd, args, options) => {
    void options;  // reserved
    let reply;
    try {
      reply = call({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (reason) {
      return PromiseCtor.reject(asText(reason));
    }
    return PromiseCtor.resolve(reply).then(undefined, (reason) => {
      throw asText(reason);
    });
  };

  Object.defineProperty(window, "tapburnHost", {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const regionsHere = Boolean(options && options.dragRegions);

  // Drag regions come from the style sheets' text: some engines drop the property from
  // the CSSOM. Each innermost `prelude { declarations }` block is a rule (the prelude
  // taken after any `;`, so that `@import ...;` statements fall away); preludes that
  // start with "@" are not selectors, and the group rules around a rule (@media,
  // @supports, @layer, @container) are looked through.
  const BLOCK = /([^{};]*)\{([^{}]*)\}/g;
  const REGION = /(?:^|;)\s*-webkit-app-region\s*:\s*(drag|no-drag)\s*(?:!\s*important\s*)?(?=;|$)/gi;
  const regions = { drag: [], "no-drag": [] };
  const parses = (selector) => {
    try {
      document.createDocumentFragment().querySelector(selector);
      return true;
    } catch {
      return false;
    }
  };
  const collect = (text) => {
    for (const [, prelude, body] of text.replace(/\/\*[\s\S]*?(?:\*\/|$)/g, "").matchAll(BLOCK)) {
      const selector = prelude.trim();
      let region = null;  // the last declaration wins
      for (const [, value] of body.matchAll(REGION)) region = value.toLowerCase();
      if (region && selector && !selector.startsWith("@") && parses(selector)) regions[region].push(selector);
    }
  };
  const sheetText = (node) => {
    if (node.localName === "style") return node.textContent;
    if (new URL(node.href).origin !== location.origin) return "";
    return load(node.href).then((response) => (response.ok ? response.text() : "")).catch(() => "");
  };
  const scan = () => {
    const nodes = document.querySelectorAll("style, link[rel~='stylesheet' i][href]");
    PromiseCtor.all([...nodes].map(sheetText)).then((texts) => texts.forEach(collect));
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", scan, { once: true });
  } else {
    scan();
  }

  // The nearest element that a region names decides; no-drag wins on the same element.
  const regionAt = (target) => {
    for (let el = target; el; el = el.parentElement) {
      if (regions["no-drag"].some((s) => el.matches(s))) return "no-drag";
      if (regions.drag.some((s) => el.matches(s))) return "drag";
    }
    return null;
  };

  // Whether a press on `target` moves the window from here. The root and the body
  // cover the whole window, so a press that lands on them, outside every region, is a
  // press on the panel's own surface: its margins and the band below its content drag
  // too, see-through as they are (the window takes every press inside its rectangle).
  // A web view that drags by the regions itself never hands those presses to the page.
  const dragsHere = (target) => {
    const region = regionAt(target);
    if (region === "drag") return regionsHere;
    return region === null && (target === document.documentElement || target === document.body);
  };

  // Only the primary button's first press: the second press of a double click starts
  // no drag, so the page still gets its double click.
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || !(event.target instanceof Element)) return;
    if (!dragsHere(event.target)) return;
    event.preventDefault();
    drag();
  }, true);
})
