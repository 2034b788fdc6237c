// The page's side of the serial port (web/serial_channel.js) against a
// stand-in with Web Serial's interface: streams, open and close, and the
// disconnect event. The channel lies in shared memory laid out as the device
// thread's side (link/serial_web.cpp) has it; the tests play that side.
import assert from "node:assert/strict";
import { test } from "node:test";
import { SerialChannels, portName } from "../../web/serial_channel.js";

// The channel's layout (link/serial_web.cpp).
const W = { STATE: 0, FAILURE: 1, RX_HEAD: 2, RX_TAIL: 3, TX_HEAD: 4, TX_TAIL: 5, BAUD: 7 };
const NAME = 32;
const RING = 65536;
const RX = NAME + 256;
const TX = RX + RING;
const S = { OPENING: 0, OPEN: 1, FAILED: 2, GONE: 3, CLOSING: 4 };
const kChannel = 64; // where the channel lies in the memory

const kWaitMs = 5000;

async function until(condition, what) {
  const end = Date.now() + kWaitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 1));
  }
}

class StandInPort extends EventTarget {
  constructor(info, { failWith } = {}) {
    super();
    this.info = info;
    this.failWith = failWith;
    this.written = [];
    this.opens = 0;
    this.closes = 0;
    this.readable = null;
    this.writable = null;
  }
  getInfo() {
    return this.info;
  }
  async open(options) {
    assert.equal(options.baudRate, 19200);
    if (this.failWith) throw new DOMException("no", this.failWith);
    if (this.readable) throw new DOMException("The port is already open.", "InvalidStateError");
    this.opens += 1;
    this.readable = new ReadableStream({ start: (c) => (this.incoming = c) });
    this.writable = new WritableStream({ write: (chunk) => this.written.push(...chunk) });
  }
  async close() {
    if (this.readable?.locked || this.writable?.locked) throw new TypeError("locked");
    this.closes += 1;
    this.readable = this.writable = null;
  }
  send(bytes) {
    this.incoming.enqueue(new Uint8Array(bytes));
  }
  unplug(serial) {
    this.incoming.error(new DOMException("The device has been lost.", "NetworkError"));
    const event = new Event("disconnect");
    Object.defineProperty(event, "target", { value: this });
    serial.dispatchEvent(event);
  }
}

class StandInSerial extends EventTarget {
  constructor(ports) {
    super();
    this.ports = ports;
  }
  async getPorts() {
    return this.ports;
  }
}

// The device thread's side of one channel.
function setup(ports) {
  const memory = new SharedArrayBuffer(kChannel + TX + RING);
  const words = new Int32Array(memory);
  const bytes = new Uint8Array(memory);
  const w = kChannel >> 2;
  const released = [];
  const serial = new StandInSerial(ports);
  const channels = new SerialChannels({ memory: () => memory, release: (c) => released.push(c), serial });
  const ask = async (name) => {
    words.fill(0, w, w + 8);
    words[w + W.BAUD] = 19200;
    bytes.fill(0, kChannel + NAME, kChannel + NAME + 256);
    bytes.set(new TextEncoder().encode(name), kChannel + NAME);
    await channels.refresh();
    channels.open(kChannel);
    await until(() => Atomics.load(words, w + W.STATE) !== S.OPENING, "the open");
    return Atomics.load(words, w + W.STATE);
  };
  const write = (data) => {
    let head = Atomics.load(words, w + W.TX_HEAD);
    for (const b of data) bytes[kChannel + TX + (head++ % RING)] = b;
    Atomics.store(words, w + W.TX_HEAD, head);
    Atomics.notify(words, w + W.TX_HEAD);
  };
  const received = () => {
    const head = Atomics.load(words, w + W.RX_HEAD);
    const out = [];
    for (let i = Atomics.load(words, w + W.RX_TAIL); i !== head; ++i) out.push(bytes[kChannel + RX + (i % RING)]);
    return out;
  };
  const state = () => Atomics.load(words, w + W.STATE);
  const failure = () => Atomics.load(words, w + W.FAILURE);
  return { channels, serial, released, ask, write, received, state, failure, words, w };
}

