"use strict";
// The generated fontpatch.js, run for real against a stand-in Electron main process.
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { generated, makeClient, captureConsole } = require("./harness");

const REGULAR = Buffer.from("regular face bytes \x00\x01\xfe\xff");
const BOLD = Buffer.from("bold face bytes \x7f\x80");
const BOTH = { "torunaveli.woff": REGULAR, "torunaveli_bold.woff": BOLD };
const CSS = generated("css");

// The faces written into a loader text, decoded back to bytes.
function facesIn(loader) {
  const json = loader.match(/const faces = (\[.*\]);/)[1];
  return JSON.parse(json).map((f) => ({ weight: f.weight, bytes: Buffer.from(f.b64, "base64") }));
}

async function withClient(options, fn) {
  const client = makeClient(options);
  try {
    return await fn(client);
  } finally {
    client.remove();
  }
}

test("template and generated scripts are valid JavaScript", () => {
  execFileSync(process.execPath, ["--check", path.join(process.env.QM_SOURCE_DIR, "engine/runtime.js")]);
  for (const mode of ["bold", "regular"]) {
    const file = path.join(require("node:os").tmpdir(), `qm-check-${process.pid}-${mode}.js`);
    fs.writeFileSync(file, generated("runtime", mode));
    try {
      execFileSync(process.execPath, ["--check", file]);
    } finally {
      fs.rmSync(file);
    }
  }
});

const ADDRESSES = [
  ["https://discord.com/app", true],
  ["https://discord.com", true],
  ["https://discord.com?x=1", true],
  ["https://discord.com/?x=1#y", true],
  ["https://canary.discord.com/channels/@me", true],
  ["https://ptb.discordapp.com/", true],
  ["https://a.b-c.1.discordapp.com/x", true],
  ["HTTPS://DISCORD.COM/APP", true],
  ["https://Canary.DiscordApp.Com/", true],
  ["http://discord.com/app", false],
  ["https://discord.com:443/app", false],
  ["https://discord.com#app", false],
  ["https://discord.com.evil.example/", false],
  ["https://notdiscord.com/", false],
  ["https://discord.community/", false],
  ["https://discord.gg/x", false],
  ["https://evil.example/discord.com", false],
  ["https://user@discord.com/", false],
  ["https://sub_x.discord.com/", false],
  ["file:///discord.com/", false],
  ["about:blank", false],
];

test("pages of the client's two domains get the style sheet and the faces, others nothing", async (t) => {
  await withClient({ fonts: BOTH }, async (client) => {
    client.load();
    for (const [url, matches] of ADDRESSES) {
      await t.test(url, async () => {
        const wc = client.app.open(url);
        await wc.domReady();
        assert.deepEqual(wc.css, matches ? [CSS] : []);
        assert.equal(wc.scripts.length, matches ? 1 : 0);
      });
    }
  });
});

test("the host test looks at the address of each dom-ready, not the first one", async () => {
  await withClient({ fonts: BOTH }, async (client) => {
    client.load();
    const wc = client.app.open("about:blank");
    await wc.domReady();
    wc.url = "https://discord.com/login";
    await wc.domReady();
    wc.url = "http://discord.com/login";
    await wc.domReady();
    assert.deepEqual(wc.css, [CSS]);
    assert.equal(wc.scripts.length, 1);
  });
});

test("a destroyed web contents is left alone", async () => {
  await withClient({ fonts: BOTH }, async (client) => {
    client.load();
    const wc = client.app.open("https://discord.com/app");
    wc.destroyed = true;
    await wc.domReady();
    assert.deepEqual([wc.css, wc.scripts], [[], []]);
  });
});

test("the faces list the regular face, then the bold one when installed", async (t) => {
  const cases = [
    ["bold", true, [["400", REGULAR], ["700", BOLD]]],
    ["regular only", false, [["400", REGULAR]]],
  ];
  for (const [name, bold, expected] of cases) {
    await t.test(name, () =>
      withClient({ bold, fonts: BOTH }, async (client) => {
        client.load();
        const wc = client.app.open("https://discord.com/app");
        await wc.domReady();
        assert.deepEqual(facesIn(wc.scripts[0]).map((f) => [f.weight, f.bytes]), expected);
      }));
  }
});

