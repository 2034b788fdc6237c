// The page's side of the serial port: it owns the Web Serial ports (whose
// calls are promises, so the device thread cannot make them) and moves their
// bytes to and from the channels the device thread reads and writes in the
// program's shared memory (link/serial_web.cpp). It runs in a worker of its
// own (web/port_worker.js), so that neither the page's drawing nor a hidden
// tab's throttling delays a byte. The device thread keeps every deadline
// itself; this side only pumps bytes and says when a port has gone.

// The channel's layout, in step with link/serial_web.cpp: 32-bit words first.
const STATE = 0;
const FAILURE = 1;
const RX_HEAD = 2;
const RX_TAIL = 3;
const TX_HEAD = 4;
const TX_TAIL = 5;
const BAUD = 7;
const NAME_OFFSET = 32;
const NAME_BYTES = 256;
const RING_BYTES = 65536;
const RX_OFFSET = NAME_OFFSET + NAME_BYTES;
const TX_OFFSET = RX_OFFSET + RING_BYTES;

const OPENING = 0;
const OPEN = 1;
const FAILED = 2;
const GONE = 3;
const CLOSING = 4;

// Why an open failed, by the name of the browser's exception.
const FAILURES = { NotFoundError: 1, InvalidStateError: 2, NetworkError: 3, SecurityError: 4 };

function hex4(n) {
  return n.toString(16).padStart(4, "0");
}

// A port's name: its USB ids ("USB 1a86:7523"), numbered from the second
// adapter of the same kind on ("USB 1a86:7523 (2)"); the name stays when the
// adapter is plugged in again.
export function portName(info, ordinal) {
  const base =
    info.usbVendorId !== undefined
      ? `USB ${hex4(info.usbVendorId)}:${hex4(info.usbProductId ?? 0)}`
      : "Serial port";
  return ordinal > 1 ? `${base} (${ordinal})` : base;
}

export class SerialChannels {
  // `memory()`: the program's shared memory; `release(channel)`: lets go of
  // a channel; `serial`: navigator.serial or a stand-in of its shape;
  // `locks`: the browser's Web Locks, shared by the site's tabs (none: each
  // tab on its own).
  constructor({ memory, release, serial, locks = globalThis.navigator?.locks }) {
    this.memory = memory;
    this.release = release;
    this.serial = serial;
    this.locks = locks;
    this.entries = []; // {name, port, vendor, product}
    this.queues = new WeakMap(); // port -> the promise its last open or close ends with
    this.sessions = new Map(); // channel -> {port, reader, writer, closing, portClosed}
    this.opening = new Set(); // channels whose open is under way
    // The last open that failed: {name, error} (the exception's name), or null.
    this.lastFailure = null;
    this.onChange = () => {};
    serial.addEventListener("connect", () => this.refresh());
    serial.addEventListener("disconnect", (event) => {
      for (const session of this.sessions.values())
        if (session.port === event.target) this.#gone(session);
      this.refresh();
    });
  }

