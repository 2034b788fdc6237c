// The page in headless Chromium against the simulator: everything above the
// page's serial port runs as in use; the port is a stand-in whose bytes go
// over a WebSocket bridge to the simulator's pseudo-terminal. Each case
// asserts on the simulator's command log, as the native tests do, and on
// what the page shows. Screenshots go to ARTIFACTS.
//   node run.mjs SITE_DIR KOLVA_SIM ARTIFACTS
// The last line is "page: N passed, M failed".
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Simulator, kWaitMs, openPage, serveSite, setHidden, startBridge, startBrowser, waitState } from "./harness.mjs";

const [site, simPath, artifacts] = process.argv.slice(2);
if (!site || !simPath || !artifacts) {
  console.error("usage: node run.mjs SITE_DIR KOLVA_SIM ARTIFACTS");
  process.exit(2);
}
fs.mkdirSync(artifacts, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kolva-web-"));
const samples = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../assets/samples");

const kIdentified = / S R64 R65 R66 R65 R66 R69 R70 R71 R1 R2 R3 R4 R5/;
// The page's own sentences, as the site has them.
const texts = JSON.parse(fs.readFileSync(path.join(site, "texts.json"), "utf8"));

const server = await serveSite(site);
const bridge = await startBridge();
const russian = await startBrowser("ru");
const errors = [];
let passed = 0;
let failed = 0;

function result(ok, name, detail = "") {
  if (ok) passed += 1;
  else failed += 1;
  console.log(`${ok ? "PASS" : "FAIL"} ${name}${!ok && detail ? `\n     ${detail}` : ""}`);
}

// KOLVA_WEB_CASES (a regular expression) runs only the cases it matches.
const only = process.env.KOLVA_WEB_CASES ? new RegExp(process.env.KOLVA_WEB_CASES) : null;

async function check(name, body) {
  if (only && !only.test(name)) return;
  try {
    const detail = await body();
    result(detail === undefined || detail === true, name, typeof detail === "string" ? detail : "");
  } catch (error) {
    result(false, name, String(error?.stack ?? error).split("\n").slice(0, 3).join(" | "));
  }
}

const shot = (page, name) => page.screenshot({ path: path.join(artifacts, `${name}.png`) });

function pageUrl(query = {}) {
  const params = new URLSearchParams({ bridge: bridge.address, ...query });
  return `${server.origin}/?${params}`;
}

// A simulator behind the bridge, and the page opened on it. The page's
// console errors go to `logged` (the run's own list unless a case keeps them).
async function session(options, { browser = russian.browser, query, downloads, logged = errors } = {}) {
  const sim = await Simulator.start(simPath, work, options);
  bridge.terminal = sim.terminal;
  const { page, context } = await openPage(browser, pageUrl(query), { errors: logged, downloads });
  const end = async () => {
    await context.close();
    sim.stop();
    bridge.terminal = null;
  };
  return { sim, page, end };
}

const identified = (page) => waitState(page, (s, c) => c("led_green").visible && c("pan_settings").visible);

// Chooses a menu item with the mouse: its menu first, then the item.
async function menu(page, top, item) {
  await page.click(`#menu-${top}`);
  await page.click(`#menu-${item}`);
}

// The model's box now shown: its text; null when none shows within `ms`.
async function boxText(page, ms = kWaitMs) {
  try {
    await page.waitForSelector("dialog.box[open]", { timeout: ms });
  } catch {
    return null;
  }
  return page.$eval("dialog.box[open] .box-text", (e) => e.textContent);
}

async function answerBox(page, which = 0) {
  const buttons = await page.$$("dialog.box[open] .box-buttons button");
  await buttons[which].click();
  await page.waitForFunction(() => !document.querySelector("dialog.box[open]"), { timeout: kWaitMs });
}

// Puts the sample packages (and `extra` files) into the page through its packages item.
async function addPackages(page, files) {
  const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: kWaitMs }), menu(page, "N1", "web_packages")]);
  await chooser.accept(files);
}

// Drops `files` (paths) on the window as the browser does: dragenter and
// dragover at the element under the pointer, then drop, each event carrying
// the files. Which of them the page took (prevented their default): the
// browser drops only after a dragover the page took, and opens the file in
// the page's place after a drop the page did not take.
async function dropFiles(page, files) {
  // A file is a path, or {name, path} to carry it under another name.
  const carried = files.map((f) => ({
    name: f.name ?? path.basename(f),
    base64: fs.readFileSync(f.path ?? f).toString("base64"),
  }));
  return page.evaluate((carried) => {
    const data = new DataTransfer();
    for (const { name, base64 } of carried)
      data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    const [x, y] = [innerWidth / 2, innerHeight / 2];
    const target = document.elementFromPoint(x, y);
    const taken = {};
    for (const type of ["dragenter", "dragover", "drop"]) {
      const event = new DragEvent(type, { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: data });
      taken[type] = !target.dispatchEvent(event);
    }
    return taken;
  }, carried);
}

// ---- the cases ----------------------------------------------------------

await check("identify and show the settings", async () => {
  const { sim, page, end } = await session(["--param", "2=2", "--param", "3=1"]);
  try {
    const state = await identified(page);
    if (!(await sim.waitFor(new RegExp(`^${kIdentified.source}`)))) return `log: ${sim.commands()}`;
    const brake = state.controls.find((c) => c.name === "combo_brake");
    const timing = state.controls.find((c) => c.name === "combo_timing");
    const shown = await page.$eval("#combo_brake", (e) => e.options[e.selectedIndex]?.text);
    await shot(page, "web-identified");
    if (brake.index !== 2 || timing.index !== 1) return `brake ${brake.index}, timing ${timing.index}`;
    if (shown !== "Жесткий") return `the brake list shows ${shown}`;
    const status = await page.$eval("#status_lbl", (e) => e.textContent);
    return status === "Подключен: Zetlin Kolva 20" || `status: ${status}`;
  } finally {
    await end();
  }
});

