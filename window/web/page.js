// The tuner itself once the form has been painted, so a phone on a slow
// network shows the page first. Then, once the tuner has started and the page
// is idle, the service worker that keeps the site (the tones are megabytes)
// for use offline after the first visit: its work would otherwise compete
// with the tuner's start.
requestAnimationFrame(function () {
  setTimeout(function () {
    var tuner = document.createElement("script");
    tuner.src = "fretloom-tuner.js";
    document.body.append(tuner);
  });
});
if ("serviceWorker" in navigator) {
  document.addEventListener("fretloomready", function () {
    var keep = function () { navigator.serviceWorker.register("sw.js"); };
    self.requestIdleCallback ? requestIdleCallback(keep, {timeout: 2000}) : setTimeout(keep, 500);
  }, {once: true});
}
