// The shipped images and icons: formats and sizes the page and the program rely on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

const read = (file) => readFileSync(new URL(`../../${file}`, import.meta.url));

function pngHeader(bytes) {
  assert.equal(bytes.subarray(0, 8).toString("hex"), "89504e470d0a1a0a", "PNG signature");
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return {
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    bitDepth: bytes[24],
    colourType: bytes[25],
    interlace: bytes[28],
  };
}

test("PNG files are 8-bit RGBA, not interlaced, at their pixel sizes", () => {
  const cases = [
    ["ui/logo.png", 512, 512],
    ["ui/orvanta.png", 1928, 1474],
    ["config/icons/tapburn-256.png", 256, 256],
  ];
  for (const [file, width, height] of cases) {
    assert.deepEqual(pngHeader(read(file)), { width, height, bitDepth: 8, colourType: 6, interlace: 0 }, file);
  }
});

test("window icon is 16 x 16 raw RGBA with a see-through border and an opaque middle", () => {
  const pixels = read("config/icons/icon-16.rgba");
  assert.equal(pixels.length, 16 * 16 * 4);
  const alpha = (x, y) => pixels[(y * 16 + x) * 4 + 3];
  assert.deepEqual([alpha(0, 0), alpha(15, 0), alpha(0, 15), alpha(15, 15)], [0, 0, 0, 0]);
  assert.equal(alpha(8, 8), 255);
});

test("Windows icon holds 16..128 as 32-bit bitmaps and 256 as PNG", () => {
  const ico = read("config/icons/tapburn.ico");
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1], "icon resource header");
  const entries = [];
  for (let i = 0; i < ico.readUInt16LE(4); i += 1) {
    const at = 6 + 16 * i;
    const size = ico[at] || 256;
    assert.equal(ico[at + 1] || 256, size, "square");
    const offset = ico.readUInt32LE(at + 12);
    const image = ico.subarray(offset, offset + ico.readUInt32LE(at + 8));
    if (image.subarray(0, 4).toString("latin1") === "\x89PNG") {
      const header = pngHeader(image);
      entries.push([size, `png ${header.width}x${header.height} type ${header.colourType}`]);
    } else {
      // BITMAPINFOHEADER: height counts the colour rows and the mask rows.
      entries.push([size, `bmp ${image.readInt32LE(4)}x${image.readInt32LE(8) / 2} ${image.readUInt16LE(14)}-bit`]);
    }
  }
  assert.deepEqual(entries, [
    ...[16, 24, 32, 48, 64, 72, 96, 128].map((n) => [n, `bmp ${n}x${n} 32-bit`]),
    [256, "png 256x256 type 6"],
  ]);
});