// A pick is written and read back; where the device does not keep it, the
// list shows again what the device holds, though the user's pick is what the
// list showed last. The page draws nothing until the pick has been handled,
// so the state it then draws holds no change of the list where the device
// did not keep it. (`drawn` runs in the page, so it names its value itself.)
for (const { what, options, kept, drawn, shot: name } of [
  {
    what: "a setting changed in its list is written and read back",
    options: [],
    kept: 1,
    drawn: (s, c) => c("combo_brake").index === 1,
    shot: "web-setting-changed",
  },
  {
    what: "a pick the device does not keep is undone in its list",
    options: ["--param", "2=2", "--read-only-param", "2"],
    kept: 2,
    drawn: (s, c) => c("combo_brake").index === 2,
  },
]) {
  await check(what, async () => {
    const { sim, page, end } = await session(options);
    try {
      await identified(page);
      await sim.waitFor(kIdentified);
      await page.evaluate(() => {
        window.kolva.view.wake = () => false;
      });
      await page.select("#combo_brake", "Мягкий");
      // The monitor's next round comes after the pick's job has ended.
      if (!(await sim.waitFor(/ W2=1 R2 S/))) return `log: ${sim.commands()}`;
      await page.evaluate(() => {
        delete window.kolva.view.wake;
        window.kolva.view.wake();
      });
      const state = await waitState(page, drawn);
      if (name) await shot(page, name);
      const model = state.controls.find((c) => c.name === "combo_brake").index;
      const list = await page.$eval("#combo_brake", (e) => e.selectedIndex);
      return (model === kept && list === kept) || `the model holds ${model}, the list shows ${list}`;
    } finally {
      await end();
    }
  });
}

await check("a state drawn while a pick waits to be handled leaves the list as the user set it", async () => {
  const { sim, page, end } = await session(["--param", "3=0"]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // The connection report's box holds the device thread, so the pick waits behind it.
    await menu(page, "N6", "mn_doctor");
    if (!(await boxText(page))) return "no report";
    const pick = () =>
      page.evaluate(() => {
        const list = document.querySelector("#combo_timing");
        list.selectedIndex = 2;
        list.dispatchEvent(new Event("change"));
      });
    await pick();
    // A state drawn meanwhile (the latest, offered again) still holds the old timing.
    const meanwhile = await page.evaluate(() => {
      window.kolva.app.redrawWhole(true);
      window.kolva.view.wake();
      return document.querySelector("#combo_timing").selectedIndex;
    });
    if (meanwhile !== 2) return `while the pick waited, the list showed ${meanwhile}`;
    await answerBox(page);
    if (!(await sim.waitFor(/ W3=2 R3/))) return `log: ${sim.commands()}`;
    // Fails by timing out: the list must come to show the device's new value.
    await waitState(page, (s, c) => c("combo_timing").index === 2);
  } finally {
    await end();
  }
});

await check("a state the page fails to draw is drawn whole after it, and the failure logged", async () => {
  // Errors of its own: this page logs one on purpose.
  const logged = [];
  const { sim, page, end } = await session([], { logged });
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // The next state fails as it is drawn; the ones after it are drawn as usual.
    await page.evaluate(() => {
      const view = window.kolva.view;
      const apply = view.apply;
      view.apply = () => {
        view.apply = apply;
        throw new Error("drawing failed");
      };
    });
    await menu(page, "N6", "mn_about");
    await waitState(page, (s, c) => c("pan_about").visible);
    const shown = await page.$eval("#pan_about", (e) => !e.hidden);
    if (!shown) return "the about panel is not drawn";
    return logged.some((e) => e.includes("drawing failed")) || `logged: ${logged.join(" | ")}`;
  } finally {
    await end();
  }
});

await check("settings saved to a file and loaded from one", async () => {
  const downloads = fs.mkdtempSync(path.join(work, "downloads-"));
  const { sim, page, end } = await session(["--param", "2=0"], { downloads });
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    await menu(page, "N1", "mn_save");
    let saved = null;
    for (const end_ = Date.now() + kWaitMs; !saved && Date.now() < end_; await new Promise((r) => setTimeout(r, 100)))
      saved = fs.readdirSync(downloads).find((f) => f.endsWith(".json"));
    if (!saved) return "no settings file downloaded";
    const file = JSON.parse(fs.readFileSync(path.join(downloads, saved), "utf8"));
    if (file.device_code !== 72 || !saved.startsWith("Zetlin Kolva 20-")) return `saved ${saved}: ${JSON.stringify(file)}`;

    // Another device's file: refused in one box, nothing written.
    const other = path.join(work, "other.json");
    fs.writeFileSync(other, '{"device_code": 73, "firmware": "1.3", "settings": {"brake": "off"}}\n');
    let [chooser] = await Promise.all([page.waitForFileChooser({ timeout: kWaitMs }), menu(page, "N1", "mn_load")]);
    await chooser.accept([other]);
    const refusal = await boxText(page);
    await shot(page, "web-load-other-device");
    if (!refusal?.includes("other.json") || !refusal.includes("73")) return `box: ${refusal}`;
    await answerBox(page);
    if (/ W/.test(sim.commands())) return `written: ${sim.commands()}`;

    // A file of this device whose brake differs: asked, then written and read back.
    const hard = path.join(work, "hard.json");
    fs.writeFileSync(hard, '{"device_code": 72, "firmware": "1.3", "settings": {"brake": "hard"}}\n');
    [chooser] = await Promise.all([page.waitForFileChooser({ timeout: kWaitMs }), menu(page, "N1", "mn_load")]);
    await chooser.accept([hard]);
    const question = await boxText(page);
    await shot(page, "web-load-confirm");
    if (!question?.includes("hard.json")) return `question: ${question}`;
    await answerBox(page, 0);
    if (!(await sim.waitFor(/ W2=2 R2/))) return `log: ${sim.commands()}`;
  } finally {
    await end();
  }
});

