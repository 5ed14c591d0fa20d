// The browser's half of the sound call: fetch, decode, start and stop a tone
// through Web Audio. Which tone, and when, is decided in C++.
mergeInto(LibraryManager.library, {
  $FretloomTones: {
    // The output, made as the pointer first comes over a button (or one goes
    // down): a browser lets it sound only after a user's action.
    context: null,
    // The rate the reference tones are made at. They are decoded at it ahead
    // of any click, by an offline context, which needs no user's action, so a
    // press only starts a decoded buffer. The output runs at the device's own
    // rate: made at this one, Chromium's conversion of the whole output cut a
    // faded tone off mid-fade.
    rate: 44100,
    decoder: null,  // the offline context; false where the browser has none
    ahead: false,   // whether every tone is being decoded ahead
    // Plain objects: the library's fields are written out as source text.
    urls: [],      // every tone the page may play
    fetched: {},   // url -> Promise of the file's bytes, or of null for no file
    decoded: {},   // url -> Promise of an AudioBuffer, or of null for no tone
    buffers: {},   // url -> the AudioBuffer, once decoded
    source: null,  // the tone that plays
    cache: null,   // Promise of the Cache (or CacheStorage) tones are read from
    request: 0,    // counts requests: a late decode plays only for the newest
    idleTimer: 0,

    // The cache this page's worker keeps the site in: the one the page came
    // from, while a newer version may already wait beside it. Without a
    // worker yet (a first visit) there is at most one.
    keptCache: function() {
      if (!FretloomTones.cache) {
        FretloomTones.cache = new Promise(function(resolve) {
          var worker = self.navigator && navigator.serviceWorker && navigator.serviceWorker.controller;
          if (!self.caches) return resolve(null);
          if (!worker) return resolve(caches);
          var channel = new MessageChannel();
          channel.port1.onmessage = function(event) { resolve(caches.open(event.data)); };
          worker.postMessage('cache', [channel.port2]);
          // A worker that does not answer leaves every kept cache to search.
          setTimeout(resolve, 3000, caches);
        }).catch(function() { return null; });
      }
      return FretloomTones.cache;
    },

    fetchTone: function(url) {
      if (!FretloomTones.fetched[url]) {
        // The service worker keeps every tone from the first visit on; read
        // from its cache directly, so a tone needs neither the network nor
        // the worker awake. The network is asked only for a tone not kept.
        FretloomTones.fetched[url] = FretloomTones.keptCache()
          .then(function(cache) { return cache ? cache.match(url) : undefined; })
          .catch(function() { return undefined; })
          // Asked of the server itself, not the browser's HTTP cache: a
          // tone that was missing (or a host's page in its place) may be
          // there now, and WebKit answered a retry from the cache.
          .then(function(response) { return response || fetch(url, {cache: 'no-cache'}); })
          .then(function(response) { return response.ok ? response.arrayBuffer() : null; })
          .catch(function() { return null; });
      }
      return FretloomTones.fetched[url];
    },

    // Where the tones are decoded: the offline context, or without one the
    // output once it is open; null until then.
    decoderContext: function() {
      if (FretloomTones.decoder === null) {
        var Offline = self.OfflineAudioContext || self.webkitOfflineAudioContext;
        try {
          FretloomTones.decoder = Offline ? new Offline(1, 1, FretloomTones.rate) : false;
        } catch (e) {
          FretloomTones.decoder = false;
        }
      }
      return FretloomTones.decoder || FretloomTones.context;
    },

    // Older engines answer only through the callbacks, newer ones also (or,
    // replaced, only) through the promise.
    decode: function(context, bytes) {
      return new Promise(function(resolve, reject) {
        var promise = context.decodeAudioData(bytes, resolve, reject);
        if (promise && promise.then) promise.then(resolve, reject);
      });
    },

    decodeTone: function(url) {
      if (!FretloomTones.decoded[url]) {
        var context = FretloomTones.decoderContext();
        if (!context) return Promise.resolve(null);
        FretloomTones.decoded[url] = FretloomTones.fetchTone(url)
          .then(function(bytes) { return bytes ? FretloomTones.decode(context, bytes) : null; })
          .catch(function() { return null; })
          .then(function(buffer) {
            if (buffer) {
              FretloomTones.buffers[url] = buffer;
            } else {
              // A tone that could not be had is asked for again on its next click.
              delete FretloomTones.fetched[url];
              delete FretloomTones.decoded[url];
            }
            return buffer;
          });
      }
      return FretloomTones.decoded[url];
    },

    // Every tone, one after another so that a tone pressed meanwhile (decoded
    // at once, beside them) does not wait behind all the others.
    decodeAhead: function() {
      if (FretloomTones.ahead || !FretloomTones.decoderContext()) return;
      FretloomTones.ahead = true;
      FretloomTones.urls.reduce(function(previous, url) {
        return previous.then(function() { return FretloomTones.decodeTone(url); });
      }, Promise.resolve());
    },

    // A tone cut off mid-wave would click: it fades to silence over a few
    // milliseconds instead, while the next tone starts at once beside it.
    fadeSeconds: 0.005,
    // The fade is made on the audio thread (tone-fade.js), where the engine
    // has worklets, once the output has loaded it.
    fadeModule: 'tone-fade.js',
    fadeLoaded: false,
    // Until then, or without it, the fade is scheduled from this thread, this
    // far after the context's time as this thread sees it: the audio thread
    // may already have rendered past that, and a fade scheduled in the past
    // is a cut mid-wave. Firefox loads the worklet 0.6 s after the output is
    // made, and on a busy machine its audio thread was more than 30 ms ahead
    // of what this thread saw; the old tone sounds this long beside the new
    // one instead.
    fadeLeadSeconds: 0.15,
    // A tone whose fade on the audio thread never reports its end is stopped
    // this long after the cut all the same.
    fadeBackstopSeconds: 0.25,
    // The word to fade reaches the audio thread as a message, which a busy
    // machine delays (Chromium in CI: more than the backstop, and the tone
    // was cut mid-wave). So the fade is also scheduled on the level itself,
    // in the context's time, this long after the cut: whichever comes first
    // fades it, and the stop comes once both are surely over.
    fadeScheduledSeconds: 0.2,

    loadFade: function() {
      try {
        var worklet = FretloomTones.context.audioWorklet;
        if (!worklet || !self.AudioWorkletNode) return;
        worklet.addModule(FretloomTones.fadeModule).then(function() {
          FretloomTones.fadeLoaded = true;
        }, function() {});
      } catch (e) {}
    },

    // A tone's own level, through which it is faded when cut off.
    makeLevel: function(context) {
      if (FretloomTones.fadeLoaded) {
        try {
          return new AudioWorkletNode(context, 'fretloom-tone-fade',
                                      {processorOptions: {seconds: FretloomTones.fadeSeconds}});
        } catch (e) {}
      }
      return context.createGain();
    },

    // Tells the page when a tone starts and when it ends, so that Listen does
    // not take the tuner's own tone for the player's note.
    tell: function(playing) {
      try {
        document.dispatchEvent(new CustomEvent('fretloomtone', {detail: {playing: playing}}));
      } catch (e) {}
    },

    stop: function() {
      var source = FretloomTones.source;
      FretloomTones.source = null;
      if (!source) return;
      FretloomTones.tell(false);
      source.onended = function() {
        source.disconnect();
        source.level.disconnect();
      };
      if (source.level.port) {
        try {
          source.level.port.onmessage = function() {
            try {
              source.stop();
            } catch (e) {}
          };
          var now = FretloomTones.context.currentTime;
          source.level.port.postMessage('fade');
          source.level.parameters.get('level').setTargetAtTime(0, now + FretloomTones.fadeScheduledSeconds,
                                                                FretloomTones.fadeSeconds / 3);
          source.stop(now + FretloomTones.fadeBackstopSeconds);
          return;
        } catch (e) {}
      }
      try {
        var begin = FretloomTones.context.currentTime + FretloomTones.fadeLeadSeconds;
        var gain = source.level.gain;
        gain.cancelScheduledValues(0);
        // An approach rather than a ramp: Chromium begins one that arrives
        // late from the level the tone has then, where a ramp would jump to
        // the level it should have reached by then (a cut at the first tone
        // after the output opened, which renders well ahead at first).
        // Within 5 % of silence after the fade's time.
        gain.setTargetAtTime(0, begin, FretloomTones.fadeSeconds / 3);
        // Stopped once surely silent, however late the fade began.
        source.stop(begin + FretloomTones.fadeBackstopSeconds);
      } catch (e) {
        try {
          source.onended = null;
          source.stop();
          source.disconnect();
        } catch (e) {}
      }
    },

    // A buffer the context will not play is silence, as a missing tone is.
    start: function(buffer) {
      try {
        FretloomTones.startSource(buffer);
      } catch (e) {
        FretloomTones.source = null;
        FretloomTones.sleepLater();
      }
    },

    startSource: function(buffer) {
      var context = FretloomTones.context;
      var source = context.createBufferSource();
      source.buffer = buffer;
      // Its own level, for the fade when it is cut off.
      source.level = FretloomTones.makeLevel(context);
      source.connect(source.level).connect(context.destination);
      source.onended = function() {
        if (FretloomTones.source !== source) return;
        FretloomTones.source = null;
        FretloomTones.tell(false);
        source.disconnect();
        source.level.disconnect();
        FretloomTones.sleepLater();
      };
      source.start();
      FretloomTones.source = source;
      FretloomTones.tell(true);
    },

    // Once a tone has ended the context is suspended, so nothing runs while
    // the tuner is idle; the short wait keeps a quick next click from paying
    // for waking the audio output.
    sleepLater: function() {
      clearTimeout(FretloomTones.idleTimer);
      FretloomTones.idleTimer = setTimeout(function() {
        FretloomTones.idleTimer = 0;
        if (!FretloomTones.source && FretloomTones.context) FretloomTones.context.suspend().catch(function() {});
      }, 1500);
    },

    // Makes the output if there is none. The first one a browser makes takes
    // it a while (Chromium: a fifth of a second, its main thread held), so it
    // is made as the pointer comes over a button, before any press; a browser
    // lets it sound only once a press has resumed it.
    makeOutput: function() {
      if (!FretloomTones.context) {
        // A phone plays the tones with its silent switch on, as a music player does.
        try {
          if (self.navigator && navigator.audioSession) navigator.audioSession.type = 'playback';
        } catch (e) {}
        var Context = self.AudioContext || self.webkitAudioContext;
        if (!Context) return false;
        try {
          FretloomTones.context = new Context({latencyHint: 'interactive'});
        } catch (e) {
          // An engine that takes no options.
          try {
            FretloomTones.context = new Context();
          } catch (e) {
            return false;
          }
        }
        FretloomTones.loadFade();
        // Without an offline context nothing could be decoded before now.
        FretloomTones.decodeAhead();
      }
      return true;
    },

    // The output may be refused (no device, a browser's policy, too many
    // contexts): the tuner then shows its steps in silence, and the next
    // click asks again. Nothing here may throw into the click that called it.
    wake: function() {
      clearTimeout(FretloomTones.idleTimer);
      FretloomTones.idleTimer = 0;
      if (!FretloomTones.makeOutput()) return false;
      // Asked even of an output that says it runs: a suspend asked for when
      // the tuner went idle takes a while to be done (seconds, on a busy
      // machine), and until then the output still says it runs. Not undone
      // by a resume that follows it, it left the next tone silent.
      try {
        FretloomTones.context.resume().catch(function() {});
      } catch (e) {}
      return true;
    },

    play: function(url) {
      var request = ++FretloomTones.request;
      FretloomTones.stop();
      if (!FretloomTones.wake()) return;
      var buffer = FretloomTones.buffers[url];
      if (buffer) {
        FretloomTones.start(buffer);
        return;
      }
      // Not decoded yet, or not to be had: it starts when it is ready unless
      // another click came first; no tone at all is silence. An attempt this
      // click finds under way (ahead, or the click before's) may have asked
      // before the file was there: if it fails, this click asks once more.
      var joined = !!FretloomTones.decoded[url];
      FretloomTones.decodeTone(url).then(function(late) {
        return late || !joined || request !== FretloomTones.request ? late : FretloomTones.decodeTone(url);
      }).then(function(late) {
        if (request !== FretloomTones.request) return;
        if (late) FretloomTones.start(late);
        else FretloomTones.sleepLater();
      });
    },
  },

  fretloom_prepare_tone__deps: ['$FretloomTones'],
  fretloom_prepare_tone: function(url) {
    // Nothing is downloaded on the page's thread while it loads: the service
    // worker, on its own thread, fetches every tone for its cache once the
    // tuner has started. Once that cache is ready the page reads the tones
    // from it and decodes them, so a press finds its tone decoded; without a
    // worker they are read and decoded as the first button goes down (see wake).
    if (!FretloomTones.urls.length && self.navigator && navigator.serviceWorker) {
      navigator.serviceWorker.ready.then(FretloomTones.decodeAhead);
    }
    FretloomTones.urls.push(UTF8ToString(url));
  },

  fretloom_play_tone__deps: ['$FretloomTones'],
  fretloom_play_tone: function(url) {
    FretloomTones.play(UTF8ToString(url));
  },

  fretloom_wake_sound__deps: ['$FretloomTones'],
  fretloom_wake_sound: function() {
    FretloomTones.wake();
    if (!FretloomTones.source) FretloomTones.sleepLater();
  },

  fretloom_make_sound_output__deps: ['$FretloomTones'],
  fretloom_make_sound_output: function() {
    if (FretloomTones.context || !FretloomTones.makeOutput()) return;
    // Once the page has had a press a new output runs at once: it sleeps
    // again unless a tone starts.
    if (!FretloomTones.source) FretloomTones.sleepLater();
  },

  fretloom_stop_tone__deps: ['$FretloomTones'],
  fretloom_stop_tone: function() {
    ++FretloomTones.request;
    FretloomTones.stop();
    if (FretloomTones.context) FretloomTones.sleepLater();
  },
});
