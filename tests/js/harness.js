"use strict";
// A stand-in for the client's main process: a folder laid out like the archive root with the
// real generated fontpatch.js, the fonts, and an "electron" module whose app and web contents
// record what the runtime script does to them.
const { execFileSync } = require("node:child_process");
const { EventEmitter } = require("node:events");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const TOOL = process.env.QM_GENERATED_TEXT;
if (!TOOL) throw new Error("QM_GENERATED_TEXT must name the generated_text tool");

function generated(...args) {
  return execFileSync(TOOL, args, { encoding: "utf8" });
}

class FakeWebContents extends EventEmitter {
  constructor(url) {
    super();
    this.url = url;
    this.destroyed = false;
    this.css = [];
    this.scripts = [];
    this.failInsert = null;
    this.failExecute = null;
  }
  isDestroyed() { return this.destroyed; }
  getURL() { return this.url; }
  async insertCSS(css) {
    if (this.failInsert) throw this.failInsert;
    this.css.push(css);
    return "key";
  }
  async executeJavaScript(code) {
    if (this.failExecute) throw this.failExecute;
    this.scripts.push(code);
  }
  // Fires "dom-ready" and waits until the handler's asynchronous work is over.
  async domReady() {
    this.emit("dom-ready", {});
    await settle();
  }
}

class FakeApp extends EventEmitter {
  open(url) {
    const wc = new FakeWebContents(url);
    this.emit("web-contents-created", {}, wc);
    return wc;
  }
}

function settle() {
  return new Promise((resolve) => setImmediate(() => setImmediate(resolve)));
}

// Records console.error/warn while fn runs; returns the text of each call.
async function captureConsole(fn) {
  const lines = [];
  const saved = { error: console.error, warn: console.warn };
  const record = (level) => (...args) => lines.push({ level, args, text: args.map(String).join(" ") });
  console.error = record("error");
  console.warn = record("warn");
  try {
    await fn();
  } finally {
    Object.assign(console, saved);
  }
  return lines;
}

let serial = 0;

// Lays out a client folder. `fonts` maps archive file names to their bytes; `electron` is what
// require("electron") returns there (null: no such module).
function makeClient({ bold = true, fonts = {}, electron = { app: new FakeApp() } } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qm-client-"));
  fs.writeFileSync(path.join(dir, "fontpatch.js"), generated("runtime", bold ? "bold" : "regular"));
  for (const [name, bytes] of Object.entries(fonts)) fs.writeFileSync(path.join(dir, name), bytes);
  if (electron !== null) {
    const key = `__qmElectron${++serial}`;
    globalThis[key] = electron;
    const mod = path.join(dir, "node_modules", "electron");
    fs.mkdirSync(mod, { recursive: true });
    fs.writeFileSync(path.join(mod, "index.js"), `module.exports = globalThis.${key};\n`);
  }
  return {
    dir,
    app: electron && electron.app,
    load: () => require(path.join(dir, "fontpatch.js")),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// The page-side loader text the runtime script hands to a matching page.
async function loaderText(fonts, bold = true) {
  const client = makeClient({ bold, fonts });
  try {
    client.load();
    const wc = client.app.open("https://discord.com/app");
    await wc.domReady();
    if (wc.scripts.length !== 1) throw new Error(`expected one loader, got ${wc.scripts.length}`);
    return wc.scripts[0];
  } finally {
    client.remove();
  }
}

module.exports = { generated, FakeApp, makeClient, captureConsole, settle, loaderText };
