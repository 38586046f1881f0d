// The host bridge's transport in WebView2 (see src/bridge/host_bridge.js). A call is
// posted as {id, cmd, args} and answered by a "message" event whose data is
// {id, ok: true, value} or {id, ok: false, error: "text"}; a drag request is
// {drag: true}. Ids count from 1; replies may come in any order.
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return null;
  const post = webview.postMessage.bind(webview);
  const PromiseCtor = Promise;
  const pending = new Map();
  let nextId = 1;
  // Replies to no pending call, and anything not shaped like a reply, are ignored.
  webview.addEventListener("message", (event) => {
    const reply = event.data;
    if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean") return;
    const settle = pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    if (reply.ok) settle.resolve(reply.value);
    else settle.reject(reply.error);
  });
  return {
    call: (message) => new PromiseCtor((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        post({ id, cmd: message.cmd, args: message.args });
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    }),
    drag: () => {
      post({ drag: true });
    },
  };
})()
