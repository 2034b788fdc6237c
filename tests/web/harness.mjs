// What the page's tests and benchmarks share: the site served by a plain
// static file server, the simulator with its command log, the bridge from the
// page's stand-in port to the simulator's terminal, and headless Chromium.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { startBridge } from "./bridge.mjs";

export const kWaitMs = Number(process.env.KOLVA_WAIT_SECONDS ?? 120) * 1000;
const kChromium = process.env.KOLVA_CHROMIUM ?? "/usr/bin/chromium-headless-shell";

// The first line `child` prints that matches `pattern`, as its match.
function firstMatch(stream, pattern) {
  return new Promise((resolve, reject) => {
    let text = "";
    const onData = (chunk) => {
      text += chunk.toString();
      const m = pattern.exec(text);
      if (m) {
        stream.off("data", onData);
        resolve(m);
      }
    };
    stream.on("data", onData);
    stream.once("end", () => reject(new Error(`ended before ${pattern}: ${text}`)));
  });
}

// The tests' stand-in port, which the published site leaves out.
const kBridgePort = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../web/bridge_port.js");

// The site from `dir`, served by Python's plain file server: no special
// headers. With `bridge` (the default), a copy of it with the stand-in port
// added, as the page reaches the simulator through it.
export async function serveSite(dir, { bridge = true } = {}) {
  let served = dir;
  if (bridge) {
    served = fs.mkdtempSync(path.join(os.tmpdir(), "kolva-site-"));
    fs.cpSync(dir, served, { recursive: true });
    fs.copyFileSync(kBridgePort, path.join(served, "bridge_port.js"));
  }
  const server = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const [, port] = await firstMatch(server.stdout, /port (\d+)/);
  const stop = () => {
    server.kill();
    if (served !== dir) fs.rmSync(served, { recursive: true, force: true });
  };
  return { origin: `http://127.0.0.1:${port}`, port: Number(port), stop };
}

// The simulator's log, one word a frame after a space: " S R64 W2=1 F:ack".
export function commandsOf(logText) {
  let words = "";
  for (const line of logText.split("\n")) {
    if (!line.trim()) continue;
    const e = JSON.parse(line);
    if (e.cmd === "R") words += ` R${e.id}`;
    else if (e.cmd === "W") words += ` W${e.id}=${e.value}`;
    else if (e.cmd === "F") words += ` F:${e.outcome}`;
    else words += ` ${e.cmd}`;
  }
  return words;
}

export class Simulator {
  static async start(sim, dir, options) {
    const s = new Simulator();
    s.log = path.join(dir, `sim-${Date.now()}-${Math.random().toString(36).slice(2)}.log`);
    fs.writeFileSync(s.log, "");
    s.child = spawn(sim, ["--log", s.log, ...options], { stdio: ["ignore", "pipe", "pipe"] });
    const [line] = await firstMatch(s.child.stdout, /^\S+\n/);
    s.terminal = line.trim();
    return s;
  }

  commands() {
    return commandsOf(fs.readFileSync(this.log, "utf8"));
  }

  // Waits until the log matches `pattern`; the log when it does, else null.
  async waitFor(pattern, ms = kWaitMs) {
    const end = Date.now() + ms;
    for (;;) {
      const words = this.commands();
      if (pattern.test(words)) return words;
      if (Date.now() > end) return null;
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  stop() {
    this.child.kill("SIGTERM");
  }
}

// Puppeteer's flags that keep a hidden page running as a shown one.
const kNeverBackground = [
  "--disable-background-timer-throttling",
  "--disable-backgrounding-occluded-windows",
  "--disable-renderer-backgrounding",
];

// Chromium in `language`; with `background`, a hidden page is treated as a
// tab in the background of a user's browser (its timers slowed, its renderer
// given less), as puppeteer's defaults otherwise prevent. Without `network`,
// the pages' network traffic is not watched: watched, every message on the
// bridge's socket is reported to this process as well, which a user's
// browser never does, so the benchmark's timings are taken without.
export async function startBrowser(language, { background = false, network = true } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kolva-chromium-"));
  const browser = await puppeteer.launch({
    networkEnabled: network,
    executablePath: kChromium,
    userDataDir: profile,
    ignoreDefaultArgs: background ? kNeverBackground : [],
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--lang=${language}`,
      `--accept-lang=${language}`,
      "--host-resolver-rules=MAP kolva.test 127.0.0.1",
    ],
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

export { startBridge };

// A page of the site in a context of its own (its own storage), with every
// console error and uncaught exception collected in `errors`; `beforeScripts`
// runs in the page before any script of its own.
export async function openPage(browser, url, { errors, downloads, beforeScripts } = {}) {
  const context = await browser.createBrowserContext(
    downloads ? { downloadBehavior: { policy: "allow", downloadPath: downloads } } : {},
  );
  const page = await context.newPage();
  await page.setViewport({ width: 560, height: 420 });
  page.on("console", (m) => {
    if (m.type() === "error") errors?.push(`console: ${m.text()}`);
  });
  page.on("pageerror", (e) => errors?.push(`exception: ${e.message}`));
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
  await page.goto(url);
  return { page, context };
}

// Minimises the page's window (`hidden`) or restores it; the page's
// visibilityState once it has followed. In the headless shell a tab brought
// in front of another does not hide it; a minimised window does, and leaves
// the page running (not frozen), as a tab in the background.
export async function setHidden(page, hidden) {
  const client = await page.createCDPSession();
  try {
    const { windowId } = await client.send("Browser.getWindowForTarget");
    await client.send("Browser.setWindowBounds", { windowId, bounds: { windowState: hidden ? "minimized" : "normal" } });
  } finally {
    await client.detach();
  }
  const wanted = hidden ? "hidden" : "visible";
  await page
    .waitForFunction((state) => document.visibilityState === state, { timeout: kWaitMs, polling: 50 }, wanted)
    .catch(() => {});
  return page.evaluate(() => document.visibilityState);
}

// Waits until the page's view shows a state for which `predicate(state, c)`
// holds, `c(name)` giving a control of that state.
export async function waitState(page, predicate, ms = kWaitMs) {
  await page.waitForFunction(
    (source) => {
      const state = window.kolva?.view?.shown;
      const c = (name) => state?.controls.find((x) => x.name === name);
      return state && new Function("state", "c", `return (${source})(state, c)`)(state, c);
    },
    { timeout: ms, polling: 50 },
    predicate.toString(),
  );
  return page.evaluate(() => window.kolva.view.shown);
}

// The control `name` of a state.
export function control(state, name) {
  return state.controls.find((c) => c.name === name);
}
