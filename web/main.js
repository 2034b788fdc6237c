// The page's start: it checks that the browser can run the tool here, keeps
// the tool's files in the browser's storage, starts the program (the window
// model on its device thread, a worker) and hands it the page's view.
import { FileStore, nameFits } from "./file_store.js";
import { BoxKind, View } from "./view.js";

const root = document.getElementById("app");
// The page reloads itself once to come under its service worker's headers.
const kReloadedKey = "kolva-reloaded-for-isolation";
// The folders of web/web_app.cpp: the tool's own (kept), and the one files
// pass through on their way to and from the user (the current folder).
const kWorkingDir = "/kvat";
const kStateDir = "/kvat/state";
const kPassingDir = "/tmp/files";

function browserLanguage() {
  const tag = (navigator.languages && navigator.languages[0]) || navigator.language || "";
  return tag.toLowerCase().startsWith("ru") ? "ru" : "en";
}

// One plain sentence in place of the window, where the tool cannot work.
function say(texts, key) {
  const text = texts[browserLanguage()][key];
  const p = document.createElement("p");
  p.className = "cannot";
  p.setAttribute("role", "alert");
  for (const part of text.split(/(https:\/\/\S+)/)) {
    if (!part.startsWith("https://")) {
      p.append(part);
      continue;
    }
    const a = document.createElement("a");
    a.href = a.textContent = part;
    p.append(a);
  }
  root.replaceChildren(p);
  document.title = texts[browserLanguage()].app_title;
}

// Whether the page has reloaded itself in this tab: kept in the tab's session
// storage, or where the browser refuses that, in the window's name, which a
// reload keeps as well.
const reloadMark = {
  get() {
    try {
      return sessionStorage.getItem(kReloadedKey) !== null;
    } catch {
      return window.name === kReloadedKey;
    }
  },
  set(on) {
    try {
      if (on) sessionStorage.setItem(kReloadedKey, "1");
      else sessionStorage.removeItem(kReloadedKey);
    } catch {
      if (on) window.name = kReloadedKey;
      else if (window.name === kReloadedKey) window.name = "";
    }
  },
};

// The service worker keeps the site for offline use and gives it the headers
// under which the program's threads may share memory.
async function underServiceWorker() {
  if (!("serviceWorker" in navigator)) return crossOriginIsolated;
  try {
    await navigator.serviceWorker.register("sw.js");
  } catch (error) {
    // A browser that blocks the site's data refuses its service worker too.
    console.error(error);
    return crossOriginIsolated;
  }
  if (crossOriginIsolated) {
    reloadMark.set(false);
    return true;
  }
  if (reloadMark.get()) {
    reloadMark.set(false);
    return false;
  }
  await navigator.serviceWorker.ready;
  reloadMark.set(true);
  location.reload();
  return null;
}

function makeFolder(FS, path) {
  try {
    FS.mkdir(path);
  } catch {
    // there already
  }
}

// Calls `changed(path)` for each file under `folder` that is written,
// renamed or removed, once the call that did it has ended.
function watchWrites(FS, folder, changed) {
  const under = (path) => typeof path === "string" && path.startsWith(`${folder}/`);
  const wrap = (name, touched) => {
    const original = FS[name];
    FS[name] = function (...args) {
      const result = original.apply(this, args);
      for (const path of touched(...args)) if (under(path)) changed(path);
      return result;
    };
  };
  // A stream opened for writing (O_WRONLY or O_RDWR) changes its file when closed.
  wrap("close", (stream) => ((stream.flags & 3) !== 0 ? [stream.path] : []));
  wrap("rename", (from, to) => [from, to]);
  wrap("unlink", (path) => [path]);
}

// The worker that owns the serial ports (web/port_worker.js), as the device
// thread's calls reach it through the page: opens and closes are passed on,
// the list of granted ports is kept here for the device thread to read.
class PortWorker {
  constructor(Module, bridge, granted) {
    this.worker = new Worker("port_worker.js", { type: "module" });
    this.text = "";
    this.lastFailure = null;
    this.onChange = () => {};
    this.waiting = new Map();
    this.next = 1;
    this.worker.onmessage = ({ data }) => {
      if (data.ports !== undefined) {
        this.text = data.ports;
        this.lastFailure = data.failure;
        this.onChange();
      }
      if (data.release !== undefined) Module._kolva_channel_release(data.release);
      if (data.done !== undefined) {
        this.waiting.get(data.done)?.();
        this.waiting.delete(data.done);
      }
    };
    this.ready = this.#ask("id", { init: { memory: Module.HEAPU8.buffer, bridge, granted } });
  }

  #ask(key, message) {
    const id = this.next++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({ ...message, [key]: id });
    });
  }

  // The device thread's calls (link/serial_web.cpp, link/port_list_web.cpp).
  open(channel) {
    this.worker.postMessage({ open: channel });
  }
  close(channel) {
    this.worker.postMessage({ close: channel });
  }
  listText() {
    return this.text;
  }

  // The granted ports read again, after the user granted one.
  refresh() {
    return this.#ask("refresh", {});
  }
  // A bridged port's stand-in for the browser's chooser.
  grant() {
    return this.#ask("grant", {});
  }
}

