// The bridge between the page's stand-in port and the simulator: a WebSocket
// server on 127.0.0.1 whose binary messages carry the raw bytes both ways to
// and from the simulator's pseudo-terminal; one text message, "open", says
// that the terminal is open. A connection opens the terminal
// named at that moment; none named, or one that will not open, closes the
// socket at once with the code kNotPlugged (a cable that is not plugged in). The terminal hanging up
// closes the socket (the cable pulled out).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import tty from "node:tty";
import { WebSocketServer } from "ws";

// The close code for "nothing behind the bridge": the cable is not plugged in.
export const kNotPlugged = 4404;

export async function startBridge() {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => server.once("listening", resolve));
  const bridge = {
    address: `ws://127.0.0.1:${server.address().port}`,
    terminal: null, // the pseudo-terminal a new connection opens
    refusing: false, // true: every connection is refused, as a port the system will not open
    // true: a connection while another is open is refused, as a system
    // refuses a second opener of a port
    exclusive: false,
    connections: 0,
    open: 0, // connections open now
    close: () => new Promise((resolve) => {
      for (const client of server.clients) client.terminate();
      server.close(resolve);
    }),
  };
  server.on("connection", (socket) => {
    bridge.connections += 1;
    const path = bridge.terminal;
    if (bridge.refusing || (bridge.exclusive && bridge.open > 0)) {
      socket.close(1011, "refused");
      return;
    }
    let fd;
    try {
      if (!path) throw new Error("no terminal");
      // Raw bytes, no echo: the line discipline must pass every byte unaltered.
      execFileSync("stty", ["-F", path, "raw", "-echo", "19200"], { stdio: "ignore" });
      fd = fs.openSync(path, fs.constants.O_RDWR | fs.constants.O_NOCTTY | fs.constants.O_NONBLOCK);
    } catch {
      socket.close(kNotPlugged, "no terminal");
      return;
    }
    const input = new tty.ReadStream(fd);
    // The port opens once the terminal has: the page waits for this word.
    socket.send("open");
    let open = true;
    bridge.open += 1;
    const end = () => {
      if (!open) return;
      open = false;
      bridge.open -= 1;
      input.destroy();
      socket.close();
    };
    input.on("data", (chunk) => {
      if (open) socket.send(chunk, { binary: true });
    });
    input.on("error", end);
    input.on("end", end);
    input.on("close", end);
    socket.on("message", (data) => {
      const bytes = Buffer.from(data);
      // Written at once, in the order the page sent them: a terminal takes a
      // few bytes without blocking, and a full one is waited out briefly.
      for (let offset = 0; open && offset < bytes.length; ) {
        try {
          offset += fs.writeSync(fd, bytes, offset);
        } catch (error) {
          if (error.code !== "EAGAIN") end();
        }
      }
    });
    socket.on("close", end);
  });
  return bridge;
}