await check("packages picked in the page; another device's is not offered, nothing sent", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    await addPackages(page, ["kolva20_v1.5.upd", "kolva40_v2.0.upd", "kolva20_v1.4.upd"].map((f) => path.join(samples, f)));
    const state = await waitState(page, (s, c) => c("pan_fw_update").visible && c("fw_lst_av_vers").items.length > 0);
    const items = state.controls.find((c) => c.name === "fw_lst_av_vers").items;
    await shot(page, "web-firmware");
    if (items.join(",") !== "1.4,1.5") return `listed: ${items}`;
    if (/ F/.test(sim.commands())) return `sent: ${sim.commands()}`;
    // Kept for the next visit: the page loaded again lists them at once.
    await page.reload();
    await identified(page);
    await menu(page, "N8", "mn_fw_load");
    const again = await waitState(page, (s, c) => c("fw_lst_av_vers").items.length === 2);
    return again.controls.find((c) => c.name === "fw_lst_av_vers").items.join(",") === "1.4,1.5";
  } finally {
    await end();
  }
});

await check("packages dropped on the window join as picked ones; a file that is no package is named as skipped", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // Text under a package's name: its device line is no number.
    const notPackage = path.join(work, "readme.upd");
    fs.writeFileSync(notPackage, "Packages for the tool\r\nPut them here\r\nand pick them\r\nin the page\r\n\r\nThanks\r\n");
    // What the list shows at the moment the box is put up.
    await page.evaluate(() => {
      const list = () => window.kolva.view.shown.controls.find((c) => c.name === "fw_lst_av_vers").items.join(",");
      new MutationObserver((changes, observer) => {
        if (!changes.some((m) => [...m.addedNodes].some((n) => n.matches?.("dialog.box")))) return;
        window.underTheBox = list();
        observer.disconnect();
      }).observe(document.body, { childList: true, subtree: true });
    });
    const taken = await dropFiles(page, [path.join(samples, "kolva20_v1.5.upd"), notPackage, path.join(samples, "kolva20_v1.4.upd")]);
    if (!taken.dragover || !taken.drop) return `the page took ${JSON.stringify(taken)}`;
    // The list is complete before the box about the skipped file stands over
    // it: the state before a box is drawn when the box comes, not after it.
    const skipped = await boxText(page);
    const under = await page.evaluate(() => window.underTheBox);
    await shot(page, "web-dropped");
    if (!skipped?.startsWith("readme.upd: ") || skipped.includes("kolva20")) return `box: ${skipped}`;
    if (under !== "1.4,1.5") return `under the box: ${under}`;
    await answerBox(page);
    const state = await waitState(page, (s, c) => c("pan_fw_update").visible && c("fw_lst_av_vers").items.length > 0);
    const items = state.controls.find((c) => c.name === "fw_lst_av_vers").items;
    if (items.join(",") !== "1.4,1.5") return `listed: ${items}`;
    if (/ F/.test(sim.commands())) return `sent: ${sim.commands()}`;
    // Kept for the next visit, the file that is no package with them.
    await page.reload();
    await identified(page);
    await menu(page, "N8", "mn_fw_load");
    const again = await boxText(page);
    if (!again?.startsWith("readme.upd: ")) return `after the reload, box: ${again}`;
    await answerBox(page);
    const kept = await waitState(page, (s, c) => c("fw_lst_av_vers").items.length === 2);
    return kept.controls.find((c) => c.name === "fw_lst_av_vers").items.join(",") === "1.4,1.5";
  } finally {
    await end();
  }
});

await check("in a hidden page a setting still reaches the device, and the cable pulled and plugged back is found", async () => {
  // A browser that treats a hidden page as a user's does: its timers slowed.
  const background = await startBrowser("ru", { background: true });
  const { sim, page, end } = await session([], { browser: background.browser });
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    const visibility = await setHidden(page, true);
    if (visibility !== "hidden") return `the page is ${visibility}`;
    await page.select("#combo_brake", "Мягкий");
    if (!(await sim.waitFor(/ W2=1 R2/))) return `log: ${sim.commands()}`;
    await waitState(page, (s, c) => c("combo_brake").index === 1);
    // The cable pulled: its terminal gone, the bridge closes the port.
    sim.stop();
    await waitState(page, (s, c) => c("led_red").visible);
    const again = await Simulator.start(simPath, work, ["--param", "2=2"]);
    bridge.terminal = again.terminal;
    try {
      if (!(await again.waitFor(kIdentified))) return `after the plug: ${again.commands()}`;
      await waitState(page, (s, c) => c("led_green").visible && c("combo_brake").index === 2);
      return (await page.evaluate(() => document.visibilityState)) === "hidden" || "the page was shown meanwhile";
    } finally {
      again.stop();
    }
  } finally {
    await end();
    await background.close();
  }
});