  #words() {
    return new Int32Array(this.memory());
  }
  #bytes() {
    return new Uint8Array(this.memory());
  }

  // Reads the granted ports again; their names follow the order the browser lists them in.
  async refresh() {
    const ports = await this.serial.getPorts();
    const seen = new Map();
    this.entries = ports.map((port) => {
      const info = port.getInfo ? port.getInfo() : {};
      const base = portName(info, 1);
      const ordinal = (seen.get(base) ?? 0) + 1;
      seen.set(base, ordinal);
      return {
        name: portName(info, ordinal),
        port,
        vendor: info.usbVendorId ?? 0,
        product: info.usbProductId ?? 0,
      };
    });
    this.onChange();
    return this.entries;
  }

  // For the device thread's port list: "name<TAB>vendor<TAB>product" a line.
  listText() {
    return this.entries.map((e) => `${e.name}\t${e.vendor}\t${e.product}\n`).join("");
  }

  // One open or close of a port at a time, in the order asked.
  #queue(port, task) {
    const next = (this.queues.get(port) ?? Promise.resolve()).then(task, task);
    this.queues.set(port, next.catch(() => {}));
    return next;
  }

  #channelName(channel) {
    const bytes = this.#bytes().subarray(channel + NAME_OFFSET, channel + NAME_OFFSET + NAME_BYTES);
    const end = bytes.indexOf(0);
    return new TextDecoder().decode(bytes.slice(0, end < 0 ? bytes.length : end));
  }

  #set(channel, state) {
    const words = this.#words();
    const w = channel >> 2;
    Atomics.store(words, w + STATE, state);
    for (const word of [STATE, RX_HEAD, TX_TAIL]) Atomics.notify(words, w + word);
  }

  #fail(channel, error) {
    const words = this.#words();
    Atomics.store(words, (channel >> 2) + FAILURE, FAILURES[error?.name] ?? 0);
    this.#set(channel, FAILED);
    this.opening.delete(channel);
    this.release(channel);
  }

  // The device thread asks for the port named in `channel`.
  async open(channel) {
    this.opening.add(channel);
    const name = this.#channelName(channel);
    const baudRate = this.#words()[(channel >> 2) + BAUD];
    let entry = this.entries.find((e) => e.name === name);
    if (!entry) entry = (await this.refresh()).find((e) => e.name === name);
    if (!entry) {
      this.#fail(channel, { name: "NotFoundError" });
      return;
    }
    await this.#queue(entry.port, async () => {
      try {
        await entry.port.open({ baudRate, dataBits: 8, stopBits: 1, parity: "none", flowControl: "none" });
      } catch (caught) {
        // The system refuses a port another tab of the site holds open: that
        // is said as the port being open elsewhere, not as a system fault.
        const error = (await this.#heldElsewhere(name)) ? { name: "InvalidStateError" } : caught;
        this.lastFailure = { name, error: error?.name ?? "Error" };
        this.#fail(channel, error);
        this.onChange();
        return;
      }
      this.opening.delete(channel);
      const session = {
        port: entry.port,
        channel,
        reader: entry.port.readable.getReader(),
        writer: entry.port.writable.getWriter(),
        closing: false,
        portClosed: false,
      };
      this.sessions.set(channel, session);
      this.#hold(session, name);
      // The device thread gave up waiting meanwhile: close at once.
      if (Atomics.load(this.#words(), (channel >> 2) + STATE) === CLOSING) {
        await this.#shut(session);
        this.#drop(session);
        return;
      }
      this.lastFailure = null;
      this.#set(channel, OPEN);
      this.onChange();
      this.#readLoop(session);
      this.#writeLoop(session);
    });
  }

  // The device thread has let go of `channel`.
  async close(channel) {
    const session = this.sessions.get(channel);
    // An open still under way sees the channel closing when it ends.
    if (!session) return;
    session.closing = true;
    Atomics.notify(this.#words(), (channel >> 2) + TX_HEAD);
    await this.#queue(session.port, () => this.#shut(session));
    this.#drop(session);
  }

  // While a port is open here, the site's other tabs can tell (#heldElsewhere).
  #hold(session, name) {
    if (!this.locks) return;
    this.locks
      .request(`kolva-port:${name}`, () => new Promise((resolve) => (session.dropped ? resolve() : (session.unhold = resolve))))
      .catch(() => {});
  }

  async #heldElsewhere(name) {
    try {
      const { held = [] } = (await this.locks?.query()) ?? {};
      return held.some((lock) => lock.name === `kolva-port:${name}`);
    } catch {
      return false;
    }
  }

  #drop(session) {
    session.dropped = true;
    session.unhold?.();
    this.sessions.delete(session.channel);
    this.release(session.channel);
  }

  async #shut(session) {
    if (session.portClosed) return;
    session.portClosed = true;
    session.closing = true;
    try {
      await session.reader.cancel();
    } catch {}
    try {
      session.reader.releaseLock();
    } catch {}
    try {
      await session.writer.abort();
    } catch {}
    try {
      session.writer.releaseLock();
    } catch {}
    try {
      await session.port.close();
    } catch {}
  }

  // The port went away: the device thread sees it at once, and the port is
  // closed, so that the same adapter opens again when it is back.
  #gone(session) {
    const words = this.#words();
    const w = session.channel >> 2;
    if (Atomics.load(words, w + STATE) === OPEN) this.#set(session.channel, GONE);
    if (!session.closing) this.#queue(session.port, () => this.#shut(session));
    this.onChange();
  }

  async #readLoop(session) {
    try {
      for (;;) {
        const { value, done } = await session.reader.read();
        if (done) break;
        if (value && value.length) this.#received(session.channel, value);
      }
    } catch {
      // A broken stream is a port that has gone.
    }
    if (!session.closing) this.#gone(session);
  }

  #received(channel, chunk) {
    const words = this.#words();
    const bytes = this.#bytes();
    const w = channel >> 2;
    let head = Atomics.load(words, w + RX_HEAD) >>> 0;
    const tail = Atomics.load(words, w + RX_TAIL) >>> 0;
    // Bytes beyond a full ring are lost, as a system's full input queue loses them.
    const room = RING_BYTES - ((head - tail) >>> 0);
    const count = Math.min(room, chunk.length);
    for (let i = 0; i < count; ++i, head = (head + 1) >>> 0)
      bytes[channel + RX_OFFSET + (head % RING_BYTES)] = chunk[i];
    Atomics.store(words, w + RX_HEAD, head | 0);
    Atomics.notify(words, w + RX_HEAD);
  }

  async #writeLoop(session) {
    const w = session.channel >> 2;
    let tail = Atomics.load(this.#words(), w + TX_TAIL) >>> 0;
    for (;;) {
      const words = this.#words();
      if (session.closing || Atomics.load(words, w + STATE) !== OPEN) return;
      const head = Atomics.load(words, w + TX_HEAD) >>> 0;
      if (head === tail) {
        const waited = Atomics.waitAsync(words, w + TX_HEAD, head | 0);
        if (waited.async) await waited.value;
        continue;
      }
      const count = (head - tail) >>> 0;
      const out = new Uint8Array(count);
      const bytes = this.#bytes();
      for (let i = 0; i < count; ++i)
        out[i] = bytes[session.channel + TX_OFFSET + ((tail + i) % RING_BYTES)];
      try {
        await session.writer.write(out);
      } catch {
        if (!session.closing) this.#gone(session);
        return;
      }
      tail = head;
      Atomics.store(this.#words(), w + TX_TAIL, tail | 0);
      Atomics.notify(this.#words(), w + TX_TAIL);
    }
  }
}
