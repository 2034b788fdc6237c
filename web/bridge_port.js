// A serial port of the Web Serial shape whose bytes travel over a WebSocket
// to a bridge on this machine (tests and benchmarks: the bridge passes them
// on to the simulator's pseudo-terminal). Binary messages carry the raw
// bytes both ways; the bridge's text message "open" says that its side is
// open, and the bridge closing the socket is the cable pulled out.
// Only a loopback address is taken: the page never sends a device's bytes
// anywhere else.

// The address `text` names, when it is a ws:// address on the loopback; else null.
export function loopbackAddress(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "ws:") return null;
  const host = url.hostname;
  const loopback = host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host);
  return loopback && !url.username && !url.password ? url.href : null;
}

// The bridge's close code when nothing is behind it: the cable is not plugged in.
const kNotPlugged = 4404;

// A programming cable's adapter (CH340), so the page treats it as one.
const kInfo = Object.freeze({ usbVendorId: 0x1a86, usbProductId: 0x7523 });

class BridgePort extends EventTarget {
  constructor(address, serial) {
    super();
    this.address = address;
    this.serial = serial;
    this.readable = null;
    this.writable = null;
    this.socket = null;
  }

  getInfo() {
    return { ...kInfo };
  }

  async open(options) {
    if (this.socket) throw new DOMException("The port is already open.", "InvalidStateError");
    if (!options || !options.baudRate) throw new TypeError("A baud rate is required.");
    const socket = new WebSocket(this.address);
    socket.binaryType = "arraybuffer";
    this.socket = socket;
    const opened = await new Promise((resolve) => {
      socket.onmessage = (event) => resolve(event.data === "open" ? "open" : "other");
      socket.onclose = (event) => resolve(event.code === kNotPlugged ? "missing" : "other");
    });
    if (opened !== "open") {
      this.socket = null;
      socket.close();
      if (opened === "missing") throw new DOMException("The device is not connected.", "NotFoundError");
      throw new DOMException("Failed to open serial port.", "NetworkError");
    }
    let lost = false;
    this.readable = new ReadableStream({
      start: (controller) => {
        socket.onmessage = (event) => {
          if (typeof event.data !== "string") controller.enqueue(new Uint8Array(event.data));
        };
        socket.onclose = () => {
          if (this.socket !== socket) return;
          lost = true;
          try {
            controller.error(new DOMException("The device has been lost.", "NetworkError"));
          } catch {}
          this.dispatchEvent(new Event("disconnect"));
          this.serial.lost(this);
        };
      },
    });
    this.writable = new WritableStream({
      write: (chunk) => {
        if (lost || socket.readyState !== WebSocket.OPEN)
          throw new DOMException("The device has been lost.", "NetworkError");
        socket.send(chunk);
      },
    });
  }

  async close() {
    const socket = this.socket;
    this.socket = null;
    this.readable = null;
    this.writable = null;
    if (socket) socket.close();
  }
}

// navigator.serial's shape around one bridge port: granted from the start,
// or only once picked in the (stand-in) chooser when `granted` is false.
export class BridgeSerial extends EventTarget {
  constructor(address, { granted = true } = {}) {
    super();
    this.port = new BridgePort(address, this);
    this.granted = granted;
  }

  async getPorts() {
    return this.granted ? [this.port] : [];
  }

  async requestPort() {
    this.granted = true;
    return this.port;
  }

  lost(port) {
    const event = new Event("disconnect");
    Object.defineProperty(event, "target", { value: port });
    this.dispatchEvent(event);
  }
}
