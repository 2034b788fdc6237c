// The tests' bridge (bridge.mjs) against two pseudo-terminals of its own,
// each answering every byte with its letter: a connection reaches the
// terminal named, even once that name leads to another line, as a reused
// /dev/pts number would.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import WebSocket from "ws";
import { kNotPlugged, startBridge } from "./bridge.mjs";

// A line that answers each byte with `letter`; it ends, hanging up, when its
// standard input closes. It keeps its own side open, as the simulator does.
const kLine = `
import os, pty, select, sys
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
while True:
    ready, _, _ = select.select([master, sys.stdin], [], [])
    if sys.stdin in ready and not os.read(sys.stdin.fileno(), 64):
        break
    if master in ready:
        os.write(master, sys.argv[1].encode() * len(os.read(master, 64)))
`;

async function startLine(letter) {
  const child = spawn("python3", ["-c", kLine, letter], { stdio: ["pipe", "pipe", "inherit"] });
  const terminal = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    child.once("exit", () => reject(new Error(`line ${letter} ended: ${text}`)));
  });
  const ended = new Promise((resolve) => child.once("exit", resolve));
  return { terminal, end: () => (child.stdin.end(), ended) };
}

// Connects, sends one byte once the terminal is open, and tells what came of
// it: the answer, or how the socket closed.
function exchange(bridge) {
  return new Promise((resolve) => {
    const socket = new WebSocket(bridge.address);
    socket.on("message", (data, binary) => {
      if (!binary) socket.send(Buffer.from("x"));
      else {
        resolve(`answer ${data.toString()}`);
        socket.close();
      }
    });
    socket.on("close", (code) => resolve(`closed ${code}`));
  });
}

// A name the test points at one line and then another.
function nameFor(dir, terminal) {
  const name = path.join(dir, "cable");
  fs.rmSync(name, { force: true });
  fs.symlinkSync(terminal, name);
  return name;
}

test("a connection reaches the terminal named, not what its name leads to since", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kolva-bridge-"));
  const [a, b] = [await startLine("A"), await startLine("B")];
  const bridge = await startBridge();
  try {
    bridge.terminal = nameFor(dir, a.terminal);
    assert.equal(await exchange(bridge), "answer A");
    nameFor(dir, b.terminal);
    assert.equal(await exchange(bridge), "answer A", "a second connection");
    await a.end();
    assert.equal(await exchange(bridge), `closed ${kNotPlugged}`, "the line hung up");
    bridge.terminal = b.terminal;
    assert.equal(await exchange(bridge), "answer B", "another terminal named");
    bridge.terminal = null;
    assert.equal(await exchange(bridge), `closed ${kNotPlugged}`, "none named");
  } finally {
    await bridge.close();
    await a.end();
    await b.end();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
