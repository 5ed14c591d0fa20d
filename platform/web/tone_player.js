// The browser's half of the sound call: fetch, decode, start and stop a tone
// through Web Audio. Which tone, and when, is decided in C++.
mergeInto(LibraryManager.library, {
  $FretloomTones: {
    // Made on the first tone: a browser lets a context sound only after a
    // click, and one made earlier would only warn.
    context: null,
    // Decodes ahead of the first click, when no sounding context may exist.
    // The tones are 44.1 kHz; another rate is resampled to this one.
    decoder: null,
    // Plain objects: the library's fields are written out as source text.
    buffers: {},          // url -> decoded AudioBuffer
    loading: {},          // url -> Promise of an AudioBuffer, or of null for no tone
    source: null,         // the tone that plays
    request: 0,           // counts requests: a late decode plays only for the newest
    idleTimer: 0,

    load: function(url) {
      if (FretloomTones.buffers[url]) return Promise.resolve(FretloomTones.buffers[url]);
      if (FretloomTones.loading[url]) return FretloomTones.loading[url];
      if (!FretloomTones.decoder) FretloomTones.decoder = new OfflineAudioContext(1, 1, 44100);
      var promise = fetch(url)
        .then(function(response) { return response.ok ? response.arrayBuffer() : null; })
        .then(function(bytes) { return bytes ? FretloomTones.decoder.decodeAudioData(bytes) : null; })
        .catch(function() { return null; })
        .then(function(buffer) {
          delete FretloomTones.loading[url];
          // A tone that could not be had is asked for again on its next click.
          if (buffer) FretloomTones.buffers[url] = buffer;
          return buffer;
        });
      FretloomTones.loading[url] = promise;
      return promise;
    },

    stop: function() {
      var source = FretloomTones.source;
      FretloomTones.source = null;
      if (source) {
        source.onended = null;
        source.stop();
        source.disconnect();
      }
    },

    start: function(buffer) {
      var context = FretloomTones.context;
      var source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.onended = function() {
        if (FretloomTones.source !== source) return;
        FretloomTones.source = null;
        source.disconnect();
        FretloomTones.sleepLater();
      };
      source.start();
      FretloomTones.source = source;
    },

    // Once a tone has ended the context is suspended, so nothing runs while
    // the tuner is idle; the short wait keeps a quick next click from paying
    // for waking the audio output.
    sleepLater: function() {
      clearTimeout(FretloomTones.idleTimer);
      FretloomTones.idleTimer = setTimeout(function() {
        FretloomTones.idleTimer = 0;
        if (!FretloomTones.source && FretloomTones.context) FretloomTones.context.suspend();
      }, 1500);
    },

    wake: function() {
      clearTimeout(FretloomTones.idleTimer);
      FretloomTones.idleTimer = 0;
      if (!FretloomTones.context) FretloomTones.context = new AudioContext({latencyHint: 'interactive'});
      if (FretloomTones.context.state !== 'running') FretloomTones.context.resume();
    },

    play: function(url) {
      var request = ++FretloomTones.request;
      FretloomTones.stop();
      FretloomTones.wake();
      var buffer = FretloomTones.buffers[url];
      if (buffer) {
        FretloomTones.start(buffer);
        return;
      }
      // Not decoded yet, or not to be had: it starts when it is ready unless
      // another click came first; no tone at all is silence.
      FretloomTones.load(url).then(function(late) {
        if (request !== FretloomTones.request) return;
        if (late) FretloomTones.start(late);
        else FretloomTones.sleepLater();
      });
    },
  },

  fretloom_prepare_tone__deps: ['$FretloomTones'],
  fretloom_prepare_tone: function(url) {
    FretloomTones.load(UTF8ToString(url));
  },

  fretloom_play_tone__deps: ['$FretloomTones'],
  fretloom_play_tone: function(url) {
    FretloomTones.play(UTF8ToString(url));
  },

  fretloom_stop_tone__deps: ['$FretloomTones'],
  fretloom_stop_tone: function() {
    ++FretloomTones.request;
    FretloomTones.stop();
    if (FretloomTones.context) FretloomTones.sleepLater();
  },
});