test("each font file is read once across many pages", async () => {
  await withClient({ fonts: BOTH }, async (client) => {
    client.load();
    const first = client.app.open("https://discord.com/app");
    await first.domReady();
    // Whatever happens to the files now, the faces come from the first read.
    fs.writeFileSync(path.join(client.dir, "torunaveli.woff"), "changed");
    fs.rmSync(path.join(client.dir, "torunaveli_bold.woff"));
    const pages = ["https://canary.discord.com/", "https://ptb.discordapp.com/", "https://discord.com/x"];
    const logged = await captureConsole(async () => {
      for (const url of pages) {
        const wc = client.app.open(url);
        await wc.domReady();
        await wc.domReady();
        assert.equal(wc.scripts.length, 2, "every dom-ready of a page runs the loader");
        for (const script of wc.scripts) assert.equal(script, first.scripts[0]);
      }
    });
    assert.deepEqual(logged, []);
    assert.deepEqual(facesIn(first.scripts[0]).map((f) => f.bytes), [REGULAR, BOLD]);
  });
});

test("an unreadable face is left out, reported once, and not tried again", async () => {
  await withClient({ fonts: { "torunaveli.woff": REGULAR } }, async (client) => {
    const logged = await captureConsole(async () => {
      client.load();
      const wc = client.app.open("https://discord.com/app");
      await wc.domReady();
      assert.deepEqual(facesIn(wc.scripts[0]).map((f) => f.weight), ["400"]);
      fs.writeFileSync(path.join(client.dir, "torunaveli_bold.woff"), BOLD);
      const later = client.app.open("https://discord.com/app");
      await later.domReady();
      assert.equal(later.scripts[0], wc.scripts[0]);
    });
    assert.equal(logged.length, 1);
    assert.equal(logged[0].level, "error");
    assert.deepEqual(logged[0].args.slice(0, 2), ["[fontpatch] font read failed:", "torunaveli_bold.woff"]);
    assert.equal(logged[0].args[2].code, "ENOENT");
  });
});

test("with no readable face the style sheet still goes in and no loader runs", async () => {
  await withClient({ fonts: {} }, async (client) => {
    const logged = await captureConsole(async () => {
      client.load();
      const wc = client.app.open("https://discord.com/app");
      await wc.domReady();
      await wc.domReady();
      assert.deepEqual(wc.css, [CSS, CSS]);
      assert.deepEqual(wc.scripts, []);
    });
    assert.deepEqual(logged.map((l) => l.args.slice(0, 2)), [
      ["[fontpatch] font read failed:", "torunaveli.woff"],
      ["[fontpatch] font read failed:", "torunaveli_bold.woff"],
    ]);
  });
});

test("a failing host call is reported and the next page carries on", async (t) => {
  const cases = [
    ["insertCSS", (wc) => { wc.failInsert = new Error("gone"); }, 0],
    ["executeJavaScript", (wc) => { wc.failExecute = new Error("gone"); }, 1],
    ["getURL", (wc) => { wc.getURL = () => { throw new Error("gone"); }; }, 0],
  ];
  for (const [name, breakIt, cssCount] of cases) {
    await t.test(name, () =>
      withClient({ fonts: BOTH }, async (client) => {
        client.load();
        const broken = client.app.open("https://discord.com/app");
        breakIt(broken);
        const logged = await captureConsole(() => broken.domReady());
        assert.deepEqual(logged.map((l) => [l.level, l.args[0], l.args[1].message]),
          [["error", "[fontpatch] apply failed:", "gone"]]);
        assert.equal(broken.css.length, cssCount);
        assert.deepEqual(broken.scripts, []);
        const next = client.app.open("https://discord.com/app");
        await next.domReady();
        assert.deepEqual([next.css.length, next.scripts.length], [1, 1]);
      }));
  }
});

test("a failure while the script loads is reported and does not escape", async (t) => {
  const cases = [
    ["no electron module", null, "MODULE_NOT_FOUND"],
    ["electron without app", {}, undefined],
  ];
  for (const [name, electron, code] of cases) {
    await t.test(name, () =>
      withClient({ fonts: BOTH, electron }, async (client) => {
        const logged = await captureConsole(async () => client.load());
        assert.equal(logged.length, 1);
        assert.deepEqual([logged[0].level, logged[0].args[0]], ["error", "[fontpatch] init failed:"]);
        assert.equal(logged[0].args[1].code, code);
      }));
  }
});