// Both passes of a 97-block upload; `options` adds the simulator's faults.
async function upload(options, name, check) {
  const { sim, page, end } = await session(["--paced", "--version-after-upload", "1.5", ...options]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    await addPackages(page, [path.join(samples, "kolva20_v1.5.upd")]);
    await waitState(page, (s, c) => c("fw_but_upd").enabled && c("fw_lst_av_vers").items.length === 1);
    await page.click("#fw_but_upd");
    const progress = await waitState(page, (s, c) => c("ProgressBar").visible && c("ProgressBar").position > 20);
    await shot(page, name);
    return await check({ sim, page, progress });
  } finally {
    await end();
  }
}

await check("both passes of a 97-block upload with progress, and the new version shown", () =>
  upload([], "web-uploading", async ({ sim, page, progress }) => {
    const bar = progress.controls.find((c) => c.name === "ProgressBar");
    if (bar.max !== 97) return `progress max ${bar.max}`;
    // Leaving the page meanwhile asks first; staying lets the upload go on.
    const asked = new Promise((resolve) =>
      page.once("dialog", (dialog) => {
        resolve(dialog.type());
        dialog.dismiss();
      }),
    );
    await page.close({ runBeforeUnload: true });
    if ((await asked) !== "beforeunload") return "leaving was not asked about";
    // Every block acknowledged (a reply late on a busy machine has its block
    // sent again), then the version and the settings read again.
    if (!(await sim.waitFor(/^(?:(?! F).)*( F:ack){194,} R65 R66 R1 R2 R3 R4 R5/)))
      return `log: ${sim.commands().replace(/( F:ack)+/g, (m) => ` ${m.length / 6}×F:ack`)}`;
    // The new version is shown while the settings are read again; the
    // upload ends after them.
    await waitState(page, (s, c) => c("fw_lbl_cur_ver").caption === "1.5" && !s.uploadRunning);
    await shot(page, "web-uploaded");
  }));

await check("a block refused twice is sent again and the upload ends", () =>
  upload(["--reject-block", "5:2"], "web-upload-retry", async ({ sim, page }) => {
    if (!(await sim.waitFor(/^(?:(?! F).)*( F:ack){5,} F:reject F:reject( F:ack){189,} R65 R66 R1 R2 R3 R4 R5/)))
      return `log: ${sim.commands().replace(/( F:ack)+/g, (m) => ` ${m.length / 6}×F:ack`)}`;
    await waitState(page, (s, c) => c("fw_lbl_cur_ver").caption === "1.5");
  }));

await check("the cable pulled mid-upload; the same adapter plugged back in resumes", () =>
  upload(["--hang-up-after", "200"], "web-upload-pulled", async ({ sim, page }) => {
    const box = await boxText(page);
    await shot(page, "web-cable-pulled");
    if (box !== "Ошибка подключения!") return `box: ${box}`;
    await answerBox(page);
    await waitState(page, (s, c) => c("led_red").visible && !s.uploadRunning);
    void sim;
    // The same adapter back: a new simulator behind the bridge, and no pick in
    // between. The upload cut short is told from the page's journal.
    const again = await Simulator.start(simPath, work, ["--version", "1.3"]);
    bridge.terminal = again.terminal;
    try {
      const recalled = await boxText(page);
      await shot(page, "web-plugged-back");
      if (!recalled?.startsWith("Обновление прошивки было прервано")) return `box: ${recalled}`;
      await answerBox(page);
      return !!(await again.waitFor(kIdentified)) || `after the plug: ${again.commands()}`;
    } finally {
      again.stop();
    }
  }));

await check("the English window", async () => {
  const english = await startBrowser("en-US");
  try {
    const { sim, page, end } = await session([], { browser: english.browser });
    try {
      const state = await identified(page);
      await shot(page, "web-english");
      // On a screen of twice the density the window keeps its size, drawn finer.
      await page.setViewport({ width: 560, height: 420, deviceScaleFactor: 2 });
      await shot(page, "web-english-2x");
      const menuText = await page.$eval("#menu-N1", (e) => e.textContent);
      const status = state.controls.find((c) => c.name === "status_lbl").caption;
      if (menuText !== "File" || status !== "Connected: Zetlin Kolva 20") return `${menuText} / ${status}`;
      // "Language / Язык" lists the languages, the one in force marked;
      // choosing Russian switches at once.
      const marked = await page.$$eval("#menu-N6 + .menu [aria-checked=true]", (es) => es.map((e) => e.id));
      if (marked.join() !== "menu-mn_language_en") return `marked: ${marked}`;
      await menu(page, "N6", "mn_language_ru");
      await waitState(page, (s) => s.language === "ru");
      return (await page.$eval("#menu-N1", (e) => e.textContent)) === "Файл" || "not switched";
    } finally {
      await end();
      void sim;
    }
  } finally {
    await english.close();
  }
});

await check("the keyboard alone: the menu bar by F10, a setting by the arrow keys", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // Tab reaches the first list; Down picks the next item of a closed list.
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement?.id);
    if (focused !== "combo_cutoff") return `focus on ${focused}`;
    await page.keyboard.press("F10");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await waitState(page, (s, c) => c("pan_about").visible);
    await shot(page, "web-about-by-keyboard");
    await page.keyboard.press("Tab");
    const onLink = await page.evaluate(() => document.activeElement?.id);
    return onLink === "about_site" || onLink === "bt_ok_about" || `focus on ${onLink}`;
  } finally {
    await end();
  }
});

