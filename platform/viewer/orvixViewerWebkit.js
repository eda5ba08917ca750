/*
 * Orravix web viewer, HTML5 add-on: touch input. One finger moves the view
 * (by the package's touch mode), two fingers pinch to zoom.
 */
(function () {
  "use strict";
  if (!window.orvixViewer) return;
  window.orvixViewer.addons.push(function (v) {
    if (!("ontouchstart" in window)) return;
    var cv = v.canvas, last = null, pinch = 0;
    function pts(e) {
      var r = cv.getBoundingClientRect(), out = [];
      for (var i = 0; i < e.touches.length; i++) out.push([e.touches[i].clientX - r.left, e.touches[i].clientY - r.top]);
      return out;
    }
    function dist(p) { return Math.hypot(p[0][0] - p[1][0], p[0][1] - p[1][1]); }
    cv.addEventListener("touchstart", function (e) {
      e.preventDefault();
      var p = pts(e);
      last = p[0];
      pinch = p.length > 1 ? dist(p) : 0;
      v.moving = true;
      v.autoRunning = false;
    }, { passive: false });
    cv.addEventListener("touchmove", function (e) {
      e.preventDefault();
      var p = pts(e);
      if (p.length > 1 && pinch > 0) {
        var d = dist(p);
        if (d > 0) v.zoomBy(pinch / d);
        pinch = d;
      } else if (last) {
        var dx = p[0][0] - last[0], dy = p[0][1] - last[1];
        if (v.d.touchDrag) v.dragBy(dx, dy); else v.move(-dx * 0.3, -dy * 0.3);
      }
      last = p[0];
    }, { passive: false });
    cv.addEventListener("touchend", function (e) {
      if (e.touches.length === 0) { last = null; pinch = 0; v.moving = false; v.dirty = true; }
    });
  });
})();
