// Tiny static server for the panel's files, answering the way the program's
// shell does: one trailing "/" dropped, percent-escapes decoded, and anything
// unknown (or the bare origin) served as /index.html.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import path from "node:path";

export const UI_DIR = fileURLToPath(new URL("../../ui/", import.meta.url));

const TYPES = {
  ".html": "text/html",
  ".css": "text/css",
  ".js": "text/javascript",
  ".png": "image/png",
};

async function load(key) {
  const file = path.join(UI_DIR, key);
  if (!file.startsWith(UI_DIR)) return null;
  try {
    return await readFile(file);
  } catch {
    return null;
  }
}

export async function startServer() {
  const server = createServer(async (req, res) => {
    let key = new URL(req.url, "http://127.0.0.1").pathname;
    if (key.endsWith("/")) key = key.slice(0, -1);
    try {
      key = decodeURIComponent(key);
    } catch {
      key = "";
    }
    let body = key ? await load(key) : null;
    if (!body) {
      key = "/index.html";
      body = await load(key);
    }
    res.writeHead(200, {
      "Content-Type": TYPES[path.extname(key)] || "application/octet-stream",
      "Cache-Control": "no-store",
    });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
