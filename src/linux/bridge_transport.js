// The host bridge's transport in WebKitGTK (see src/bridge/host_bridge.js): the
// "tapburn" script message handler answers each call with a reply (its promise rejects
// with an Error carrying the host's text); "tapburnDrag" takes drag requests.
//
// The figures change only with the user's input, and every message between the page and
// the program wakes both processes several times over. So once a get_stats reply is the
// same as the one before (the figures stood still for a tick), it is kept and handed out
// again, a fresh copy each time, while the host holds the watch posted after it ({watch:
// "get_stats"}); the host answers that watch once its reply would differ, or after a
// while, and the next call asks it again. While the figures keep changing (the user at
// work), a watch would be answered at once: none is posted, and each call is one message.
// A call with arguments (the page sends none) always goes to the host, and so does a call
// that comes less than half a second after the last one answered from the kept reply: a
// kept reply settles within the same task, so a page that awaits calls in a loop must
// meet the host's replies, which come as tasks, to let the host's answer to the watch in.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const commands = handlers && handlers.tapburn;
  const drags = handlers && handlers.tapburnDrag;
  if (!commands || !drags) return null;
  const post = commands.postMessage.bind(commands);
  const postDrag = drags.postMessage.bind(drags);
  // Taken now, like the channel's functions.
  const { parse, stringify } = JSON;
  const keysOf = Object.keys;
  const prototypeOf = Object.getPrototypeOf;
  const OBJECT = Object.prototype;
  const resolved = Promise.resolve.bind(Promise);
  const clock = performance.now.bind(performance);

  const KEPT = "get_stats";
  const SPACING_MS = 500;
  let kept = null;   // the JSON text of the newest reply, while the host holds the watch
  let last = null;   // the JSON text of the newest reply, kept or not
  let newest = 0;    // the number of the call that `last` answers
  let sent = 0;      // calls sent so far
  let watching = false;
  let handedOut = -Infinity;  // when a call was last answered from `kept`
  const noArguments = (args) =>
    args !== null && typeof args === "object" && prototypeOf(args) === OBJECT && keysOf(args).length === 0;
  const forget = () => {
    kept = null;
    watching = false;
  };
  const watch = () => {
    watching = true;
    let posted;
    try {
      posted = post({ watch: KEPT });
    } catch {
      forget();
      return;
    }
    resolved(posted).then(forget, forget);
  };
  const keep = (number, value) => {
    // Replies can overtake each other: only the newest call's counts.
    if (number <= newest) return;
    newest = number;
    const text = stringify(value);
    if (typeof text !== "string") return;  // nothing JSON can carry: ask again next time
    const unchanged = text === last;
    last = text;
    if (!unchanged && !watching) return;  // still changing: a watch would be answered at once
    kept = text;
    if (!watching) watch();
  };

  return {
    call: (message) => {
      if (message.cmd === KEPT && kept !== null && noArguments(message.args)) {
        const now = clock();
        if (now - handedOut >= SPACING_MS) {
          handedOut = now;
          return resolved(parse(kept));
        }
      }
      const reply = post(message);
      if (message.cmd !== KEPT) return reply;
      const number = ++sent;
      return resolved(reply).then((value) => {
        keep(number, value);
        return value;
      });
    },
    drag: () => {
      postDrag(null);
    },
  };
})()
