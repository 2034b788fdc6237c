// The page's figures, as ratios to their limits: a whole upload through the
// page against the simulator paced at the line rate (the median of several),
// the time until the page is usable after a load on the loopback, the site's
// transfer size, and the device monitor's pace and an upload while the page
// is hidden (a tab in the background), where the browser slows the page's
// own timers.
//   node bench/web/bench.mjs SITE_DIR KOLVA_SIM
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { Simulator, kWaitMs, openPage, serveSite, setHidden, startBridge, startBrowser, waitState } from "../../tests/web/harness.mjs";

const [site, simPath] = process.argv.slice(2);
const samples = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../assets/samples");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kolva-web-bench-"));

// 10 bit times a byte (8N1) at 19200 baud; a block is 77 echo and 3 reply bytes.
const kByteTimeMs = (10 * 1000) / 19200;
const kBlockLineMs = 80 * kByteTimeMs;
// Both passes of the 97-block image.
const kUploadLineMs = 194 * kBlockLineMs;

function printRatio(what, measured, limit, goal, unit = "ms") {
  const ratio = measured / limit;
  console.log(
    `${what.padEnd(44)} ${measured.toFixed(2).padStart(10)} ${unit}  limit ${limit.toFixed(2).padStart(10)} ${unit}` +
      `  ratio ${ratio.toFixed(3)}  (goal <= ${goal.toFixed(2)}) ${ratio <= goal ? "ok" : "OVER"}`,
  );
}

// ---- the transfer: every file a first visit loads, compressed as a server would
let raw = 0;
let packed = 0;
for (const file of fs.readdirSync(site, { recursive: true })) {
  const full = path.join(site, file);
  if (!fs.statSync(full).isFile()) continue;
  const bytes = fs.readFileSync(full);
  raw += bytes.length;
  packed += file.endsWith(".png") ? bytes.length : zlib.gzipSync(bytes, { level: 9 }).length;
}
console.log(`site: ${(raw / 1024).toFixed(0)} KiB, ${(packed / 1024).toFixed(0)} KiB with gzip -9 (pictures as they are)`);
printRatio("the site's transfer, compressed", packed / 1024, 1536, 1.0, "KiB");

// The simulator's log entries, the line it may be writing left out.
const logOf = (sim) =>
  fs
    .readFileSync(sim.log, "utf8")
    .split("\n")
    .slice(0, -1)
    .map((l) => JSON.parse(l));

// A whole upload by the simulator's clock: from the first block's start (its
// 80 bytes before it is logged) to the last block's end. A block whose reply
// came late on a busy machine is sent again, and its time counts.
function uploadTime(sim) {
  const blocks = logOf(sim).filter((e) => e.cmd === "F");
  if (blocks.length < 194 || blocks.some((b) => b.outcome !== "ack")) throw new Error(`blocks: ${blocks.length}`);
  if (blocks.length > 194) console.log(`(${blocks.length - 194} of ${blocks.length} blocks sent again)`);
  return (blocks.at(-1).t - blocks[0].t) * 1000 + kBlockLineMs;
}

// The intervals (ms) between `count` + 1 rounds of the monitor (" S R64 R65
// R66", every 500 ms while a device is connected) logged after entry `from`.
async function monitorIntervals(sim, from, count) {
  let starts = [];
  for (const end = Date.now() + kWaitMs; starts.length <= count; await new Promise((r) => setTimeout(r, 200))) {
    if (Date.now() > end) throw new Error(`monitor rounds: ${starts.length}`);
    const entries = logOf(sim).slice(from);
    starts = entries
      .filter((e, i) => e.cmd === "S" && entries[i + 1]?.id === 64 && entries[i + 3]?.id === 66)
      .map((e) => e.t * 1000);
  }
  return starts.slice(1, count + 1).map((t, i) => t - starts[i]);
}