await check("a port the system will not open is explained; the chooser's button then finds the cable", async () => {
  bridge.refusing = true;
  const { sim, page, end } = await session([], { query: { granted: "0" } });
  try {
    // Nothing granted yet: the splash offers the chooser.
    await waitState(page, (s, c) => c("led_red").visible);
    await page.waitForSelector(".choose-port:not([hidden])", { timeout: kWaitMs });
    await page.click(".choose-port");
    await page.waitForFunction(() => document.querySelector(".notice")?.textContent, { timeout: kWaitMs });
    const advice = await page.$eval(".notice", (e) => e.textContent);
    await shot(page, "web-port-refused");
    if (!advice.includes("dialout") || !advice.includes("udev")) return `notice: ${advice}`;
    bridge.refusing = false;
    await page.click(".choose-port");
    await identified(page);
    if (!(await sim.waitFor(kIdentified))) return `log: ${sim.commands()}`;
    return (await page.$eval(".notice", (e) => e.hidden)) || "the notice stayed";
  } finally {
    bridge.refusing = false;
    await end();
  }
});

await check("a chooser closed without a pick is said in one sentence, with the snap browser's fix on Linux", async () => {
  // No bridge: the browser's own Web Serial, whose chooser closes at once here.
  const { page, context } = await openPage(russian.browser, `${server.origin}/`, { errors });
  try {
    await waitState(page, (s, c) => c("led_red").visible);
    await page.click(".choose-port");
    await page.waitForFunction(() => !document.querySelector(".notice")?.hidden, { timeout: kWaitMs });
    const text = await page.$eval(".notice", (e) => e.textContent);
    await shot(page, "web-no-pick");
    // Here, on Linux, the sentence also says how a snap browser is let see the ports.
    return (text.startsWith("Порт не выбран") && text.includes("`sudo snap connect chromium:raw-usb`")) || text;
  } finally {
    await context.close();
  }
});

await check("a page not served from a secure origin says so in one sentence", async () => {
  const { page, context } = await openPage(russian.browser, `http://kolva.test:${server.port}/`, { errors: [] });
  try {
    await page.waitForSelector(".cannot", { timeout: kWaitMs });
    const text = await page.$eval(".cannot", (e) => e.textContent);
    await shot(page, "web-insecure");
    return text.includes("https://") || text;
  } finally {
    await context.close();
  }
});

await check("a bridge address off this machine is refused", async () => {
  const url = `${server.origin}/?bridge=${encodeURIComponent("ws://192.0.2.1:9/")}`;
  const { page, context } = await openPage(russian.browser, url, { errors });
  try {
    await page.waitForSelector(".cannot", { timeout: kWaitMs });
    return (await page.$eval(".cannot", (e) => e.textContent)).includes("127.0.0.1");
  } finally {
    await context.close();
  }
});

await check("offline after the first visit, and installable as an app", async () => {
  const { page, context } = await openPage(russian.browser, `${server.origin}/`, { errors });
  try {
    await waitState(page, (s, c) => c("led_red").visible);
    const client = await page.createCDPSession();
    const { installabilityErrors } = await client.send("Page.getInstallabilityErrors");
    if (installabilityErrors.length) return `not installable: ${JSON.stringify(installabilityErrors)}`;
    await page.setOfflineMode(true);
    await page.reload();
    await waitState(page, (s, c) => c("pan_splash").visible);
    await shot(page, "web-offline");
  } finally {
    await context.close();
  }
});

// What a screen reader is told, from the accessibility tree Chromium builds.
await check("the lamp, the progress bar and a box are named for a screen reader; Tab goes through the lists line by line", async () => {
  // The cutoff in volts: the list beside it, on the first line, can be used.
  const { sim, page, end } = await session(["--param", "1=3"]);
  try {
    const state = await waitState(page, (s, c) => c("led_green").visible && c("combo_user_cutoff").enabled);
    await sim.waitFor(kIdentified);
    const spoken = async (selector) => {
      const node = await page.accessibility.snapshot({ root: await page.$(selector), interestingOnly: false });
      return node ? { name: node.name ?? "", description: node.description ?? "" } : null;
    };
    const lamp = await spoken("#led_green");
    if (lamp?.name !== texts.ru.lamp_green) return `the lamp is read as ${JSON.stringify(lamp)}`;
    const bar = await page.$eval("#ProgressBar", (e) => e.getAttribute("aria-label"));
    if (bar !== texts.ru.progress_name) return `the progress bar is named ${bar}`;
    // Line by line, left to right, as the lines are read.
    const expected = ["combo_cutoff", "combo_user_cutoff", "combo_brake", "combo_timing", "combo_direction"];
    const reached = [];
    for (let i = 0; i < expected.length; i += 1) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => document.activeElement?.id));
    }
    if (reached.join() !== expected.join()) return `Tab reached ${reached}`;
    // A box: named by its title bar, its text read as its description.
    await menu(page, "N6", "mn_doctor");
    const report = await boxText(page);
    const box = await spoken("dialog.box[open]");
    const words = (text) => (text ?? "").replace(/\s+/g, " ").trim();
    if (!report || box?.name !== state.caption || words(box.description) !== words(report))
      return `the box is read as ${JSON.stringify(box)}`;
    await answerBox(page);
  } finally {
    await end();
  }
});

await check("Exit in a tab the browser will not close ends the page and says what is left to do", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // A second page in the tab's history: the browser no longer lets a script close it.
    await page.goto(pageUrl({ again: "1" }));
    await identified(page);
    if ((await page.evaluate(() => history.length)) < 2) return "the tab has one page in its history";
    await menu(page, "N1", "mn_exit");
    await page.waitForSelector(".ended", { timeout: kWaitMs });
    const said = await page.$eval(".ended", (e) => e.textContent);
    await shot(page, "web-exit-refused");
    if (said !== texts.ru.web_closed) return `said: ${said}`;
    return (await page.$(".window")) === null || "the window is still shown";
  } finally {
    await end();
  }
});

