// The host bridge's transport in WebKitGTK (see src/bridge/host_bridge.js): the
// "tapburn" script message handler answers each call with a reply (its promise rejects
// with an Error carrying the host's text); "tapburnDrag" takes drag requests.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const commands = handlers && handlers.tapburn;
  const drags = handlers && handlers.tapburnDrag;
  if (!commands || !drags) return null;
  const post = commands.postMessage.bind(commands);
  const postDrag = drags.postMessage.bind(drags);
  return {
    call: (message) => post(message),
    drag: () => {
      postDrag(null);
    },
  };
})()
