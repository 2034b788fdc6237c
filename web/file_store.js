// The tool's files in the browser's storage, one stored entry a file. Each
// file is written or removed on its own, by its name, the moment it changed:
// never by reconciling a whole tree, which would delete what another tab of
// the page stored meanwhile. What one tab stores the others are told at once
// (a BroadcastChannel) and take into their own copy, so a tab acts on what
// the others wrote. A failed write is reported and stops nothing: the next
// change of any file is stored as usual.
//
// The entries keep the layout earlier versions of the page stored (one
// IndexedDB database named after the folder, a store "FILE_DATA", keys the
// files' whole paths), so their files are found.

const kVersion = 21;
const kEntries = "FILE_DATA";
const kFileMode = 0o100666;
// Entries that could not be taken into the tool's folder are moved under this
// prefix: out of the way, never read again, yet not destroyed.
const kSetAside = "/set-aside";
// The in-browser file system lists a name through a 256-byte field: a longer
// name (in UTF-8, with its terminating zero) is cut in every listing.
export const kMaxNameBytes = 255;

export function nameFits(name) {
  return new TextEncoder().encode(name).length <= kMaxNameBytes;
}

function done(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new DOMException("The write was aborted.", "AbortError"));
  });
}

function openDatabase(name) {
  const request = indexedDB.open(name, kVersion);
  request.onupgradeneeded = () => {
    const db = request.result;
    const store = db.objectStoreNames.contains(kEntries)
      ? request.transaction.objectStore(kEntries)
      : db.createObjectStore(kEntries);
    if (!store.indexNames.contains("timestamp")) store.createIndex("timestamp", "timestamp", { unique: false });
  };
  return done(request);
}

function parentOf(path) {
  return path.slice(0, path.lastIndexOf("/"));
}

export class FileStore {
  // `root`: the folder kept ("/kvat"); `failed(path, error)`: a file could not
  // be stored or removed.
  constructor(FS, root, failed) {
    this.FS = FS;
    this.root = root;
    this.failed = failed;
    this.db = null;
    this.available = false;
    this.lost = false; // the database was closed under us (site data cleared)
    this.pending = new Set();
    this.timer = null;
    this.chain = Promise.resolve();
    this.applying = false; // taking in another tab's file: not stored again
    this.channel = null;
  }

  // Takes every stored file into the tool's folder. The result: whether the
  // browser gives the page storage at all, and the names of the entries that
  // could not be taken (set aside).
  async load() {
    const setAside = [];
    try {
      this.db = await this.#open();
    } catch (error) {
      console.error(error);
      return { available: false, setAside };
    }
    this.available = true;
    const entries = [];
    try {
      const transaction = this.db.transaction(kEntries, "readonly");
      const store = transaction.objectStore(kEntries);
      const range = IDBKeyRange.bound(`${this.root}/`, `${this.root}/\uffff`);
      const [keys, values] = await Promise.all([done(store.getAllKeys(range)), done(store.getAll(range))]);
      keys.forEach((key, i) => entries.push([key, values[i]]));
    } catch (error) {
      console.error(error);
      return { available: true, setAside };
    }
    for (const [key, value] of entries) {
      if (value && typeof value.mode === "number" && this.FS.isDir(value.mode)) continue;
      const name = key.slice(this.root.length + 1);
      try {
        if (!(value?.contents instanceof Uint8Array)) throw new Error("no file contents");
        if (!name.split("/").every((part) => part && part !== "." && part !== ".." && nameFits(part)))
          throw new Error("no usable name");
        this.#take(key, value.contents);
      } catch (error) {
        console.error(`${key}: ${error?.message ?? error}`);
        setAside.push(name);
        this.#setAside(key, value);
      }
    }
    this.#listen();
    // Asked once: whether the browser grants it or not, the files are stored.
    navigator.storage?.persist?.().catch(() => {});
    return { available: true, setAside };
  }

  // The file at `path` changed (written, renamed or removed): it is stored
  // as it now is, soon.
  changed(path) {
    if (this.applying || !this.available || !String(path).startsWith(`${this.root}/`)) return;
    this.pending.add(path);
    this.timer ??= setTimeout(() => this.#flush(), 0);
  }

  // Resolves once the file at `path` is stored as it is now (or its store
  // failed, which was reported).
  settled(path) {
    if (path !== undefined) this.changed(path);
    this.#flush();
    return this.chain;
  }

  #flush() {
    clearTimeout(this.timer);
    this.timer = null;
    for (const path of this.pending) {
      let contents = null;
      try {
        if (this.FS.isFile(this.FS.stat(path).mode)) contents = this.FS.readFile(path);
      } catch {
        // gone: its entry goes too
      }
      this.chain = this.chain.then(() => this.#store(path, contents));
    }
    this.pending.clear();
  }

  async #store(path, contents) {
    try {
      const db = await this.#database();
      const transaction = db.transaction(kEntries, "readwrite");
      const store = transaction.objectStore(kEntries);
      if (contents) store.put({ timestamp: new Date(), mode: kFileMode, contents }, path);
      else store.delete(path);
      await finished(transaction);
      this.channel?.postMessage({ path, contents });
    } catch (error) {
      this.failed(path, error);
    }
  }

  async #open() {
    const db = await openDatabase(this.root);
    // Site data cleared while the page is open closes the database: the next
    // write opens it anew and stores every file again.
    db.onclose = () => {
      this.db = null;
      this.lost = true;
    };
    db.onversionchange = () => db.close();
    return db;
  }

  async #database() {
    if (this.db) return this.db;
    this.db = await this.#open();
    if (this.lost) {
      this.lost = false;
      for (const path of this.#files(this.root)) this.changed(path);
    }
    return this.db;
  }

  #files(folder) {
    const found = [];
    for (const name of this.FS.readdir(folder)) {
      if (name === "." || name === "..") continue;
      const path = `${folder}/${name}`;
      const mode = this.FS.stat(path).mode;
      if (this.FS.isDir(mode)) found.push(...this.#files(path));
      else if (this.FS.isFile(mode)) found.push(path);
    }
    return found;
  }

  #take(path, contents) {
    this.FS.mkdirTree(parentOf(path));
    this.FS.writeFile(path, contents);
  }

  async #setAside(key, value) {
    try {
      const transaction = this.db.transaction(kEntries, "readwrite");
      const store = transaction.objectStore(kEntries);
      store.put(value ?? null, `${kSetAside}${key}`);
      store.delete(key);
      await finished(transaction);
    } catch (error) {
      console.error(error);
    }
  }

  // Another tab stored or removed a file: this tab's copy follows.
  #listen() {
    if (typeof BroadcastChannel !== "function") return;
    this.channel = new BroadcastChannel(`kolva-files:${this.root}`);
    this.channel.onmessage = ({ data: { path, contents } }) => {
      if (typeof path !== "string" || !path.startsWith(`${this.root}/`)) return;
      this.applying = true;
      try {
        if (contents) this.#take(path, contents);
        else this.FS.unlink(path);
      } catch {
        // removed here already, or its folder is no folder here
      } finally {
        this.applying = false;
      }
    };
  }
}
