// The bridge between the page's stand-in port and the simulator: a WebSocket
// server on 127.0.0.1 whose binary messages carry the raw bytes both ways to
// and from the simulator's pseudo-terminal; one text message, "open", says
// that the terminal is open. The terminal is opened once, when it is named
// (`bridge.terminal = path`), and held until another is named, none is, or
// the bridge closes: the simulator keeps its own side the same way. So a
// connection always reaches the terminal named, never a line of another test
// that was given the same /dev/pts number after this one's simulator ended.
// None named, one that would not open, or one that has hung up closes the
// socket at once with the code kNotPlugged (a cable that is not plugged in).
// The terminal hanging up closes the socket (the cable pulled out).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import tty from "node:tty";
import { WebSocketServer } from "ws";

// The close code for "nothing behind the bridge": the cable is not plugged in.
export const kNotPlugged = 4404;

// The terminal at `path`, opened and read for as long as it is held: its
// bytes go to every socket connected at the time. Null when it will not open.
function holdTerminal(path) {
  let fd;
  try {
    // Raw bytes, no echo: the line discipline must pass every byte unaltered.
    execFileSync("stty", ["-F", path, "raw", "-echo", "19200"], { stdio: "ignore" });
    fd = fs.openSync(path, fs.constants.O_RDWR | fs.constants.O_NOCTTY | fs.constants.O_NONBLOCK);
  } catch {
    return null;
  }
  const input = new tty.ReadStream(fd);
  const terminal = {
    fd,
    sockets: new Set(), // the connections the bytes go to
    gone: false, // hung up: nothing comes or goes any more
    release: () => {
      terminal.gone = true;
      input.destroy();
    },
  };
  const hangUp = () => {
    terminal.gone = true;
    for (const socket of terminal.sockets) socket.close();
  };
  input.on("data", (chunk) => {
    for (const socket of terminal.sockets) socket.send(chunk, { binary: true });
  });
  input.on("error", hangUp);
  input.on("end", hangUp);
  input.on("close", hangUp);
  return terminal;
}

export async function startBridge() {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => server.once("listening", resolve));
  let held = null; // the terminal named last, held open
  let named = null;
  const bridge = {
    address: `ws://127.0.0.1:${server.address().port}`,
    // The pseudo-terminal connections reach; setting it opens it.
    get terminal() {
      return named;
    },
    set terminal(path) {
      held?.release();
      named = path;
      held = path ? holdTerminal(path) : null;
    },
    refusing: false, // true: every connection is refused, as a port the system will not open
    // true: a connection while another is open is refused, as a system
    // refuses a second opener of a port
    exclusive: false,
    connections: 0,
    close: () => new Promise((resolve) => {
      bridge.terminal = null;
      for (const client of server.clients) client.terminate();
      server.close(resolve);
    }),
  };
  server.on("connection", (socket) => {
    bridge.connections += 1;
    if (bridge.refusing || (bridge.exclusive && held && held.sockets.size > 0)) {
      socket.close(1011, "refused");
      return;
    }
    const terminal = held;
    // A hung-up terminal is no terminal any more (isatty's question fails),
    // even before its reader has been told.
    if (terminal && !tty.isatty(terminal.fd)) terminal.gone = true;
    if (!terminal || terminal.gone) {
      socket.close(kNotPlugged, "no terminal");
      return;
    }
    terminal.sockets.add(socket);
    // The port opens once the terminal has: the page waits for this word.
    socket.send("open");
    const open = () => terminal.sockets.has(socket) && !terminal.gone;
    socket.on("message", (data) => {
      const bytes = Buffer.from(data);
      // Written at once, in the order the page sent them: a terminal takes a
      // few bytes without blocking, and a full one is waited out briefly.
      for (let offset = 0; open() && offset < bytes.length; ) {
        try {
          offset += fs.writeSync(terminal.fd, bytes, offset);
        } catch (error) {
          if (error.code !== "EAGAIN") {
            terminal.gone = true;
            socket.close();
          }
        }
      }
    });
    socket.on("close", () => terminal.sockets.delete(socket));
  });
  return bridge;
}
