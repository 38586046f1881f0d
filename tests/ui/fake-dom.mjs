// Just enough of a DOM for the panel to mount into under Node: elements with
// attributes and children, and text nodes. The document counts the figures put on
// screen as fresh text nodes (an element's textContent set: textWrites) and the
// changes of a text node's own data (dataWrites) apart.

class FakeText {
  constructor(doc, data) {
    this.ownerDocument = doc;
    this.parentNode = null;
    this.nodeType = 3;
    this._data = String(data);
  }
  get data() {
    return this._data;
  }
  set data(value) {
    this._data = String(value);
    this.ownerDocument.dataWrites += 1;
  }
  get textContent() {
    return this._data;
  }
}

class FakeElement {
  constructor(doc, tag) {
    this.ownerDocument = doc;
    this.parentNode = null;
    this.nodeType = 1;
    this.tagName = tag.toUpperCase();
    this.attributes = new Map();
    this.childNodes = [];
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  appendChild(child) {
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    this.childNodes.push(child);
    return child;
  }
  removeChild(child) {
    const at = this.childNodes.indexOf(child);
    if (at < 0) throw new Error("not a child");
    this.childNodes.splice(at, 1);
    child.parentNode = null;
    return child;
  }
  get children() {
    return this.childNodes.filter((node) => node.nodeType === 1);
  }
  get textContent() {
    return this.childNodes.map((node) => node.textContent).join("");
  }
  // As in a browser: every child goes, and a non-empty text comes in as one new text node.
  set textContent(value) {
    for (const child of this.childNodes) child.parentNode = null;
    this.childNodes = [];
    const text = String(value);
    if (text !== "") this.appendChild(this.ownerDocument.createTextNode(text));
    this.ownerDocument.textWrites += 1;
  }
  // Elements below this one (depth first) whose class list holds `cls`.
  byClass(cls) {
    const found = [];
    const walk = (node) => {
      for (const child of node.children) {
        if ((child.getAttribute("class") || "").split(" ").includes(cls)) found.push(child);
        walk(child);
      }
    };
    walk(this);
    return found;
  }
}

export class FakeDocument {
  constructor() {
    this.textWrites = 0;
    this.dataWrites = 0;
  }
  createElement(tag) {
    return new FakeElement(this, tag);
  }
  createTextNode(data) {
    return new FakeText(this, data);
  }
}

// A compact picture of an element tree: tag, attributes, then children.
export function outline(node) {
  if (node.nodeType === 3) return JSON.stringify(node.data);
  const attrs = [...node.attributes].map(([name, value]) => ` ${name}=${JSON.stringify(value)}`).join("");
  return `<${node.tagName.toLowerCase()}${attrs}>${node.childNodes.map(outline).join("")}`;
}