// The page shown with a device before its upload, the package added.
async function pageBeforeUpload(bridge, browser, url, sim) {
  bridge.terminal = sim.terminal;
  const opened = await openPage(browser, url);
  await waitState(opened.page, (s, c) => c("led_green").visible);
  const [chooser] = await Promise.all([
    opened.page.waitForFileChooser({ timeout: kWaitMs }),
    opened.page.click("#menu-N1").then(() => opened.page.click("#menu-web_packages")),
  ]);
  await chooser.accept([path.join(samples, "kolva20_v1.5.upd")]);
  await waitState(opened.page, (s, c) => c("fw_but_upd").enabled && c("fw_lst_av_vers").items.length === 1);
  return opened;
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serveSite(site);
// A run cut short by an error leaves no server or simulator behind.
const simulators = [];
process.on("exit", () => {
  for (const s of simulators) s.stop();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
});
const bridge = await startBridge();
// Hidden pages are slowed as in a user's browser (puppeteer's defaults would
// not), and the bridge's messages are not reported to the benchmark.
const { browser, close } = await startBrowser("ru", { background: true, network: false });

// ---- the page usable after a load: the first visit (the service worker
// installs and the page reloads under it), then a visit with the site kept
const sim = await Simulator.start(simPath, work, ["--paced", "--version-after-upload", "1.5"]);
simulators.push(sim);
bridge.terminal = sim.terminal;
const url = `${server.origin}/?bridge=${encodeURIComponent(bridge.address)}`;
const { page, context } = await openPage(browser, url);
await waitState(page, () => true);
const first = await page.evaluate(() => window.kolva.view.firstDrawnAt);
await page.reload();
await waitState(page, () => true);
const again = await page.evaluate(() => window.kolva.view.firstDrawnAt);
console.log(`first visit: the window drawn ${first.toFixed(0)} ms after its (second) load`);
printRatio("the page usable after a load (site kept)", again, 1000, 1.0);

// ---- a whole upload: both passes of 97 blocks, the line time its limit;
// several, each on a page and a device of its own, as one varies by a few
// thousandths with what else the machine does
const kUploads = 5;
await context.close();
sim.stop();
const times = [];
for (let n = 0; n < kUploads; ++n) {
  const uploadSim = await Simulator.start(simPath, work, ["--paced", "--version-after-upload", "1.5"]);
  simulators.push(uploadSim);
  const shown = await pageBeforeUpload(bridge, browser, url, uploadSim);
  const start = Date.now();
  await shown.page.click("#fw_but_upd");
  await waitState(shown.page, (s, c) => c("fw_lbl_cur_ver").caption === "1.5");
  const whole = Date.now() - start;
  const line = uploadTime(uploadSim);
  times.push(line);
  console.log(`upload ${n + 1}: ${line.toFixed(0)} ms by the simulator's clock, ratio ${(line / kUploadLineMs).toFixed(4)}` +
    ` (click to the new version shown, with the reads around it: ${whole} ms)`);
  await shown.context.close();
  uploadSim.stop();
}
printRatio(`upload through the page, median of ${kUploads}`, median(times), kUploadLineMs, 1.03);
printRatio(`upload through the page, slowest of ${kUploads}`, Math.max(...times), kUploadLineMs, 1.03);

// ---- a hidden page: a device before its upload behind a page of its own,
// the package added, then the page's window minimised
const kRounds = 20;
const kMonitorMs = 500;
const hiddenSim = await Simulator.start(simPath, work, ["--paced", "--version-after-upload", "1.5"]);
simulators.push(hiddenSim);
const hidden = await pageBeforeUpload(bridge, browser, url, hiddenSim);
const visibleRounds = await monitorIntervals(hiddenSim, logOf(hiddenSim).length, kRounds);
const visibility = await setHidden(hidden.page, true);
if (visibility !== "hidden") throw new Error(`the page is ${visibility}, not hidden`);
// The page's own timers slowed, as they are in a tab in the background: a
// 20 ms chain of timeouts for 3 s.
const pageTicks = await hidden.page.evaluate(
  () =>
    new Promise((resolve) => {
      let n = 0;
      const start = performance.now();
      const tick = () => (++n, performance.now() - start < 3000 ? setTimeout(tick, 20) : resolve(n));
      setTimeout(tick, 20);
    }),
);
console.log(`hidden: the page's 20 ms timeouts ran ${pageTicks} times in 3 s (about 150 when shown)`);
const hiddenRounds = await monitorIntervals(hiddenSim, logOf(hiddenSim).length, kRounds);
console.log(
  `monitor rounds, ${kRounds} intervals: visible median ${median(visibleRounds).toFixed(0)} ms, max ` +
    `${Math.max(...visibleRounds).toFixed(0)} ms; hidden median ${median(hiddenRounds).toFixed(0)} ms, ` +
    `max ${Math.max(...hiddenRounds).toFixed(0)} ms`,
);
printRatio("monitor round interval, hidden, median", median(hiddenRounds), kMonitorMs, 1.1);
printRatio("monitor round interval, hidden, max", Math.max(...hiddenRounds), kMonitorMs, 1.5);
// The button pressed by the page's script: a minimised window takes no pointer.
await hidden.page.$eval("#fw_but_upd", (button) => button.click());
await waitState(hidden.page, (s, c) => c("fw_lbl_cur_ver").caption === "1.5");
if ((await hidden.page.evaluate(() => document.visibilityState)) !== "hidden") throw new Error("shown during the upload");
printRatio("upload through a hidden page", uploadTime(hiddenSim), kUploadLineMs, 1.03);
await hidden.context.close();
hiddenSim.stop();
await close();
await bridge.close();
server.stop();
fs.rmSync(work, { recursive: true, force: true });
