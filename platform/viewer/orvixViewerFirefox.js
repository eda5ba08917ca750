/*
 * Orravix web viewer, HTML5 add-on: keyboard navigation while the viewer has
 * the focus (arrow keys turn, + and - zoom).
 */
(function () {
  "use strict";
  if (!window.orvixViewer) return;
  window.orvixViewer.addons.push(function (v) {
    v.container.tabIndex = 0;
    v.container.addEventListener("keydown", function (e) {
      var k = e.key;
      if (k === "ArrowLeft") v.move(-5, 0);
      else if (k === "ArrowRight") v.move(5, 0);
      else if (k === "ArrowUp") v.move(0, -5);
      else if (k === "ArrowDown") v.move(0, 5);
      else if (k === "+" || k === "=") v.zoomBy(0.9);
      else if (k === "-") v.zoomBy(1.1);
      else return;
      e.preventDefault();
    });
  });
})();
