/*
 * Orravix web viewer, HTML5 add-on: pen and touch through pointer events on
 * browsers that have no touch events.
 */
(function () {
  "use strict";
  if (!window.orvixViewer) return;
  window.orvixViewer.addons.push(function (v) {
    if ("ontouchstart" in window || !window.PointerEvent) return;
    var cv = v.canvas, last = null;
    cv.style.touchAction = "none";
    cv.addEventListener("pointerdown", function (e) {
      if (e.pointerType === "mouse") return;
      last = [e.clientX, e.clientY];
      cv.setPointerCapture(e.pointerId);
      v.moving = true;
      v.autoRunning = false;
    });
    cv.addEventListener("pointermove", function (e) {
      if (!last || e.pointerType === "mouse") return;
      v.dragBy(e.clientX - last[0], e.clientY - last[1]);
      last = [e.clientX, e.clientY];
    });
    cv.addEventListener("pointerup", function (e) {
      if (e.pointerType === "mouse") return;
      last = null;
      v.moving = false;
      v.dirty = true;
    });
  });
})();
