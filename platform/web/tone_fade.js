// A tone's level, on the audio thread: whole until told to fade, then down
// to silence over a few milliseconds from the very sample the audio thread
// has reached when the word arrives. A fade scheduled from the page's thread
// is placed by the context's time as that thread last saw it; on a busy
// machine the audio thread had already rendered past it (Chromium and
// Firefox both), and the tone was cut mid-wave after all.
'use strict';

class ToneFade extends AudioWorkletProcessor {
  // A level the page may also schedule, in the context's time: its fade
  // when the word is slow to come (see tone_player.js).
  static get parameterDescriptors() {
    return [{name: 'level', defaultValue: 1, minValue: 0, maxValue: 1, automationRate: 'a-rate'}];
  }

  constructor(options) {
    super();
    this.length = Math.max(1, Math.round(options.processorOptions.seconds * sampleRate));
    this.left = -1;  // samples of the fade still to go; -1 before it
    this.fed = false;  // whether its tone has reached it yet
    this.port.onmessage = () => {
      if (this.left < 0) this.left = this.length;
    };
  }

  process(inputs, outputs, parameters) {
    const input = inputs[0];
    const output = outputs[0];
    const level = parameters.level;
    const from = this.left;
    for (let c = 0; c < output.length; ++c) {
      const samples = input[c] || input[0];
      const out = output[c];
      if (!samples) {
        out.fill(0);
        continue;
      }
      let left = from;
      for (let i = 0; i < out.length; ++i) {
        const scheduled = level.length > 1 ? level[i] : level[0];
        out[i] = from < 0 ? samples[i] * scheduled : left > 0 ? samples[i] * scheduled * (left / this.length) : 0;
        if (left > 0) --left;
      }
    }
    if (from > 0) {
      this.left = Math.max(0, from - output[0].length);
      if (this.left === 0) this.port.postMessage('silent');
    }
    // Kept until its tone has come, then while the tone comes in and its
    // fade is not over. A source not yet playing is no input at all, and an
    // engine may call a processor that said it was done no more: one that
    // said so before its tone arrived would pass the whole tone as silence
    // (seen, rarely, at a press as the output woke from its idle sleep).
    if (input.length > 0) this.fed = true;
    return !this.fed || (input.length > 0 && this.left !== 0);
  }
}

registerProcessor('fretloom-tone-fade', ToneFade);