// The next frame the browser paints; at once while the page is hidden, where
// none is painted.
function nextFrame() {
  if (document.visibilityState === "hidden") return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      document.removeEventListener("visibilitychange", done);
      resolve();
    };
    requestAnimationFrame(done);
    document.addEventListener("visibilitychange", done);
  });
}

// The page draws the model's state at most this often: ten times a second is
// as smooth as a progress bar needs, and every drawing takes time from the
// page's threads that the turn from one block of an upload to the next (a few
// tenths of a millisecond) should have.
const kDrawIntervalMs = 100;

// The device thread counts the states it hands over in a word of the
// program's memory. The page draws the latest state, lets the drawing
// interval pass, and only then waits on the word, so that a state that
// follows soon (the next block's) wakes no thread of the page; once the word
// has moved, the state is drawn at the next frame the browser paints.
async function followStates(memory, app, view) {
  const words = new Int32Array(memory);
  const word = app.snapshots() >>> 2;
  for (;;) {
    const seen = Atomics.load(words, word);
    if (view.wake()) await new Promise((resolve) => setTimeout(resolve, kDrawIntervalMs));
    const waited = Atomics.waitAsync(words, word, seen);
    if (waited.async) await waited.value;
    await nextFrame();
  }
}

// A browser installed as a snap on a Linux desktop lists no serial port
// until it may use USB devices, so its chooser shows none there; the
// sentence for a chooser closed without a pick says how to allow it.
function onDesktopLinux() {
  const platform = navigator.userAgentData?.platform ?? navigator.platform;
  return /Linux/i.test(platform) && !/Android|CrOS/.test(navigator.userAgent);
}

function pickFiles({ accept, multiple }) {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.multiple = multiple;
    input.hidden = true;
    const done = (files) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener("change", () => done([...input.files]));
    input.addEventListener("cancel", () => done([]));
    document.body.append(input);
    input.click();
  });
}