const ch340 = { usbVendorId: 0x1a86, usbProductId: 0x7523 };

test("ports are named by their USB ids, a second adapter of a kind numbered", async () => {
  const { channels } = setup([new StandInPort(ch340), new StandInPort({ usbVendorId: 0x10c4, usbProductId: 0xea60 }), new StandInPort(ch340), new StandInPort({})]);
  await channels.refresh();
  assert.equal(
    channels.listText(),
    "USB 1a86:7523\t6790\t29987\nUSB 10c4:ea60\t4292\t60000\nUSB 1a86:7523 (2)\t6790\t29987\nSerial port\t0\t0\n",
  );
  assert.equal(portName(ch340, 3), "USB 1a86:7523 (3)");
});

test("bytes pass both ways once the port is open", async () => {
  const port = new StandInPort(ch340);
  const t = setup([port]);
  assert.equal(await t.ask("USB 1a86:7523"), S.OPEN);
  t.write([0x4d, 0x73]);
  await until(() => port.written.length === 2, "the bytes written");
  assert.deepEqual(port.written, [0x4d, 0x73]);
  // The device thread's counter of bytes sent moves on only once they have gone.
  await until(() => Atomics.load(t.words, t.w + W.TX_TAIL) === 2, "the bytes counted as sent");
  port.send([1, 2, 3]);
  port.send([4]);
  await until(() => t.received().length === 4, "the bytes received");
  assert.deepEqual(t.received(), [1, 2, 3, 4]);
});

test("an open that fails says why, and the channel is let go once", async () => {
  const cases = [
    { name: "USB 0403:6001", ports: [new StandInPort(ch340)], failure: 1 }, // no such port granted
    { name: "USB 1a86:7523", ports: [new StandInPort(ch340, { failWith: "NetworkError" })], failure: 3 },
    { name: "USB 1a86:7523", ports: [new StandInPort(ch340, { failWith: "InvalidStateError" })], failure: 2 },
  ];
  for (const c of cases) {
    const t = setup(c.ports);
    assert.equal(await t.ask(c.name), S.FAILED, c.name);
    assert.equal(t.failure(), c.failure, c.name);
    assert.deepEqual(t.released, [kChannel]);
  }
});

test("a port unplugged is gone at once, closed, and opens again when back", async () => {
  const port = new StandInPort(ch340);
  const t = setup([port]);
  assert.equal(await t.ask("USB 1a86:7523"), S.OPEN);
  port.unplug(t.serial);
  await until(() => t.state() === S.GONE, "the port gone");
  await until(() => port.closes === 1, "the port closed");
  assert.deepEqual(t.released, [], "the device thread still holds the channel");
  t.channels.close(kChannel);
  await until(() => t.released.length === 1, "the channel let go");
  // Plugged back in: the same name opens the same adapter, no new pick.
  assert.equal(await t.ask("USB 1a86:7523"), S.OPEN);
  assert.equal(port.opens, 2);
});

test("a close lets the port go, and an open right after it waits for it", async () => {
  const port = new StandInPort(ch340);
  const t = setup([port]);
  assert.equal(await t.ask("USB 1a86:7523"), S.OPEN);
  Atomics.store(t.words, t.w + W.STATE, S.CLOSING);
  t.channels.close(kChannel);
  assert.equal(await t.ask("USB 1a86:7523"), S.OPEN);
  assert.equal(port.closes, 1);
  assert.equal(port.opens, 2);
  assert.deepEqual(t.released, [kChannel]);
});

test("an open the device thread gave up on is closed when it ends", async () => {
  let finish;
  const port = new StandInPort(ch340);
  const open = port.open.bind(port);
  port.open = (options) => new Promise((resolve) => (finish = () => resolve(open(options))));
  const t = setup([port]);
  const asked = t.ask("USB 1a86:7523");
  await until(() => finish, "the open under way");
  Atomics.store(t.words, t.w + W.STATE, S.CLOSING);
  t.channels.close(kChannel);
  finish();
  await until(() => t.released.length === 1, "the channel let go");
  assert.equal(port.closes, 1);
  assert.equal(t.state(), S.CLOSING);
  void asked;
});