await check("the chooser's button leaves the splash's tagline clear; the status line holds the cable's port in both languages", async () => {
  // Where the splash picture has its tagline (assets/make_assets.cpp), in the panel.
  const kTagline = { top: 147, bottom: 167 };
  bridge.refusing = true;
  const { page, end } = await session([]);
  try {
    await waitState(page, (s, c) => c("led_red").visible);
    await page.waitForSelector(".choose-port:not([hidden])", { timeout: kWaitMs });
    const [button, panel] = await Promise.all(
      [".choose-port", "#pan_splash"].map((selector) => page.$eval(selector, (e) => e.getBoundingClientRect().toJSON())),
    );
    await shot(page, "web-splash");
    if (button.bottom > panel.top + kTagline.top && button.top < panel.top + kTagline.bottom)
      return `the button (${button.top}–${button.bottom}) covers the tagline`;
    // The status of a cable found on its recorded port, in each language,
    // with the name a cable's adapter has in the page.
    for (const language of ["ru", "en"]) {
      const status = `${texts[language].status_cable_connected_on.replace(/:?\s*$/, "")}: USB 1a86:7523`;
      const whole = await page.$eval("#status_lbl", (e, text) => {
        e.textContent = text;
        return e.scrollWidth <= e.clientWidth;
      }, status);
      if (!whole) {
        await shot(page, `web-status-cut-${language}`);
        return `the status line "${status}" is cut`;
      }
    }
  } finally {
    bridge.refusing = false;
    await end();
  }
});

await check("a browser without Web Serial is sent to the desktop builds, with no invented address", async () => {
  const { page, context } = await openPage(russian.browser, `${server.origin}/`, {
    errors,
    beforeScripts: () => delete Navigator.prototype.serial,
  });
  try {
    await page.waitForSelector(".cannot", { timeout: kWaitMs });
    const said = await page.$eval(".cannot", (e) => e.textContent);
    const links = await page.$$eval(".cannot a", (es) => es.map((e) => e.href));
    await shot(page, "web-no-serial");
    if (links.length || /example\.(org|com)/.test(said)) return `said: ${said} ${links}`;
    return (said.includes(".deb") && said.includes("win64.zip")) || `said: ${said}`;
  } finally {
    await context.close();
  }
});

await check("the page's connection report sends the user to the port chooser, not to a command line", async () => {
  bridge.refusing = true;
  const { page, end } = await session([]);
  try {
    await waitState(page, (s, c) => c("led_red").visible);
    await menu(page, "N6", "mn_doctor");
    const report = await boxText(page);
    await shot(page, "web-doctor-refused");
    await answerBox(page);
    if (!report || report.includes("kolva-cli")) return `report: ${report}`;
    return report.includes(texts.ru.web_choose_port) || `report: ${report}`;
  } finally {
    bridge.refusing = false;
    await end();
  }
});

await check("a file name with marks that reorder text is shown escaped in a box", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // Read raw, "rtl-\u202Eexe.dpu\u202C.upd" shows as "rtl-upd.exe.upd".
    const named = path.join(work, "rtl-\u202Eexe.dpu\u202C.upd");
    fs.writeFileSync(named, "Packages for the tool\r\nPut them here\r\nand pick them\r\nin the page\r\n\r\nThanks\r\n");
    await dropFiles(page, [named]);
    const said = await boxText(page);
    await shot(page, "web-reordering-name");
    await answerBox(page);
    if (/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/.test(said ?? "")) return `box: ${said}`;
    return said?.startsWith("rtl-\\u202Eexe.dpu\\u202C.upd: ") || `box: ${said}`;
  } finally {
    await end();
  }
});

await check("a page on the test bridge says so under the window; the published site has no bridge", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    const sign = await page.$eval(".bridge-sign", (e) => (e.checkVisibility() ? e.textContent : ""));
    if (sign !== texts.ru.web_bridge_in_use.replace("{1}", new URL(bridge.address).href)) return `under the window: ${sign}`;
  } finally {
    await end();
  }
  if (fs.existsSync(path.join(site, "bridge_port.js"))) return "the site holds the test port";
  // The site as published, asked for the bridge: refused in one sentence
  // (the browser logs the missing file, so this page's errors are its own).
  const published = await serveSite(site, { bridge: false });
  const { page: refused, context } = await openPage(russian.browser, `${published.origin}/?bridge=${encodeURIComponent(bridge.address)}`, { errors: [] });
  try {
    await refused.waitForSelector(".cannot", { timeout: kWaitMs });
    const said = await refused.$eval(".cannot", (e) => e.textContent);
    return said === texts.ru.web_bridge_absent || `said: ${said}`;
  } finally {
    await context.close();
    published.stop();
  }
});

// ---- the page's storage ----------------------------------------------------

// The files the browser holds for the site, read in `page`: each entry's key
// and its text (null for an entry that holds no bytes).
function storedFiles(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("/kvat");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains("FILE_DATA")) {
            db.close();
            resolve({});
            return;
          }
          const store = db.transaction("FILE_DATA").objectStore("FILE_DATA");
          const keys = store.getAllKeys();
          const values = store.getAll();
          values.onerror = () => reject(values.error);
          values.onsuccess = () => {
            const files = {};
            keys.result.forEach((key, i) => {
              const contents = values.result[i]?.contents;
              files[key] = contents instanceof Uint8Array ? new TextDecoder().decode(contents) : null;
            });
            db.close();
            resolve(files);
          };
        };
      }),
  );
}

// Waits until the stored files satisfy `predicate`; them when they do, else null.
async function waitStored(page, predicate, ms = kWaitMs) {
  for (const end = Date.now() + ms; ; await new Promise((r) => setTimeout(r, 50))) {
    const files = await storedFiles(page);
    if (predicate(files)) return files;
    if (Date.now() > end) return null;
  }
}