// Runs a loader text in a page stand-in; FontFace records what it was given.
function runInPage(loader, page, { failLoad = false } = {}) {
  class FontFace {
    constructor(family, data, descriptors) {
      Object.assign(this, { family, data: Buffer.from(data), descriptors: { ...descriptors } });
    }
    async load() {
      if (failLoad) throw new Error("bad font");
      return this;
    }
  }
  Object.assign(page, { FontFace, atob, Uint8Array });
  page.window = page;
  page.document ??= { fonts: { added: [], add(face) { this.added.push(face); } } };
  return vm.runInNewContext(loader, page);
}

test("the page-side loader registers the faces once per document", async () => {
  await withClient({ fonts: BOTH }, async (client) => {
    client.load();
    const wc = client.app.open("https://discord.com/app");
    await wc.domReady();
    await wc.domReady();
    const page = { console: { warn: () => assert.fail("no warning expected") } };
    for (const loader of wc.scripts) await runInPage(loader, page);
    const added = page.document.fonts.added.map((f) => [f.family, f.descriptors, f.data]);
    assert.deepEqual(added, [
      ["Torunaveli", { weight: "400", style: "normal" }, REGULAR],
      ["Torunaveli", { weight: "700", style: "normal" }, BOLD],
    ]);
    assert.equal(page.__fontPatchLoaded, true);
    const reloaded = { console: page.console };
    await runInPage(wc.scripts[0], reloaded);
    assert.equal(reloaded.document.fonts.added.length, 2, "a new document registers again");
  });
});

test("a page-side failure warns and leaves the flag unset", async () => {
  await withClient({ fonts: BOTH }, async (client) => {
    client.load();
    const wc = client.app.open("https://discord.com/app");
    await wc.domReady();
    const warnings = [];
    const page = { console: { warn: (...args) => warnings.push(args) } };
    await runInPage(wc.scripts[0], page, { failLoad: true });
    assert.deepEqual(warnings.map((w) => [w[0], w[1].message]), [["[fontpatch]", "bad font"]]);
    assert.equal(page.__fontPatchLoaded, undefined);
    assert.deepEqual(page.document.fonts.added, []);
  });
});

// The loader line at the head of an entry script, required as the client would.
test("the loader line starts the runtime script from an entry in any folder", async (t) => {
  const entries = ["bundle.js", "app_bootstrap/index.js", "a/b/c.js", "a//b.js"];
  for (const entry of entries) {
    await t.test(entry, () =>
      withClient({ fonts: BOTH }, async (client) => {
        const file = path.join(client.dir, entry);
        fs.mkdirSync(path.dirname(file), { recursive: true });
        const key = `__qmStarted${process.pid}`;
        fs.writeFileSync(file, generated("line", entry) + `globalThis.${key} = ${JSON.stringify(entry)};\n`);
        require(file);
        assert.equal(globalThis[key], entry, "the client's own code still runs");
        assert.equal(client.app.listenerCount("web-contents-created"), 1, "runtime script not started");
        const wc = client.app.open("https://discord.com/app");
        await wc.domReady();
        assert.deepEqual(wc.css, [CSS]);
      }));
  }
});

test("the loader line swallows a missing or failing runtime script", async (t) => {
  const cases = [
    ["missing", null],
    ["throwing", "throw new Error('broken');\n"],
    ["not JavaScript", "}{\n"],
  ];
  for (const [name, runtime] of cases) {
    await t.test(name, () =>
      withClient({ fonts: BOTH }, async (client) => {
        const runtimeFile = path.join(client.dir, "fontpatch.js");
        if (runtime === null) fs.rmSync(runtimeFile);
        else fs.writeFileSync(runtimeFile, runtime);
        const file = path.join(client.dir, "app_bootstrap/index.js");
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, generated("line", "app_bootstrap/index.js") + "module.exports = 'started';\n");
        assert.equal(require(file), "started");
        assert.equal(client.app.listenerCount("web-contents-created"), 0);
      }));
  }
});
