// Listen's ear on the audio thread: every block of the microphone goes into
// the estimator (a bare WebAssembly module, fretloom-listen.wasm), and what
// it hears goes to the page.
//
// The page fetches the module and posts its bytes here: a worklet's scope has
// no fetch in every engine. Each block is copied into the module's own input
// buffer, so a block allocates nothing; only a message to the page does, and
// those are few: a reading is posted at most 30 times a second of audio
// (the needle moves smoothly at that, and each one costs the page a frame),
// and at once when a note comes or goes.
// A reading carries the audio time it was made at: engines that run the audio
// thread in bursts (several blocks back to back, then a pause) deliver
// readings in bursts, and the page judges them by that time, not by arrival.
const POST_SECONDS = 1 / 30;

class ListenProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ear = null;      // the module's exports, once instantiated
    this.input = null;    // a view of the module's input buffer
    this.capacity = 0;
    // The tuner's own tone, in this context's audio time: from when it began
    // until a little after it ended (Infinity while it plays). Audio time,
    // not the moment a message comes: an engine that stalls its audio thread
    // runs the blocks it missed later, the tone among them, and may have
    // been told of both the tone's start and end by then.
    this.muteFrom = Infinity;
    this.muteUntil = -Infinity;
    this.forget = false;  // the estimator is reset once the tone is past
    this.heard = false;   // whether the last reading posted was a note
    this.unposted = 0;    // samples since the last reading posted
    this.postEvery = Math.round(POST_SECONDS * sampleRate);
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.wasm) {
      this.load(message.wasm);
    } else if (message.mute) {
      [this.muteFrom, this.muteUntil] = message.mute;
    }
  }

  // Every function the module imports (the standalone runtime names a few it
  // never calls when nothing fails) is answered; one that is called means the
  // module cannot go on.
  load(bytes) {
    WebAssembly.compile(bytes).then((module) => {
      const imports = {};
      for (const wanted of WebAssembly.Module.imports(module)) {
        if (wanted.kind !== "function") continue;
        (imports[wanted.module] = imports[wanted.module] || {})[wanted.name] = () => {
          throw new Error("the listener stopped in " + wanted.name);
        };
      }
      return WebAssembly.instantiate(module, imports);
    }).then((instance) => {
      const ear = instance.exports;
      if (ear._initialize) ear._initialize();
      if (!ear.fretloom_listen_create(sampleRate)) throw new Error("no listener at " + sampleRate + " Hz");
      this.capacity = ear.fretloom_listen_capacity();
      this.input = new Float32Array(ear.memory.buffer, ear.fretloom_listen_input(), this.capacity);
      this.ear = ear;
      this.port.postMessage({ready: true});
    }).catch((error) => {
      this.port.postMessage({failed: String(error && error.message || error)});
    });
  }

  post(hz) {
    if (!hz && !this.heard) return;
    this.heard = hz > 0;
    this.unposted = 0;
    this.port.postMessage({hz: hz, time: currentTime});
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (!this.ear || !channel) return true;
    if (currentTime >= this.muteFrom && currentTime < this.muteUntil) {
      // Whatever was heard during the tone is forgotten once it is past:
      // its sound must not carry over into the player's note.
      this.forget = true;
      this.post(0);
      return true;
    }
    if (this.forget) {
      this.ear.fretloom_listen_reset();
      this.forget = false;
    }
    // Blocks are 128 frames; a larger one is fed in parts.
    let hz = 0;
    for (let at = 0; at < channel.length; at += this.capacity) {
      const count = Math.min(this.capacity, channel.length - at);
      this.input.set(at === 0 && count === channel.length ? channel : channel.subarray(at, at + count));
      hz = this.ear.fretloom_listen_feed(count);
    }
    this.unposted += channel.length;
    if (hz > 0 ? !this.heard || this.unposted >= this.postEvery : this.heard) this.post(hz);
    return true;
  }
}

registerProcessor("fretloom-listen", ListenProcessor);