const journalKey = (files) => Object.keys(files).find((k) => k.startsWith("/kvat/state/upload-journal-"));

await check("two tabs keep each other's files: a package and an upload's journal stay when the other tab saves", async () => {
  const { sim, page, end } = await session(["--paced", "--version-after-upload", "1.5"]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // The second tab of the same browser, before the package and the upload.
    const other = await page.browserContext().newPage();
    await other.goto(pageUrl({ granted: "0" }));
    await waitState(other, (s, c) => c("led_red").visible);
    await addPackages(page, [path.join(samples, "kolva20_v1.5.upd")]);
    await waitState(page, (s, c) => c("fw_but_upd").enabled && c("fw_lst_av_vers").items.length === 1);
    await page.click("#fw_but_upd");
    // The journal's record is stored before the first block goes out.
    if (!(await sim.waitFor(/ F/))) return `log: ${sim.commands()}`;
    const atFirstBlock = await storedFiles(page);
    if (!journalKey(atFirstBlock)) return `at the first block, stored: ${Object.keys(atFirstBlock)}`;
    // The other tab saves a file of its own: it changes the language.
    await menu(other, "N6", "mn_language_en");
    const after = await waitStored(other, (f) => /Language=en/.test(f["/kvat/KVAT.ini"] ?? ""));
    if (!after) return "the other tab's language was not stored";
    if (!journalKey(after) || !("/kvat/kolva20_v1.5.upd" in after)) return `stored after: ${Object.keys(after)}`;
    // And the other tab took in what this one stored.
    await other.waitForFunction(
      () => window.kolva.FS.analyzePath("/kvat/kolva20_v1.5.upd").exists &&
        window.kolva.FS.readdir("/kvat/state").some((n) => n.startsWith("upload-journal-")),
      { timeout: kWaitMs, polling: 50 },
    );
  } finally {
    await end();
  }
});

await check("a file the browser has no room for is told once by name, and later files are still kept", async () => {
  const logged = [];
  const { sim, page, end } = await session([], { logged });
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    await waitStored(page, (f) => "/kvat/KVAT.ini" in f);
    // The browser's storage refuses any entry over 512 KiB, as a full one does.
    await page.evaluate(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (value, key) {
        if (value?.contents?.length > 512 * 1024) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
        return put.call(this, value, key);
      };
    });
    const big = path.join(work, "big.upd");
    fs.writeFileSync(big, Buffer.concat([fs.readFileSync(path.join(samples, "kolva20_v1.5.upd")), Buffer.alloc(900 * 1024, 0x20)]));
    await addPackages(page, [big]);
    const told = await boxText(page);
    await shot(page, "web-storage-full");
    if (told !== "В хранилище браузера нет места для big.upd: его изменения пропадут, когда страница закроется.")
      return `box: ${told}`;
    await answerBox(page);
    // The same file again is not told again; a later change is kept.
    await addPackages(page, [big]);
    await menu(page, "N6", "mn_language_en");
    const stored = await waitStored(page, (f) => /Language=en/.test(f["/kvat/KVAT.ini"] ?? ""));
    if (!stored) return "the language was not stored after the failure";
    // The failure came before that change in the order of writes, so its box would stand now.
    const again = await page.$eval("body", () => document.querySelector("dialog.box[open] .box-text")?.textContent);
    if (again) return `told again: ${again}`;
    if ("/kvat/big.upd" in stored) return "the large package was stored";
    return logged.some((e) => e.includes("big.upd")) || `console: ${logged.join(" | ")}`;
  } finally {
    await end();
  }
});

await check("storage refused by the browser: the page starts without it and says so", async () => {
  const logged = [];
  const { page, context } = await openPage(russian.browser, "about:blank", { errors: logged });
  try {
    await page.evaluateOnNewDocument(() => {
      const refuse = () => {
        throw new DOMException("The user denied permission to access the database.", "SecurityError");
      };
      Object.defineProperty(window, "sessionStorage", { get: refuse });
      IDBFactory.prototype.open = refuse;
    });
    await page.goto(pageUrl({ granted: "0" }));
    const told = await boxText(page);
    await waitState(page, (s, c) => c("led_red").visible);
    await shot(page, "web-no-storage");
    if (!told?.startsWith("Браузер не дает странице хранилища")) return `box: ${told}`;
    const thrown = logged.filter((e) => e.startsWith("exception:"));
    return thrown.length === 0 || thrown.join(" | ");
  } finally {
    await context.close();
  }
});

await check("a damaged stored file is set aside with a sentence; the page starts, and no more is said of it", async () => {
  const logged = [];
  const { page, context } = await openPage(russian.browser, pageUrl({ granted: "0" }), { errors: logged });
  try {
    await waitState(page, (s, c) => c("led_red").visible);
    await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open("/kvat");
          open.onsuccess = () => {
            const t = open.result.transaction("FILE_DATA", "readwrite");
            t.objectStore("FILE_DATA").put({ timestamp: new Date(), mode: 0o100666, contents: 42 }, "/kvat/broken.upd");
            t.oncomplete = () => {
              open.result.close();
              resolve();
            };
            t.onerror = () => reject(t.error);
          };
        }),
    );
    await page.reload();
    const told = await boxText(page);
    await waitState(page, (s, c) => c("led_red").visible);
    if (told !== "Сохраненные файлы повреждены и отложены в сторону, страница работает без них: broken.upd.")
      return `box: ${told}`;
    const stored = await storedFiles(page);
    if ("/kvat/broken.upd" in stored || !("/set-aside/kvat/broken.upd" in stored)) return `stored: ${Object.keys(stored)}`;
    await page.reload();
    await waitState(page, (s, c) => c("led_red").visible);
    // What the page has to say at its start stands once the window is drawn.
    const again = await page.$eval("body", () => document.querySelector("dialog.box[open] .box-text")?.textContent);
    if (again) return `told again: ${again}`;
    return logged.filter((e) => e.startsWith("exception:")).length === 0 || logged.join(" | ");
  } finally {
    await context.close();
  }
});

