// The texts are drawn in the system's Highlight on its HighlightText, a pair
// a system may set too faint to read: then a fixed pair stands in (the
// style's data-colours="fixed"), as readable text needs a contrast of 4.5 to
// 1 at least. In forced colours the style keeps the system's pair whatever
// this finds.
var fretloomColours = {
  // The contrast of two sRGB colours, each [red, green, blue] from 0 to 255,
  // as the Web Content Accessibility Guidelines define it: from 1 to 21.
  ratio: function (a, b) {
    var luminance = function (rgb) {
      var linear = rgb.map(function (v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
      });
      return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
    };
    var la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  },
  readable: function (text, background) {
    return fretloomColours.ratio(text, background) >= 4.5;
  },
  // Measures the system's pair as the page's style sees it, and chooses.
  check: function () {
    var probe = document.createElement("i");
    probe.style.color = "var(--system-highlight)";
    probe.style.backgroundColor = "var(--system-highlight-text)";
    document.body.append(probe);
    var style = getComputedStyle(probe);
    var rgb = function (css) { return (css.match(/[\d.]+/g) || []).slice(0, 3).map(Number); };
    var text = rgb(style.color), background = rgb(style.backgroundColor);
    probe.remove();
    var root = document.documentElement;
    if (text.length === 3 && background.length === 3 && !fretloomColours.readable(text, background)) {
      root.dataset.colours = "fixed";
    } else {
      delete root.dataset.colours;
    }
  }
};
fretloomColours.check();

// Said on the page when the tuner cannot run: its program did not load, or
// the browser could not start it.
var fretloomFailed = function () {
  if (document.getElementById("fretloom-failed")) return;
  var notice = document.createElement("p");
  notice.id = "fretloom-failed";
  notice.className = "notice";
  notice.setAttribute("role", "alert");
  notice.textContent = "The tuner could not start: its program did not load in this browser. " +
    "Check the connection and reload the page.";
  document.body.prepend(notice);
};
// What the tuner's loader reads before it starts.
var Module = {onAbort: fretloomFailed};

// The tuner itself once the form has been painted, so a phone on a slow
// network shows the page first. Then, once the tuner has started and the page
// is idle, the service worker that keeps the site (the tones are megabytes)
// for use offline after the first visit: its work would otherwise compete
// with the tuner's start.
requestAnimationFrame(function () {
  setTimeout(function () {
    var tuner = document.createElement("script");
    tuner.src = "fretloom-tuner.js";
    tuner.onerror = fretloomFailed;
    document.body.append(tuner);
  });
});
if ("serviceWorker" in navigator) {
  // A new version is kept beside this one and waits: this page goes on with
  // the files it came with. The visitor is told, and one press (or the next
  // visit) switches; every page of the old version then reloads.
  var offer = function (worker) {
    if (document.getElementById("fretloom-update")) return;
    var notice = document.createElement("div");
    notice.id = "fretloom-update";
    notice.setAttribute("role", "status");
    notice.style.cssText = "position:fixed;left:8px;right:8px;bottom:8px;padding:8px 12px;background:Canvas;" +
      "color:CanvasText;border:1px solid;font:1rem var(--face);display:flex;gap:12px;align-items:center";
    var text = document.createElement("span");
    text.textContent = "A new version of the tuner is ready.";
    var use = document.createElement("button");
    use.type = "button";
    use.textContent = "Use it now";
    use.addEventListener("click", function () { worker.postMessage("switch"); });
    notice.append(text, use);
    document.body.append(notice);
  };
  var watch = function (worker) {
    if (!worker || !navigator.serviceWorker.controller) return;  // the first visit: nothing to switch from
    if (worker.state === "installed") return offer(worker);
    worker.addEventListener("statechange", function () { if (worker.state === "installed") offer(worker); });
  };
  if (navigator.serviceWorker.controller) {
    navigator.serviceWorker.addEventListener("controllerchange", function () { location.reload(); });
  }
  document.addEventListener("fretloomready", function () {
    var keep = function () {
      navigator.serviceWorker.register("sw.js").then(function (registration) {
        watch(registration.waiting || registration.installing);
        registration.addEventListener("updatefound", function () { watch(registration.installing); });
      });
    };
    self.requestIdleCallback ? requestIdleCallback(keep, {timeout: 2000}) : setTimeout(keep, 500);
  }, {once: true});
}
