// The worker that owns the serial ports (web/serial_channel.js). The page
// forwards the device thread's opens and closes to it; the bytes themselves
// pass between this worker and the device thread's worker through shared
// memory alone, never through the page's thread.
//
// Messages from the page: {init: {memory, bridge, granted}}, {open: channel},
// {close: channel}, {refresh: id}, {grant: id} (the stand-in chooser of a
// bridged port). To the page: {ports: text}, {release: channel},
// {failure: {name, error} | null}, {done: id}.
import { SerialChannels } from "./serial_channel.js";

let channels = null;
let serial = null;

function report() {
  postMessage({ ports: channels.listText(), failure: channels.lastFailure });
}

self.onmessage = async ({ data }) => {
  if (data.init) {
    const { memory, bridge, granted } = data.init;
    // The tests' stand-in port, loaded only when asked for: the published site leaves it out.
    serial = bridge ? new (await import("./bridge_port.js")).BridgeSerial(bridge, { granted }) : navigator.serial;
    channels = new SerialChannels({
      memory: () => memory,
      release: (channel) => postMessage({ release: channel }),
      serial,
    });
    channels.onChange = report;
    await channels.refresh();
    postMessage({ done: data.id });
  } else if (data.open !== undefined) {
    channels.open(data.open);
  } else if (data.close !== undefined) {
    channels.close(data.close);
  } else if (data.grant !== undefined) {
    await serial.requestPort();
    await channels.refresh();
    postMessage({ done: data.grant });
  } else if (data.refresh !== undefined) {
    await channels.refresh();
    postMessage({ done: data.refresh });
  }
};
