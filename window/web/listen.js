// Listen: while its button is pressed the page hears the microphone and
// shows how far the note played lies from the tone of the step shown (before
// any step, from the nearest open string). The estimator runs on the audio
// thread (listen-worklet.js); this side opens and releases the microphone,
// keeps the tuner's own tone out of it and draws what it hears. Nothing heard
// is recorded, kept or sent anywhere.
(function () {
  var panel = document.getElementById("fretloom-listen");
  if (!panel) return;
  var byId = function (id) { return document.getElementById(id); };
  var toggle = byId("fretloom-listen-toggle"), meter = byId("fretloom-meter"), notice = byId("fretloom-listen-notice");
  var targetText = byId("fretloom-target"), centsText = byId("fretloom-cents"), words = byId("fretloom-words");
  var needle = byId("fretloom-needle"), said = byId("fretloom-said");

  // The strings as the page's buttons name them, 1st first: each button's
  // step asks for its open string's pitch.
  var strings = JSON.parse(panel.dataset.strings);
  // Only naturals are ever named: the targets are open strings and their octaves.
  var LETTERS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  strings.forEach(function (string) {
    string.midi = Math.round(69 + 12 * Math.log2(string.hz / 440));
  });
  var noteName = function (midi) { return LETTERS[midi % 12] + (Math.floor(midi / 12) - 1); };

  var IN_TUNE_CENTS = 5;      // either side of the target: the meter's band
  var QUIET_SECONDS = 60;     // without a note, the microphone is let go
  var TAIL_SECONDS = 0.35;    // after the tuner's tone, for the room and the latencies
  var SETTLE_SECONDS = 0.3;   // a state held this long is said out loud
  var TEXT_SECONDS = 0.1;     // the words change at most this often, to be readable
  panel.style.setProperty("--band", IN_TUNE_CENTS);

  var selected = null;  // the string whose step is shown, once a button was pressed
  strings.forEach(function (string) {
    var button = byId(string.button);
    if (button) button.addEventListener("click", function () { selected = string; draw(); });
  });

  // Where the note heard is judged: the step's pitch in the octave nearest
  // the note (step 6 has the 1st string, two octaves up, played with the
  // 6th); before any step, the open string nearest the note.
  var targetFor = function (hz) {
    if (selected) {
      var octaves = Math.round(Math.log2(hz / selected.hz));
      return {midi: selected.midi + 12 * octaves, hz: selected.hz * Math.pow(2, octaves)};
    }
    var nearest = strings[0];
    strings.forEach(function (string) {
      if (Math.abs(Math.log2(hz / string.hz)) < Math.abs(Math.log2(hz / nearest.hz))) nearest = string;
    });
    return {midi: nearest.midi, hz: nearest.hz};
  };

  var session = null;   // the microphone, the context and the worklet while listening
  var reading = 0;      // the last note heard, Hz; 0 for none
  var readingAt = 0;    // the audio time it was heard at, in seconds
  var lastNoteAt = 0;   // performance.now() of the last note heard
  var frame = 0, quietTimer = 0;
  var textAt = -Infinity;
  var spoken = "", candidate = "", candidateSince = 0;

  var setNotice = function (text) { notice.textContent = text; };

  var stateOf = function (cents) {
    var rounded = Math.round(cents);
    if (Math.abs(rounded) <= IN_TUNE_CENTS) return "in tune";
    return Math.abs(rounded) + (rounded < 0 ? " cents low" : " cents high");
  };

  // The state a screen reader is told of: low, in tune or high, for a note;
  // only once it has held a moment, so a needle wavering at the band's edge
  // is not read out every frame. The moment is the audio's: an engine that
  // runs its audio thread in bursts delivers half a second of readings at once.
  var speak = function (name, cents, now) {
    var rounded = Math.round(cents);
    var state = Math.abs(rounded) <= IN_TUNE_CENTS ? "in tune" : rounded < 0 ? "low" : "high";
    var key = name + " " + state;
    if (key !== candidate) {
      candidate = key;
      candidateSince = now;
    }
    if (key !== spoken && now - candidateSince >= SETTLE_SECONDS) {
      spoken = key;
      said.textContent = name + ": " + stateOf(cents);
    }
  };

  // What the meter shows for a note, in whole cents as its number: the
  // needle (it spans the bar with its line in the middle, so that a cent is
  // a percent of its own width) and the words. Half cents moved the needle
  // twice as often for nothing the ear can tell.
  var viewOf = function (hz) {
    var target = targetFor(hz);
    var cents = 1200 * Math.log2(hz / target.hz);
    var rounded = Math.round(cents);
    return {
      name: noteName(target.midi),
      cents: cents,
      needle: Math.max(-50, Math.min(50, rounded)),
      number: rounded > 0 ? "+" + rounded : rounded < 0 ? "\u2212" + -rounded : "0"
    };
  };

  // What the meter shows now. A frame is drawn only when a reading changes
  // it: each one costs the page's thread more than hearing does (at 30 a
  // second, idle here, Chromium's took 2.8 % of a core with them and 0.8
  // without), and a held string's reading wanders by tenths of a cent.
  var shownNeedle = null, shownText = "", textTimer = 0;
  var changes = function (view) {
    return view.needle !== shownNeedle || (view.name + view.number !== shownText && !textTimer);
  };

  var draw = function () {
    frame = 0;
    clearTimeout(textTimer);
    textTimer = 0;
    if (!session) return;
    if (!reading) {
      targetText.textContent = selected ? noteName(selected.midi) : "";
      centsText.textContent = "";
      words.textContent = "Play a string";
      needle.hidden = true;
      shownNeedle = null;
      shownText = "";
      textAt = -Infinity;
      // The tuner's tone began, or the note ended: the next one is new.
      candidate = "";
      return;
    }
    var view = viewOf(reading);
    // Moved by a transform, the needle is neither laid out nor painted again.
    if (needle.hidden) needle.hidden = false;
    if (view.needle !== shownNeedle) {
      shownNeedle = view.needle;
      needle.style.transform = "translateX(" + view.needle + "%)";
    }
    var text = view.name + view.number;
    if (text === shownText) return;
    var wait = textAt + TEXT_SECONDS * 1000 - performance.now();
    if (wait > 0) {
      // Written when it may be, even if no reading comes meanwhile.
      textTimer = setTimeout(redraw, wait);
      return;
    }
    textAt = performance.now();
    shownText = text;
    targetText.textContent = view.name;
    centsText.textContent = view.number;
    words.textContent = stateOf(view.cents);
  };

  var redraw = function () {
    if (!frame) frame = requestAnimationFrame(draw);
  };

  // Firefox answers getOutputTimestamp() and outputLatency by asking its
  // audio server while it holds its audio graph's lock. An audio callback
  // that came meanwhile waited for that lock while the server waited for the
  // callback, and the whole browser hung: the page's thread, the graph's and
  // the server's each waiting on the next (in 5 of 11 runs of the Listen
  // tests here). No feature tells it, so there only currentTime is read.
  var outputTimeIsSafe = !/\bFirefox\//.test(navigator.userAgent);

  // The Listen context's audio time now, as [earliest, latest]: its
  // currentTime, and where the output last said it was carried on by the
  // page's clock (an engine that stalls its audio thread leaves currentTime
  // behind meanwhile). A stamp not on the page's clock is not used: WebKit's
  // runs ahead of it, and faster.
  var audioNow = function (context) {
    var current = context.currentTime;
    var stamp = outputTimeIsSafe && context.getOutputTimestamp && context.getOutputTimestamp();
    var age = stamp ? performance.now() - stamp.performanceTime : -1;
    if (!stamp || !(stamp.contextTime > 0) || !(age >= 0 && age < 1000)) return [current, current];
    var carried = stamp.contextTime + age / 1000;
    return [Math.min(current, carried), Math.max(current, carried)];
  };

  // The tuner's own tone reaches the microphone: it is not listened to while
  // it plays, nor for the time it takes to leave the speaker and the room.
  // Said in the Listen context's audio time; the page also drops any
  // reading within it that the worklet made before it was told.
  var muteFrom = Infinity, muteUntil = -Infinity;
  var muted = function (time) { return time >= muteFrom && time < muteUntil; };
  var tonePlaying = false;
  var muteSession = function () {
    if (!session || !session.node) return;
    session.node.port.postMessage({mute: [muteFrom, muteUntil]});
  };
  var TONE_LEAD_SECONDS = 0.05;  // the tone's start, a little early
  document.addEventListener("fretloomtone", function (event) {
    tonePlaying = event.detail.playing;
    if (!session) return;
    var now = audioNow(session.context);
    if (tonePlaying) {
      // One window from the first tone of a run to the tail of the last.
      if (!muted(now[0] - TONE_LEAD_SECONDS)) muteFrom = now[0] - TONE_LEAD_SECONDS;
      muteUntil = Infinity;
      reading = 0;
      redraw();
    } else {
      var output = self.FretloomTones && FretloomTones.context;
      var outputLatency = output && outputTimeIsSafe ? output.outputLatency || 0 : 0;
      muteUntil = now[1] + TAIL_SECONDS + outputLatency + (output ? output.baseLatency || 0 : 0) +
        (session.context.baseLatency || 0);
    }
    muteSession();
  });
  var onMessage = function (event) {
    var message = event.data;
    if (message.failed) return stop("Listen could not start in this browser.");
    if (message.hz > 0 && muted(message.time)) return;
    // What a test waits for before it plays: the ear is listening.
    if (message.ready) return void (panel.dataset.listening = "ready");
    reading = message.hz > 0 ? message.hz : 0;
    readingAt = message.time;
    if (!reading) return redraw();
    lastNoteAt = performance.now();
    var view = viewOf(reading);
    speak(view.name, view.cents, readingAt);
    if (changes(view)) redraw();
  };

  var setPressed = function (on) {
    toggle.setAttribute("aria-pressed", on ? "true" : "false");
    meter.hidden = !on;
  };

  // Every track stopped, the input disconnected and the context closed: the
  // browser's microphone indicator goes out.
  var stop = function (message) {
    var s = session;
    session = null;
    if (s) {
      s.closed = true;
      if (s.stream) s.stream.getTracks().forEach(function (track) { track.stop(); });
      if (s.source) s.source.disconnect();
      if (s.node) {
        s.node.port.onmessage = null;
        s.node.disconnect();
      }
      s.context.close().catch(function () {});
    }
    clearInterval(quietTimer);
    cancelAnimationFrame(frame);
    clearTimeout(textTimer);
    frame = textTimer = 0;
    reading = 0;
    spoken = candidate = "";
    said.textContent = "";
    delete panel.dataset.listening;
    setPressed(false);
    setNotice(message || "");
  };

  var refusal = function (error) {
    var name = error && error.name;
    if (name === "NotAllowedError" || name === "SecurityError" || name === "PermissionDeniedError") {
      return "The browser did not allow the microphone, so Listen is off.";
    }
    if (name === "NotFoundError" || name === "OverconstrainedError" || name === "DevicesNotFoundError") {
      return "No microphone was found, so Listen is off.";
    }
    if (name === "NotReadableError" || name === "AbortError") {
      return "The microphone could not be opened, so Listen is off.";
    }
    return "Listen could not start in this browser.";
  };

  var start = function () {
    setNotice("");
    var Context = self.AudioContext || self.webkitAudioContext;
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      return stop("This browser gives the page no microphone, so Listen is off.");
    }
    if (!Context || !self.AudioWorkletNode) return stop("Listen could not start in this browser.");
    var context;
    try {
      // Made in the press itself, which lets it run. Its output is silence,
      // so it asks for the engine's largest buffer, which wakes the audio
      // threads least: idle here, Chromium's main and audio threads took
      // 4.1-4.7 % of a core instead of 5.3-5.8, Firefox's 4.7 instead of 6.0,
      // for readings some 10 ms later in Chromium. WebKit keeps its own.
      context = new Context({latencyHint: "playback"});
    } catch (e) {
      return stop("Listen could not start in this browser.");
    }
    var s = {context: context, stream: null, source: null, node: null, closed: false};
    session = s;
    setPressed(true);
    lastNoteAt = performance.now();
    reading = 0;
    draw();
    // The microphone as it is: the browser's voice processing would bend a
    // held note (gain riding its level, echo and noise filters eating it).
    var microphone = navigator.mediaDevices.getUserMedia(
      {audio: {echoCancellation: false, noiseSuppression: false, autoGainControl: false}})
      .then(function (stream) {
        // Turned off meanwhile: let it go at once.
        if (s.closed) stream.getTracks().forEach(function (track) { track.stop(); });
        s.stream = stream;
        return stream;
      }, function (error) { throw {refused: refusal(error)}; });
    var ear = fetch("fretloom-listen.wasm").then(function (response) {
      if (!response.ok) throw new Error("fretloom-listen.wasm: " + response.status);
      return response.arrayBuffer();
    });
    Promise.all([microphone, ear, context.audioWorklet.addModule("listen-worklet.js")]).then(function (got) {
      if (s.closed) return;
      var stream = got[0];
      s.source = context.createMediaStreamSource(stream);
      s.node = new AudioWorkletNode(context, "fretloom-listen", {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
        channelCount: 1, channelCountMode: "explicit", channelInterpretation: "speakers"});
      s.node.port.onmessage = onMessage;
      s.node.port.postMessage({wasm: got[1]}, [got[1]]);
      // A tone already playing as Listen starts.
      muteFrom = tonePlaying ? -Infinity : Infinity;
      muteUntil = tonePlaying ? Infinity : -Infinity;
      muteSession();
      s.source.connect(s.node);
      // Silent, but it keeps the worklet running in every engine.
      s.node.connect(context.destination);
      stream.getAudioTracks().forEach(function (track) {
        track.addEventListener("ended", function () {
          if (session === s) stop("The microphone went away, so Listen is off.");
        });
      });
      if (context.state !== "running") context.resume().catch(function () {});
      quietTimer = setInterval(function () {
        if (session === s && performance.now() - lastNoteAt > QUIET_SECONDS * 1000) {
          stop("Listen turned off after a minute without a note.");
        }
      }, 1000);
    }).catch(function (error) {
      if (session === s) stop(error && error.refused || "Listen could not start in this browser.");
    });
  };

  toggle.addEventListener("click", function () {
    if (session) stop(); else start();
  });
  // Nobody listens to a page they cannot see.
  document.addEventListener("visibilitychange", function () {
    if (document.hidden && session) stop("Listen stopped while the page was hidden.");
  });
  addEventListener("pagehide", function () { if (session) stop(); });
  // The control that has the focus is kept clear of the panel: the page
  // opens with the first string button focused, and the page's font, once
  // it has come, may lay the page out anew with that button under the panel
  // (seen at twice the text size, once in a few loads).
  var keepFocusClear = function () {
    var focused = document.activeElement;
    if (!focused || focused === document.body || panel.contains(focused)) return;
    if (getComputedStyle(panel).position !== "sticky") return;
    if (focused.getBoundingClientRect().bottom > panel.getBoundingClientRect().top) {
      focused.scrollIntoView({block: "nearest"});
    }
  };
  // On a narrow screen the panel keeps to the screen's foot: whatever the
  // page scrolls into view (the keyboard's focus, a find) stops above it.
  // Known before the first button takes the focus, and kept as the meter
  // opens and closes.
  var keepClear = function () {
    document.documentElement.style.setProperty("--listen-height", panel.offsetHeight + "px");
    keepFocusClear();
  };
  keepClear();
  if (window.ResizeObserver) new ResizeObserver(keepClear).observe(panel);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(keepFocusClear);
})();