async function start() {
  const texts = await (await fetch("texts.json")).json();
  if (!isSecureContext) return say(texts, "web_insecure");

  const params = new URLSearchParams(location.search);
  let bridge = null;
  if (params.has("bridge")) {
    // The bridge's port is the tests' stand-in: the published site leaves it out.
    const seam = await import("./bridge_port.js").catch(() => null);
    if (!seam) return say(texts, "web_bridge_absent");
    bridge = seam.loopbackAddress(params.get("bridge"));
    if (!bridge) return say(texts, "web_bridge_refused");
  } else if (!navigator.serial) {
    return say(texts, "web_no_serial");
  }
  // The page waits for the device thread's states with Atomics.waitAsync,
  // which every browser with Web Serial has.
  if (typeof Atomics.waitAsync !== "function") return say(texts, "web_no_serial");

  const isolated = await underServiceWorker();
  if (isolated === null) return; // reloading
  if (!isolated || typeof SharedArrayBuffer === "undefined") return say(texts, "web_no_worker");

  const Module = await createKolva({ locateFile: (path) => path });
  const FS = Module.FS;
  makeFolder(FS, kWorkingDir);
  // What the page says beside the model's boxes: shown once the view is there.
  const said = [];
  let tell = (key, ...values) => said.push([key, values]);
  // A file the browser would not keep is told once, by its name.
  const told = new Set();
  const store = new FileStore(FS, kWorkingDir, (path, error) => {
    console.error(`${path}: ${error?.name ?? ""} ${error?.message ?? error}`);
    const name = path.slice(kWorkingDir.length + 1);
    if (told.has(name)) return;
    told.add(name);
    tell(error?.name === "QuotaExceededError" ? "web_not_kept_full" : "web_not_kept", name);
  });
  const { available, setAside } = await store.load();
  if (!available) tell("web_no_storage");
  if (setAside.length > 0) tell("web_set_aside", setAside.join(", "));
  makeFolder(FS, kStateDir);
  makeFolder(FS, "/tmp");
  makeFolder(FS, kPassingDir);
  FS.chdir(kPassingDir);
  watchWrites(FS, kWorkingDir, (path) => store.changed(path));
  // A durable write of the program's (the upload journal's record above all)
  // counts as done once it is stored: the device thread waits for the word
  // at `address` to reach `count` (app/files/durable_keep_web.cpp).
  Module.kolvaStore = {
    keep(pathPointer, count, address) {
      const path = Module.UTF8ToString(pathPointer);
      Module._free(pathPointer);
      const words = new Int32Array(Module.HEAP32.buffer);
      store.settled(path).then(() => {
        if (Atomics.load(words, address >>> 2) < count) Atomics.store(words, address >>> 2, count);
        Atomics.notify(words, address >>> 2);
      });
    },
  };

  const channels = new PortWorker(Module, bridge, params.get("granted") !== "0");
  await channels.ready;
  Module.kolvaSerial = channels;

  let app = null;
  // Each file given stands alone: the packages are kept, the rest named as
  // skipped with the reason, in one box.
  const maxPackageBytes = Module.maxPackageBytes();
  const storePackages = async (files) => {
    const skipped = [];
    let stored = 0;
    for (const file of files) {
      const name = String(file?.name ?? "");
      let reason = null;
      if (!/\.upd$/i.test(name)) reason = "web_skip_no_package";
      else if (name.includes("/") || name.includes("\0")) reason = "web_skip_name";
      else if (!nameFits(name)) reason = "web_skip_long_name";
      else if (file.size > maxPackageBytes) reason = "web_skip_large";
      else {
        try {
          FS.writeFile(`${kWorkingDir}/${name}`, new Uint8Array(await file.arrayBuffer()));
          stored += 1;
        } catch (error) {
          console.error(`${name}: ${error?.name ?? ""} ${error?.message ?? error}`);
          reason = "web_skip_unreadable";
        }
      }
      if (reason) skipped.push(`${name}: ${view.text(reason)}`);
    }
    if (skipped.length > 0) tell("web_not_added", skipped.join("\n"));
    if (stored > 0) view.click("mn_fw_load");
  };

  const view = new View({
    root,
    texts,
    actions: {
      // The browser's chooser, offering the USB serial adapters of programming
      // cables; the cable search then runs over the granted ports.
      async choosePort() {
        try {
          if (bridge) await channels.grant();
          else await navigator.serial.requestPort({ filters: JSON.parse(Module.chooserFilters()) });
        } catch (error) {
          if (error?.name === "SecurityError") view.setNotice("web_insecure");
          else view.setNotice(onDesktopLinux() ? "web_no_pick_linux" : "web_no_pick");
          return;
        }
        view.setNotice(null);
        await channels.refresh();
        view.click("mn_usb_search");
      },
      async addPackages() {
        await storePackages(await pickFiles({ accept: ".upd", multiple: true }));
      },
      // The packages kept in this browser, by file name: those the user ticks go.
      async removePackages() {
        const names = FS.readdir(kWorkingDir)
          .filter((name) => /\.upd$/i.test(name) && FS.isFile(FS.stat(`${kWorkingDir}/${name}`).mode))
          .sort();
        if (names.length === 0) return tell("web_no_packages");
        const chosen = await view.chooseToRemove(names);
        if (!chosen?.length) return;
        for (const name of chosen) {
          try {
            FS.unlink(`${kWorkingDir}/${name}`);
          } catch {
            // removed meanwhile, by another tab
          }
        }
        view.click("mn_fw_load");
      },
      async openFile() {
        const [file] = await pickFiles({ accept: ".json,application/json", multiple: false });
        if (!file) return null;
        FS.writeFile(`${kPassingDir}/${file.name}`, new Uint8Array(await file.arrayBuffer()));
        return file.name;
      },
    },
  });

  // Why the cable's port would not open, said under the window.
  const openNotices = { NetworkError: "web_open_failed", InvalidStateError: "web_port_busy" };
  channels.onChange = () => {
    const failure = channels.lastFailure;
    const key = failure ? openNotices[failure.error] : null;
    if (key) view.setNotice(key);
    else if (Object.values(openNotices).includes(view.notice)) view.setNotice(null);
  };

  Module.kolvaPage = {
    box(id, kind, textPointer) {
      const text = Module.UTF8ToString(textPointer);
      Module._free(textPointer);
      // The model changed the window before it showed the box: that is drawn
      // first, as drawing a state otherwise waits for its interval and frame.
      view.wake();
      view.box(id, kind, text);
    },
    download(pathPointer) {
      const path = Module.UTF8ToString(pathPointer);
      Module._free(pathPointer);
      const bytes = FS.readFile(path);
      FS.unlink(path);
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([bytes], { type: "application/json" }));
      link.download = path.split("/").pop();
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    },
    openAddress(urlPointer) {
      const url = Module.UTF8ToString(urlPointer);
      Module._free(urlPointer);
      window.open(url, "_blank", "noopener");
    },
    close() {
      // The browser closes only a tab that a script opened; in any other the
      // page ends and says so, and the tab stays for the user to close.
      view.end();
      window.close();
    },
  };

  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    storePackages([...(event.dataTransfer?.files ?? [])]);
  });
  // Leaving the page during an upload asks first; the files are kept on the way out.
  window.addEventListener("beforeunload", (event) => {
    if (app && app.uploadRunning()) {
      event.preventDefault();
      event.returnValue = "";
    }
  });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") store.settled();
  });

  if (bridge) view.showBridge(bridge);
  app = new Module.WebApp();
  view.attach(app);
  const waiting = said.splice(0);
  tell = (key, ...values) =>
    view.box(0, BoxKind.kMessage, values.reduce((t, v, i) => t.replaceAll(`{${i + 1}}`, () => v), view.text(key)));
  for (const [key, values] of waiting) tell(key, ...values);
  followStates(Module.HEAP32.buffer, app, view);
  // What the page's tests and benchmark look at: the state drawn, the files.
  window.kolva = { app, view, channels, FS, store };
}

start();
