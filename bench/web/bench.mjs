// The page's figures, as ratios to their limits: a whole upload through the
// page against the simulator paced at the line rate, the time until the page
// is usable after a load on the loopback, and the site's transfer size.
//   node bench/web/bench.mjs SITE_DIR KOLVA_SIM
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { Simulator, kWaitMs, openPage, serveSite, startBridge, startBrowser, waitState } from "../../tests/web/harness.mjs";

const [site, simPath] = process.argv.slice(2);
const samples = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../assets/samples");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kolva-web-bench-"));

// 10 bit times a byte (8N1) at 19200 baud; a block is 77 echo and 3 reply bytes.
const kByteTimeMs = (10 * 1000) / 19200;
const kBlockLineMs = 80 * kByteTimeMs;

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

const server = await serveSite(site);
const bridge = await startBridge();
const { browser, close } = await startBrowser("ru");

// ---- the page usable after a load: the first visit (the service worker
// installs and the page reloads under it), then a visit with the site kept
const sim = await Simulator.start(simPath, work, ["--paced", "--version-after-upload", "1.5"]);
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

// ---- a whole upload: both passes of 97 blocks, the line time its limit
await waitState(page, (s, c) => c("led_green").visible);
const [chooser] = await Promise.all([
  page.waitForFileChooser({ timeout: kWaitMs }),
  page.click("#menu-N1").then(() => page.click("#menu-web_packages")),
]);
await chooser.accept([path.join(samples, "kolva20_v1.5.upd")]);
await waitState(page, (s, c) => c("fw_but_upd").enabled && c("fw_lst_av_vers").items.length === 1);
const start = Date.now();
await page.click("#fw_but_upd");
await waitState(page, (s, c) => c("fw_lbl_cur_ver").caption === "1.5");
const whole = Date.now() - start;
// The simulator's clock: from the first block's start (its 80 bytes before
// it is logged) to the last block's end.
const blocks = fs
  .readFileSync(sim.log, "utf8")
  .split("\n")
  .filter((l) => l.includes('"cmd":"F"'))
  .map((l) => JSON.parse(l));
if (blocks.length !== 194 || blocks.some((b) => b.outcome !== "ack")) throw new Error(`blocks: ${blocks.length}`);
const uploadMs = (blocks[193].t - blocks[0].t) * 1000 + kBlockLineMs;
printRatio("upload through the page, 97 blocks x 2 passes", uploadMs, 194 * kBlockLineMs, 1.03);
console.log(`(click to the new version shown, with the reads around the upload: ${whole} ms)`);

await context.close();
sim.stop();
await close();
await bridge.close();
server.stop();
fs.rmSync(work, { recursive: true, force: true });