await check("a drop keeps its packages and names each item it skips", async () => {
  const logged = [];
  const { sim, page, end } = await session([], { logged });
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    const package15 = path.join(samples, "kolva20_v1.5.upd");
    const big = path.join(work, "large.upd");
    fs.writeFileSync(big, Buffer.alloc(1024 * 1024 + 1, 0x20));
    const notes = path.join(work, "notes.txt");
    fs.writeFileSync(notes, "notes\n");
    const longName = `${"я".repeat(128)}.upd`;
    // The good package last: every item before it stands alone.
    const taken = await dropFiles(page, [
      { name: "sub/kolva20_v1.4.upd", path: path.join(samples, "kolva20_v1.4.upd") },
      { name: longName, path: package15 },
      big,
      notes,
      package15,
    ]);
    if (!taken.drop) return `the page took ${JSON.stringify(taken)}`;
    const told = await boxText(page);
    await shot(page, "web-drop-skipped");
    const expected = [
      "Не добавлены:",
      "sub/kolva20_v1.4.upd: имя с «/» нельзя сохранить",
      `${longName}: имя длиннее 255 байт в UTF-8`,
      "large.upd: больше 1 МиБ, пакет не может быть таким",
      "notes.txt: не пакет прошивки (*.upd)",
    ].join("\n");
    if (told !== expected) return `box: ${told}`;
    await answerBox(page);
    const state = await waitState(page, (s, c) => c("pan_fw_update").visible && c("fw_lst_av_vers").items.length > 0);
    const items = state.controls.find((c) => c.name === "fw_lst_av_vers").items;
    if (items.join(",") !== "1.5") return `listed: ${items}`;
    const stored = await waitStored(page, (f) => "/kvat/kolva20_v1.5.upd" in f);
    if (!stored || Object.keys(stored).some((k) => /large|notes|я/.test(k))) return `stored: ${Object.keys(stored ?? {})}`;
    return logged.filter((e) => e.startsWith("exception:")).length === 0 || logged.join(" | ");
  } finally {
    await end();
  }
});

await check("stored packages show their files and can be removed", async () => {
  const { sim, page, end } = await session([]);
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    // Two packages of the same version, told apart by their files.
    const copy = path.join(work, "kolva20_v1.5-copy.upd");
    fs.copyFileSync(path.join(samples, "kolva20_v1.5.upd"), copy);
    await addPackages(page, [path.join(samples, "kolva20_v1.5.upd"), copy, path.join(samples, "kolva20_v1.4.upd")]);
    await waitState(page, (s, c) => c("fw_lst_av_vers").items.length === 3);
    const tips = await page.$$eval("#fw_lst_av_vers option", (os) => os.map((o) => `${o.text}=${o.title}`));
    if (tips.join() !== "1.4=kolva20_v1.4.upd,1.5=kolva20_v1.5-copy.upd,1.5=kolva20_v1.5.upd") return `tips: ${tips}`;
    await menu(page, "N1", "web_remove_packages");
    await page.waitForSelector("dialog.remove-packages[open]", { timeout: kWaitMs });
    const offered = await page.$$eval("dialog.remove-packages label", (ls) => ls.map((l) => l.textContent));
    if (offered.join() !== "kolva20_v1.4.upd,kolva20_v1.5-copy.upd,kolva20_v1.5.upd") return `offered: ${offered}`;
    await page.click("dialog.remove-packages label:nth-child(1) input");
    await page.click("dialog.remove-packages label:nth-child(2) input");
    await shot(page, "web-remove-packages");
    await page.click("dialog.remove-packages .box-buttons button:first-child");
    await waitState(page, (s, c) => c("fw_lst_av_vers").items.join() === "1.5");
    const stored = await waitStored(page, (f) => !("/kvat/kolva20_v1.4.upd" in f) && !("/kvat/kolva20_v1.5-copy.upd" in f));
    if (!stored || !("/kvat/kolva20_v1.5.upd" in stored)) return `stored: ${Object.keys(stored ?? {})}`;
  } finally {
    await end();
  }
});

await check("a cable open in another tab is said to be open there, not refused by the system", async () => {
  const { sim, page, end } = await session([]);
  bridge.exclusive = true;
  try {
    await identified(page);
    await sim.waitFor(kIdentified);
    const other = await page.browserContext().newPage();
    await other.goto(pageUrl());
    await other.waitForFunction(() => document.querySelector(".notice")?.textContent, { timeout: kWaitMs, polling: 50 });
    const notice = await other.$eval(".notice", (e) => e.textContent);
    await shot(other, "web-port-in-other-tab");
    if (!notice.startsWith("Порт кабеля уже открыт на другой вкладке")) return `notice: ${notice}`;
    // The first tab keeps the cable.
    await waitState(page, (s, c) => c("led_green").visible);
  } finally {
    bridge.exclusive = false;
    await end();
  }
});

await check("no console error and no uncaught exception in use", async () => errors.length === 0 || errors.join(" | "));

await russian.close();
await bridge.close();
server.stop();
fs.rmSync(work, { recursive: true, force: true });
console.log(`page: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
