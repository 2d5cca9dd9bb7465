"use strict";
// The page-side loader that the runtime script produced, run in Debian's headless Chromium on a
// page with real WOFF fonts made from DejaVu Sans.
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");
const { generated, loaderText } = require("./harness");

const DEJAVU = "/usr/share/fonts/truetype/dejavu";

function onPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const file = path.join(dir || ".", name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error(`${name} not found on PATH`);
}

// WOFF files made now from the packaged TrueType fonts.
function makeWoffs(dir) {
  const woff = {};
  for (const [name, ttf] of [["torunaveli.woff", "DejaVuSans.ttf"], ["torunaveli_bold.woff", "DejaVuSans-Bold.ttf"]]) {
    const copy = path.join(dir, ttf);
    fs.copyFileSync(path.join(DEJAVU, ttf), copy);
    execFileSync(onPath("sfnt2woff"), [copy]);
    woff[name] = fs.readFileSync(copy.replace(/\.ttf$/, ".woff"));
    assert.equal(woff[name].subarray(0, 4).toString("latin1"), "wOFF");
  }
  return woff;
}

const PAGE = `<!doctype html><meta charset="utf-8">
<style>:root { --font-primary: "gg sans", serif; } body { font-family: var(--font-primary); }</style>
<body><p id="t">Quellmarigold ほげ</p></body>`;

let browser, dir, woff, pageUrl;

test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "qm-browser-"));
  woff = makeWoffs(dir);
  fs.writeFileSync(path.join(dir, "page.html"), PAGE);
  pageUrl = pathToFileURL(path.join(dir, "page.html")).href;
  // What the browser itself leaves in its temporary folder (older Chromiums leave a
  // ".org.chromium.Chromium.*" folder behind) goes with the test's own folder.
  const browserTmp = path.join(dir, "browser-tmp");
  fs.mkdirSync(browserTmp);
  browser = await chromium.launch({
    executablePath: onPath("chromium"),
    headless: true,
    env: { ...process.env, TMPDIR: browserTmp },
  });
});

test.after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function openPage() {
  const page = await browser.newPage();
  const warnings = [];
  page.on("console", (msg) => { if (msg.type() === "warning") warnings.push(msg.text()); });
  await page.goto(pageUrl);
  return { page, warnings };
}

const torunaveliFaces = (page) =>
  page.evaluate(() => [...document.fonts].filter((f) => f.family === "Torunaveli")
    .map((f) => [f.weight, f.style, f.status]));

// The fonts Chromium actually used to draw the paragraph.
async function renderedFonts(page) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument");
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#t" });
  await cdp.send("CSS.enable");
  const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
  return fonts;
}

test("the faces load, stay registered once, and draw the client's text", async () => {
  const loader = await loaderText(woff);
  const { page, warnings } = await openPage();
  await page.addStyleTag({ content: generated("css") });
  await page.evaluate(loader);
  const expected = [["400", "normal", "loaded"], ["700", "normal", "loaded"]];
  assert.deepEqual(await torunaveliFaces(page), expected);
  assert.equal(await page.evaluate(() => window.__fontPatchLoaded), true);
  assert.equal(await page.evaluate(() => document.fonts.check("700 16px Torunaveli")), true);

  await page.evaluate(loader);
  assert.deepEqual(await torunaveliFaces(page), expected, "a second run registers nothing");
  assert.deepEqual(warnings, []);

  const style = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
  assert.match(style, /^"?Torunaveli"?, "gg sans", "Hiragino Sans", "ヒラギノ角ゴ ProN W3"/);
  const fonts = await renderedFonts(page);
  assert.ok(fonts.some((f) => f.isCustomFont && /DejaVu Sans/.test(f.familyName)), JSON.stringify(fonts));
  await page.close();
});

test("a page-side failure warns and leaves the flag unset, so the next run retries", async (t) => {
  const cases = [
    ["bytes that are no font", () => ({ ...woff, "torunaveli.woff": Buffer.from("not a font at all") })],
    ["a truncated bold face", () => ({ ...woff, "torunaveli_bold.woff": woff["torunaveli_bold.woff"].subarray(0, 300) })],
    ["corrupt base64", () => woff, (text) => text.replace(/"b64":"[^"]{8}/, '"b64":"!!**!!**')],
  ];
  const good = await loaderText(woff);
  for (const [name, fonts, corrupt = (text) => text] of cases) {
    await t.test(name, async () => {
      const loader = corrupt(await loaderText(fonts()));
      assert.notEqual(loader, good);
      const { page, warnings } = await openPage();
      await page.evaluate(loader);
      assert.equal(await page.evaluate(() => window.__fontPatchLoaded), undefined);
      const ours = warnings.filter((w) => w.startsWith("[fontpatch] "));
      assert.equal(ours.length, 1, JSON.stringify(warnings));
      await page.evaluate(good);
      assert.equal(await page.evaluate(() => window.__fontPatchLoaded), true);
      await page.close();
    });
  }
});
