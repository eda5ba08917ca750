/*
 * Orravix web viewer: shows the panorama of a viewer package in a canvas.
 *
 * The package's XML description names the image tiles (cube faces for a 3D
 * panorama, flat tiles for a zoom image), the camera limits, the start view,
 * hotspots and the toolbar. Cube faces are drawn by casting one ray per
 * screen pixel (face lookup by the largest direction component); flat images
 * by drawing the tiles of the level that matches the zoom.
 *
 * Angles are degrees. Pan grows to the right from the left edge of the
 * panorama, tilt grows downwards (negative above the horizon).
 *
 * Texts may carry the viewer's brace markup; only {b} {i} {u} {br} and their
 * closing forms are rendered, everything else is shown as plain text. Links
 * are followed only for http(s), mailto and relative addresses.
 */
(function (global) {
  "use strict";

  var scriptBase = (function () {
    var s = document.currentScript && document.currentScript.src;
    return s ? s.substring(0, s.lastIndexOf("/") + 1) : "";
  })();

  var STRINGS = {
    de: { zoomIn: "Vergrößern", zoomOut: "Verkleinern", left: "Links", right: "Rechts", up: "Hoch", down: "Runter",
          play: "Automatisch drehen", fullscreen: "Vollbild", noXml: "Die Panoramabeschreibung kann nicht geladen werden." },
    en: { zoomIn: "Zoom in", zoomOut: "Zoom out", left: "Left", right: "Right", up: "Up", down: "Down",
          play: "Auto rotate", fullscreen: "Full screen", noXml: "The panorama description cannot be loaded." },
    fr: { zoomIn: "Zoom avant", zoomOut: "Zoom arrière", left: "Gauche", right: "Droite", up: "Haut", down: "Bas",
          play: "Rotation automatique", fullscreen: "Plein écran", noXml: "La description du panorama ne peut pas être chargée." },
    tr: { zoomIn: "Yakınlaştır", zoomOut: "Uzaklaştır", left: "Sol", right: "Sağ", up: "Yukarı", down: "Aşağı",
          play: "Otomatik döndür", fullscreen: "Tam ekran", noXml: "Panorama açıklaması yüklenemedi." }
  };

  var FACES = ["front", "back", "left", "right", "up", "down"];
  var FACE_LETTER = { front: "f", back: "b", left: "l", right: "r", up: "u", down: "d" };
  // Order of the faces in the 1200 x 200 preview strip.
  var PREVIEW_ORDER = ["left", "front", "right", "back", "up", "down"];
  var MAX_FACE = 2048;
  var D2R = Math.PI / 180;

  function num(el, name, dflt) {
    if (!el || !el.hasAttribute(name)) return dflt;
    var v = parseFloat(el.getAttribute(name));
    return isFinite(v) ? v : dflt;
  }
  function str(el, name, dflt) {
    return el && el.hasAttribute(name) ? el.getAttribute(name) : dflt;
  }
  function bool(el, name, dflt) {
    if (!el || !el.hasAttribute(name)) return dflt;
    return el.getAttribute(name) === "true";
  }
  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

  // Relative addresses and http(s)/mailto only: no script or file schemes.
  function safeUrl(href) {
    if (!href) return null;
    var h = href.trim();
    // Browsers drop tabs and line breaks inside addresses, which would hide a scheme.
    if (/[\u0000-\u001f\u007f]/.test(h)) return null;
    var m = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(h);
    if (!m) return /^[\\/]{2}/.test(h) ? null : h;
    var scheme = m[1].toLowerCase();
    return scheme === "http" || scheme === "https" || scheme === "mailto" ? h : null;
  }
  // Package files by name: "#", "?", "%" and blanks in a name are part of
  // the file's name, not of the address.
  function fileUrl(path) {
    return path.split("/").map(encodeURIComponent).join("/");
  }
  function openLink(href, target) {
    var url = safeUrl(href);
    if (!url) return;
    var t = target || "_self";
    if (t === "_self" || t === "_parent" || t === "_top") {
      var w = t === "_self" ? window : t === "_parent" ? window.parent : window.top;
      w.location.href = url;
    } else {
      window.open(url, t, "noopener");
    }
  }

  // Brace markup to DOM nodes: a whitelist of tags, text nodes for the rest.
  function renderMarkup(text, into) {
    var stack = [into];
    var buf = "";
    function flush() {
      if (buf) {
        stack[stack.length - 1].appendChild(document.createTextNode(buf
          .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"").replace(/&amp;/g, "&")));
        buf = "";
      }
    }
    var tags = { b: "b", i: "i", u: "u" };
    for (var i = 0; i < text.length; i++) {
      var c = text.charAt(i);
      if (c === "\\" && (text.charAt(i + 1) === "{" || text.charAt(i + 1) === "}")) {
        buf += text.charAt(++i);
      } else if (c === "{") {
        var end = text.indexOf("}", i);
        var tag = end < 0 ? null : text.substring(i + 1, end).toLowerCase();
        if (tag === "br" || tag === "br/") {
          flush(); stack[stack.length - 1].appendChild(document.createElement("br")); i = end;
        } else if (tag && tags[tag]) {
          flush(); var el = document.createElement(tags[tag]);
          stack[stack.length - 1].appendChild(el); stack.push(el); i = end;
        } else if (tag && tag.charAt(0) === "/" && tags[tag.substring(1)] && stack.length > 1) {
          flush(); stack.pop(); i = end;
        } else {
          buf += c;
        }
      } else {
        buf += c;
      }
    }
    flush();
  }

  // Row/column placeholders of a tile name: %y, %0y (two digits), %000y (four).
  function tileName(pattern, row, col) {
    function pad(n, w) { var s = String(n); while (s.length < w) s = "0" + s; return s; }
    return pattern.replace(/%(0*)([xy])/g, function (_, zeros, axis) {
      var w = zeros.length === 0 ? 1 : zeros.length === 1 ? 2 : 4;
      return pad(axis === "y" ? row : col, w);
    });
  }

  // Whether a cube-face tile (face units 0..1, u right, v down) shows any of
  // the panorama of the camera's extents; the same test decides which tiles
  // the program writes.
  var FACE_TYPE = { left: 0, front: 1, right: 2, back: 3, up: 4, down: 5 };
  function faceCorners(type, l, t, r, b) {
    var us = [l, l, r, r], vs = [t, b, t, b], out = [];
    for (var k = 0; k < 4; k++) {
      var u = us[k], v = vs[k];
      out.push(type === 1 ? [u - 0.5, 0.5 - v, 0.5] : type === 3 ? [0.5 - u, 0.5 - v, -0.5] :
               type === 0 ? [-0.5, 0.5 - v, u - 0.5] : type === 2 ? [0.5, 0.5 - v, 0.5 - u] :
               type === 4 ? [u - 0.5, 0.5, v - 0.5] : [u - 0.5, -0.5, 0.5 - v]);
    }
    return out;
  }
  function capTileWanted(yaw, pitch, size, H, T, B) {
    var k, a, b;
    function any(f) { for (var i = 0; i < 4; i++) if (f(i)) return true; return false; }
    if (!any(function (i) { return pitch[i] > T; })) return false;
    if (!(B < -0.6108652381980153 && size > 0.75 * Math.tan(B + Math.PI / 2)) && !any(function (i) { return pitch[i] < B; }))
      return false;
    if (any(function (i) { return yaw[i] < H && pitch[i] > T; })) return true;
    for (a = 0; a < 4; a++)
      for (b = 0; b < 4; b++)
        if (a !== b && yaw[a] < H && pitch[a] <= T && yaw[b] >= H && pitch[b] > T) return true;
    if (H >= Math.PI) return false;
    k = any(function (i) { return pitch[i] > T && yaw[i] > H && yaw[i] < H + Math.PI / 2; });
    return k && any(function (i) { return pitch[i] > T && yaw[i] > 3 * Math.PI / 2; });
  }
  function cubeTileWanted(name, l, t, r, b, cam) {
    var type = FACE_TYPE[name];
    var hfov = cam.maxpan - cam.minpan, vTop = cam.mintilt, vBottom = cam.maxtilt;
    if (hfov >= 360 && vBottom - vTop >= 180) return true;
    var belt = vBottom >= -45 && vTop <= 45;
    if (!(type === 1 ? belt : type === 3 ? hfov >= 135 && belt : type === 0 ? hfov >= 225 && belt :
          type === 2 ? hfov >= 45 && belt : type === 4 ? vTop <= -35.264 : vBottom >= 35.264)) return false;
    var c = faceCorners(type, l, t, r, b), yaw = [], pitch = [];
    for (var i = 0; i < 4; i++) {
      var a = Math.PI / 2 - Math.atan2(c[i][2], c[i][0]);
      while (a < 0) a += 2 * Math.PI;
      while (a >= 2 * Math.PI) a -= 2 * Math.PI;
      yaw.push(a);
      pitch.push(-Math.atan2(c[i][1], Math.sqrt(c[i][0] * c[i][0] + c[i][2] * c[i][2])));
    }
    var H = hfov * D2R, T = vTop * D2R, B = vBottom * D2R, size = Math.max(r - l, b - t);
    if (type === 4) return capTileWanted(yaw, pitch, size, H, T, B);
    if (type === 5) return capTileWanted(yaw, pitch.map(function (p) { return -p; }), size, H, -B, -T);
    var crosses = yaw[0] > yaw[2] && yaw[0] > 3 * Math.PI / 2 && yaw[2] < Math.PI / 2;
    return (Math.min(yaw[0], yaw[2]) < H || (crosses && yaw[2] > H)) &&
           Math.max(pitch[1], pitch[3]) >= T && Math.min(pitch[0], pitch[2]) < B;
  }

  function parseDescription(doc, base) {
    var root = doc.documentElement;
    if (!root || root.nodeName !== "orravixViewer") throw new Error("not a viewer description");
    function first(name) { return root.getElementsByTagName(name)[0] || null; }
    function src(el) { return el ? base + el.getAttribute("src") : null; }
    var d = { base: base };
    var image = first("image");
    if (!image) throw new Error("no image element");
    d.projection = str(image, "projection", "cubic");
    d.levels = [];
    var kids = image.children;
    for (var i = 0; i < kids.length; i++) {
      var b = kids[i];
      if (b.nodeName !== "bitmap") continue;
      var level = { width: num(b, "width", 0), height: num(b, "height", 0), tilesize: num(b, "tilesize", 512) };
      if (d.projection === "cubic") {
        level.faces = {};
        FACES.forEach(function (f) {
          var fe = b.getElementsByTagName(f)[0];
          if (fe) level.faces[f] = base + fe.getAttribute("src");
        });
      } else {
        level.src = src(b);
      }
      if (level.width > 0 && level.height > 0 && level.tilesize > 0) d.levels.push(level);
    }
    var prev = null;
    for (i = 0; i < kids.length; i++) if (kids[i].nodeName === "preview") prev = kids[i];
    d.preview = src(prev);

    var cam = first("camera");
    d.camera = {
      minpan: num(cam, "minpan", 0), maxpan: num(cam, "maxpan", 360),
      mintilt: num(cam, "mintilt", -90), maxtilt: num(cam, "maxtilt", 90),
      maxzoom: num(cam, "maxzoom", 1.5), minhfov: num(cam, "minhfov", 5), maxhfov: num(cam, "maxhfov", 140)
    };
    var view = first("view");
    d.view = { fit: str(view, "mode", "") === "fitInWindow", pan: num(view, "pan", 0), tilt: num(view, "tilt", 0),
               hfov: num(view, "hfov", 90) };
    var border = first("border");
    d.border = bool(border, "visible", false) ? str(border, "color", "#000000") : null;
    var hs = first("hotspots");
    d.hotspotsVisible = bool(hs, "visible", true);
    d.hotspots = [];
    var list = root.getElementsByTagName("hotspot");
    for (i = 0; i < list.length; i++) {
      var h = list[i];
      var spot = {
        unit: str(h, "unit", "deg"), href: str(h, "href", ""), target: str(h, "target", ""),
        fill: str(h, "fillcolor", "#ffffff;#ffffff").split(";"), fillAlpha: str(h, "fillalpha", "0.5;0.7").split(";"),
        line: str(h, "linecolor", "#000000;#000000").split(";"), lineAlpha: str(h, "linealpha", "0.7;1.0").split(";"),
        lineWidth: str(h, "linethickness", "2;3").split(";")
      };
      if (h.hasAttribute("path")) {
        spot.path = h.getAttribute("path").split(";").map(function (p) {
          var xy = p.split(","); return [parseFloat(xy[0]), parseFloat(xy[1])];
        }).filter(function (p) { return isFinite(p[0]) && isFinite(p[1]); });
      }
      if (h.hasAttribute("bitmap")) {
        spot.bitmap = base + h.getAttribute("bitmap");
        var pos = str(h, "position", "0,0").split(",");
        spot.position = [parseFloat(pos[0]) || 0, parseFloat(pos[1]) || 0];
        spot.embedded = str(h, "bitmaptype", "floating") === "embedded";
        spot.embeddedWidth = num(h, "embeddedwidth", 0);
        spot.rotate = num(h, "rotate", 0);
      }
      var tb = h.getElementsByTagName("textbox")[0];
      spot.text = tb ? str(tb, "text", "") : "";
      d.hotspots.push(spot);
    }
    var ctl = first("control");
    d.mouseDrag = str(ctl, "mousemode", "move") === "drag";
    d.touchDrag = str(ctl, "touchmode", "move") === "drag";
    var ap = first("autoplay");
    d.autoplay = { on: str(ap, "status", "off") === "on", pan: num(ap, "pan", 2), tilt: num(ap, "tilt", 0),
                   zoom: num(ap, "zoom", 1), restart: num(ap, "restart", 5) };
    var tb2 = first("toolbar");
    d.toolbar = {
      visible: bool(tb2, "visible", true), fullscreen: bool(tb2, "fullscreenbutton", true),
      play: bool(tb2, "playbutton", true), w: num(tb2, "buttonwidth", 24), h: num(tb2, "buttonheight", 20),
      dpi: bool(tb2, "dpidependent", true), touchZoomOnly: bool(tb2, "touchzoomonly", true),
      align: str(tb2, "align", "leftbottom"), xoff: num(tb2, "xoff", 0), yoff: num(tb2, "yoff", 0)
    };
    d.title = null;
    for (i = 0; i < root.children.length; i++) {
      var t = root.children[i];
      if (t.nodeName === "textbox") d.title = { text: str(t, "text", ""), align: str(t, "align", "top"), style: str(t, "style", "") };
    }
    var logo = first("logo");
    d.logo = logo ? { src: src(logo), href: str(logo, "href", ""), target: str(logo, "target", "_blank") } : null;
    var pr = first("progress");
    d.progress = pr ? { text: str(pr, "text", "%d%"), style: str(pr, "style", "") } : { text: "%d%", style: "" };
    var snd = first("sound");
    d.sound = snd ? src(snd) : null;
    var strings = first("strings");
    var lang = str(strings, "lang", "en");
    d.strings = STRINGS[lang] || STRINGS.en;
    return d;
  }

  // Only colour, font and alignment properties of a style attribute are used.
  function applyTextStyle(el, style) {
    var allowed = { "color": 1, "font-family": 1, "font-size": 1, "font-weight": 1, "text-align": 1 };
    (style || "").split(";").forEach(function (decl) {
      var kv = decl.split(":");
      if (kv.length !== 2) return;
      var k = kv[0].trim().toLowerCase(), v = kv[1].trim();
      if (allowed[k] && /^[#\w\s,.%-]*$/.test(v)) el.style.setProperty(k, v);
    });
  }

  function Viewer(container, width, height, xmlName) {
    this.container = container;
    this.xmlName = xmlName;
    this.base = xmlName.indexOf("/") >= 0 ? xmlName.substring(0, xmlName.lastIndexOf("/") + 1) : "";
    container.style.position = "relative";
    container.style.width = width;
    container.style.height = height;
    container.style.overflow = "hidden";
    container.style.userSelect = "none";
    this.canvas = document.createElement("canvas");
    this.canvas.style.display = "block";
    this.canvas.style.width = "100%";
    this.canvas.style.height = "100%";
    this.canvas.style.cursor = "move";
    container.appendChild(this.canvas);
    this.ctx = this.canvas.getContext("2d");
    this.pending = 0;
    this.loaded = 0;
    this.dirty = true;
    this.moving = false;
    this.autoRunning = false;
    this.lastInput = 0;
    this.hoverSpot = -1;
    this.drawnPaths = [];
    this.addons = [];
  }

  // The description the page carries itself; browsers refuse to fetch
  // files for a page opened from disk.
  function embeddedDescription() {
    var block = document.getElementById("orvixViewerXml");
    if (!block)
      return null;
    return new DOMParser().parseFromString(block.textContent.replace(/<\\\//g, "</"), "application/xml");
  }

  Viewer.prototype.start = function () {
    var self = this;
    var use = function (doc) {
      try {
        self.d = parseDescription(doc, self.base);
      } catch (e) {
        self.fail();
        return;
      }
      self.setup();
    };
    var fallback = function () {
      var doc = embeddedDescription();
      if (doc)
        use(doc);
      else
        self.fail();
    };
    if (location.protocol === "file:" && document.getElementById("orvixViewerXml")) {
      fallback();
      return;
    }
    var req = new XMLHttpRequest();
    req.open("GET", fileUrl(this.xmlName), true);
    req.onload = function () {
      if (req.status !== 200 && req.status !== 0) {
        fallback();
        return;
      }
      use(req.responseXML || new DOMParser().parseFromString(req.responseText, "application/xml"));
    };
    req.onerror = fallback;
    req.send();
  };

  Viewer.prototype.fail = function () {
    var msg = document.createElement("div");
    msg.style.cssText = "position:absolute;left:0;right:0;top:45%;text-align:center;font-family:sans-serif;color:#c00";
    msg.textContent = (STRINGS[(navigator.language || "en").substring(0, 2)] || STRINGS.en).noXml;
    this.container.appendChild(msg);
  };

  Viewer.prototype.setup = function () {
    var d = this.d, self = this;
    if (d.border) this.container.style.border = "1px solid " + (/^#[0-9a-fA-F]{6}$/.test(d.border) ? d.border : "#000");
    this.cubic = d.projection === "cubic";
    this.pan = d.view.pan;
    this.tilt = d.view.tilt;
    this.hfov = d.view.hfov;
    this.resize();
    window.addEventListener("resize", function () { self.resize(); });
    if (this.cubic) { this.limitView(); this.initCube(); } else this.initFlat();
    this.buildOverlay();
    this.bindInput();
    this.autoRunning = d.autoplay.on;
    this.addons.forEach(function (fn) { fn(self); });
    var last = performance.now();
    function frame(now) {
      var dt = Math.min(0.1, (now - last) / 1000);
      last = now;
      self.tick(dt, now);
      if (self.dirty) { self.dirty = false; self.render(); }
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  };

  Viewer.prototype.resize = function () {
    var r = this.canvas.getBoundingClientRect();
    this.canvas.width = Math.max(1, Math.round(r.width));
    this.canvas.height = Math.max(1, Math.round(r.height));
    if (this.d && !this.cubic && this.fitScale) this.fitScale = this.computeFit();
    this.dirty = true;
  };

  // ---- loading -------------------------------------------------------

  Viewer.prototype.loadImage = function (url, done) {
    var self = this;
    var img = new Image();
    this.pending++;
    img.onload = function () { self.loaded++; done(img); self.dirty = true; self.updateProgress(); };
    img.onerror = function () { self.loaded++; self.updateProgress(); };
    img.src = fileUrl(url);
  };

  Viewer.prototype.updateProgress = function () {
    if (!this.progressEl) return;
    var pct = this.pending ? Math.floor(100 * this.loaded / this.pending) : 100;
    this.progressEl.textContent = this.d.progress.text.replace("%d", String(pct));
    this.progressEl.style.display = this.loaded >= this.pending ? "none" : "block";
  };

  // ---- cube faces ------------------------------------------------------

  Viewer.prototype.initCube = function () {
    var self = this;
    this.faces = {};
    this.faceLevel = -1;
    if (this.d.preview) {
      this.loadImage(this.d.preview, function (img) {
        var s = img.height;
        PREVIEW_ORDER.forEach(function (name, i) {
          var f = self.faceCanvas(name);
          f.ctx.drawImage(img, i * s, 0, s, s, 0, 0, f.size, f.size);
          f.stale = true;
        });
      });
    }
    this.chooseCubeLevel();
  };

  Viewer.prototype.faceCanvas = function (name) {
    var f = this.faces[name];
    if (f) return f;
    var size = 512;
    if (this.d.levels.length) size = Math.min(MAX_FACE, this.d.levels[0].width);
    var c = document.createElement("canvas");
    c.width = c.height = size;
    f = { canvas: c, ctx: c.getContext("2d"), size: size, data: null, stale: true };
    f.ctx.fillStyle = "#000";
    f.ctx.fillRect(0, 0, size, size);
    this.faces[name] = f;
    return f;
  };

  // Smallest level whose face resolution matches the screen at the centre:
  // face size F covers tangents -1..1, the screen W / (2 tan(hfov/2)) per unit.
  Viewer.prototype.chooseCubeLevel = function () {
    var levels = this.d.levels;
    if (!levels.length) return;
    var need = this.canvas.width / Math.tan(this.hfov * D2R / 2);
    var best = 0;
    for (var i = levels.length - 1; i >= 0; i--) { best = i; if (levels[i].width >= need) break; }
    if (best === this.faceLevel || (this.faceLevel >= 0 && best > this.faceLevel)) return;
    this.faceLevel = best;
    var level = levels[best], self = this;
    var across = Math.ceil(level.width / level.tilesize);
    var cam = this.d.camera;
    FACES.forEach(function (name) {
      if (!level.faces[name]) return;
      var f = self.faceCanvas(name);
      var k = f.size / level.width;
      var t = level.tilesize / level.width;
      for (var row = 1; row <= across; row++) {
        for (var col = 1; col <= across; col++) {
          // The package holds no tiles outside the panorama: none are asked for.
          if (!cubeTileWanted(name, (col - 1) * t, (row - 1) * t, Math.min(1, col * t), Math.min(1, row * t), cam))
            continue;
          (function (row, col) {
            self.loadImage(tileName(level.faces[name], row, col), function (img) {
              f.ctx.drawImage(img, (col - 1) * level.tilesize * k, (row - 1) * level.tilesize * k, img.width * k, img.height * k);
              f.stale = true;
            });
          })(row, col);
        }
      }
    });
  };

  Viewer.prototype.renderCube = function () {
    var W = this.canvas.width, H = this.canvas.height;
    var step = this.moving ? 2 : 1;
    var w = Math.ceil(W / step), h = Math.ceil(H / step);
    if (!this.frameImg || this.frameImg.width !== w || this.frameImg.height !== h) {
      this.frameImg = this.ctx.createImageData(w, h);
      this.frameBuf = document.createElement("canvas");
      this.frameBuf.width = w; this.frameBuf.height = h;
    }
    var faces = {}, self = this;
    if (this.noPixels) { this.renderCubeDrawn(); return; }
    try {
      FACES.forEach(function (n) {
        var f = self.faces[n];
        if (!f) return;
        if (f.stale || !f.data) { f.data = new Uint32Array(f.ctx.getImageData(0, 0, f.size, f.size).data.buffer); f.stale = false; }
        faces[n] = f;
      });
    } catch (e) {
      // A page opened from disk may not read back its own tiles' pixels.
      this.noPixels = true;
      this.renderCubeDrawn();
      return;
    }
    var out = new Uint32Array(this.frameImg.data.buffer);
    var fl = (w / 2) / Math.tan(this.hfov * D2R / 2);
    var cp = Math.cos(this.pan * D2R), sp = Math.sin(this.pan * D2R);
    var ct = Math.cos(this.tilt * D2R), st = Math.sin(this.tilt * D2R);
    var black = 0xff000000;
    for (var py = 0; py < h; py++) {
      var Y = -(py + 0.5 - h / 2) / fl;
      for (var px = 0; px < w; px++) {
        var X = (px + 0.5 - w / 2) / fl;
        // Camera ray, tilted about x, then panned about y.
        var y1 = Y * ct - st, z1 = Y * st + ct;
        var x = X * cp + z1 * sp, y = y1, z = -X * sp + z1 * cp;
        var ax = Math.abs(x), ay = Math.abs(y), az = Math.abs(z), f, u, v, s;
        if (az >= ax && az >= ay) {
          s = 0.5 / az;
          if (z > 0) { f = faces.front; u = 0.5 + x * s; } else { f = faces.back; u = 0.5 - x * s; }
          v = 0.5 - y * s;
        } else if (ax >= ay) {
          s = 0.5 / ax;
          if (x > 0) { f = faces.right; u = 0.5 - z * s; } else { f = faces.left; u = 0.5 + z * s; }
          v = 0.5 - y * s;
        } else {
          s = 0.5 / ay;
          u = 0.5 + x * s;
          if (y > 0) { f = faces.up; v = 0.5 + z * s; } else { f = faces.down; v = 0.5 - z * s; }
        }
        var c = black;
        if (f) {
          var n = f.size;
          var ix = (u * n) | 0, iy = (v * n) | 0;
          if (ix >= n) ix = n - 1; if (iy >= n) iy = n - 1; if (ix < 0) ix = 0; if (iy < 0) iy = 0;
          c = f.data[iy * n + ix] | black;
        }
        out[py * w + px] = c;
      }
    }
    this.frameBuf.getContext("2d").putImageData(this.frameImg, 0, 0);
    this.ctx.imageSmoothingEnabled = true;
    this.ctx.drawImage(this.frameBuf, 0, 0, W, H);
  };

  // Face (u, v) in 0..1 to a direction, the inverse of renderCube's lookup.
  var FACE_DIR = {
    front: function (u, v) { return [2 * u - 1, 1 - 2 * v, 1]; },
    back: function (u, v) { return [1 - 2 * u, 1 - 2 * v, -1]; },
    right: function (u, v) { return [1, 1 - 2 * v, 1 - 2 * u]; },
    left: function (u, v) { return [-1, 1 - 2 * v, 2 * u - 1]; },
    up: function (u, v) { return [2 * u - 1, 1, 2 * v - 1]; },
    down: function (u, v) { return [2 * u - 1, -1, 1 - 2 * v]; }
  };

  // The cube drawn as small affine triangles, for when pixels cannot be read.
  Viewer.prototype.renderCubeDrawn = function () {
    var W = this.canvas.width, H = this.canvas.height, g = this.ctx, self = this;
    var fl = (W / 2) / Math.tan(this.hfov * D2R / 2);
    var cp = Math.cos(this.pan * D2R), sp = Math.sin(this.pan * D2R);
    var ct = Math.cos(this.tilt * D2R), st = Math.sin(this.tilt * D2R);
    function screen(d) {
      var X = d[0] * cp - d[2] * sp, z1 = d[0] * sp + d[2] * cp;
      var Y = d[1] * ct + z1 * st, Z = -d[1] * st + z1 * ct;
      if (Z < 0.01) return null;
      return [W / 2 + fl * X / Z, H / 2 - fl * Y / Z];
    }
    function tri(img, s0, s1, s2, d0, d1, d2) {
      var den = (s1[0] - s0[0]) * (s2[1] - s0[1]) - (s2[0] - s0[0]) * (s1[1] - s0[1]);
      if (!den) return;
      var a = ((d1[0] - d0[0]) * (s2[1] - s0[1]) - (d2[0] - d0[0]) * (s1[1] - s0[1])) / den;
      var b = ((d1[1] - d0[1]) * (s2[1] - s0[1]) - (d2[1] - d0[1]) * (s1[1] - s0[1])) / den;
      var c = ((d2[0] - d0[0]) * (s1[0] - s0[0]) - (d1[0] - d0[0]) * (s2[0] - s0[0])) / den;
      var d = ((d2[1] - d0[1]) * (s1[0] - s0[0]) - (d1[1] - d0[1]) * (s2[0] - s0[0])) / den;
      var e = d0[0] - a * s0[0] - c * s0[1], f = d0[1] - b * s0[0] - d * s0[1];
      // Grown by half a pixel about the centre, so neighbours leave no seams.
      var mx = (d0[0] + d1[0] + d2[0]) / 3, my = (d0[1] + d1[1] + d2[1]) / 3;
      g.save();
      g.beginPath();
      [d0, d1, d2].forEach(function (p, i) {
        var dx = p[0] - mx, dy = p[1] - my, l = Math.sqrt(dx * dx + dy * dy) || 1;
        var q = [p[0] + dx / l * 0.7, p[1] + dy / l * 0.7];
        if (i) g.lineTo(q[0], q[1]); else g.moveTo(q[0], q[1]);
      });
      g.closePath();
      g.clip();
      g.setTransform(a, b, c, d, e, f);
      g.drawImage(img, 0, 0);
      g.restore();
    }
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = "#000";
    g.fillRect(0, 0, W, H);
    var N = this.moving ? 8 : 16;
    FACES.forEach(function (name) {
      var f = self.faces[name];
      if (!f) return;
      var n = f.size, pts = [];
      for (var j = 0; j <= N; j++)
        for (var i = 0; i <= N; i++) pts.push(screen(FACE_DIR[name](i / N, j / N)));
      for (var j2 = 0; j2 < N; j2++) {
        for (var i2 = 0; i2 < N; i2++) {
          var k = j2 * (N + 1) + i2;
          var p00 = pts[k], p10 = pts[k + 1], p01 = pts[k + N + 1], p11 = pts[k + N + 2];
          if (!p00 || !p10 || !p01 || !p11) continue;
          var s00 = [i2 * n / N, j2 * n / N], s10 = [(i2 + 1) * n / N, j2 * n / N];
          var s01 = [i2 * n / N, (j2 + 1) * n / N], s11 = [(i2 + 1) * n / N, (j2 + 1) * n / N];
          tri(f.canvas, s00, s10, s11, p00, p10, p11);
          tri(f.canvas, s00, s11, s01, p00, p11, p01);
        }
      }
    });
  };

  // Viewer angles to screen pixels; null behind the camera.
  Viewer.prototype.project = function (pan, tilt) {
    var W = this.canvas.width, H = this.canvas.height;
    var x = Math.cos(tilt * D2R) * Math.sin(pan * D2R), y = -Math.sin(tilt * D2R), z = Math.cos(tilt * D2R) * Math.cos(pan * D2R);
    var cp = Math.cos(this.pan * D2R), sp = Math.sin(this.pan * D2R);
    var ct = Math.cos(this.tilt * D2R), st = Math.sin(this.tilt * D2R);
    var x1 = x * cp - z * sp, z1 = x * sp + z * cp;
    var Y = y * ct + z1 * st, Z = -y * st + z1 * ct;
    if (Z < 0.01) return null;
    var fl = (W / 2) / Math.tan(this.hfov * D2R / 2);
    return [W / 2 + fl * x1 / Z, H / 2 - fl * Y / Z];
  };

  // ---- flat zoom image -----------------------------------------------

  Viewer.prototype.initFlat = function () {
    var self = this;
    this.tiles = {};
    if (this.d.preview) this.loadImage(this.d.preview, function (img) { self.previewImg = img; });
    this.fitScale = this.computeFit();
    this.scale = this.fitScale;
    this.cx = 0.5; this.cy = 0.5;
  };

  Viewer.prototype.computeFit = function () {
    var l = this.d.levels[0];
    if (!l) return 1;
    return Math.min(this.canvas.width / l.width, this.canvas.height / l.height);
  };

  Viewer.prototype.clampFlat = function () {
    var l = this.d.levels[0];
    if (!l) return;
    this.scale = clamp(this.scale, this.fitScale, Math.max(this.fitScale, this.d.camera.maxzoom));
    var hw = this.canvas.width / (2 * this.scale * l.width), hh = this.canvas.height / (2 * this.scale * l.height);
    this.cx = hw >= 0.5 ? 0.5 : clamp(this.cx, hw, 1 - hw);
    this.cy = hh >= 0.5 ? 0.5 : clamp(this.cy, hh, 1 - hh);
  };

  Viewer.prototype.flatToScreen = function (nx, ny) {
    var l = this.d.levels[0];
    return [this.canvas.width / 2 + (nx - this.cx) * l.width * this.scale,
            this.canvas.height / 2 + (ny - this.cy) * l.height * this.scale];
  };

  Viewer.prototype.renderFlat = function () {
    var ctx = this.ctx, levels = this.d.levels;
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, this.canvas.width, this.canvas.height);
    if (!levels.length) return;
    this.clampFlat();
    var full = levels[0];
    var o = this.flatToScreen(0, 0);
    var dw = full.width * this.scale, dh = full.height * this.scale;
    if (this.previewImg) ctx.drawImage(this.previewImg, o[0], o[1], dw, dh);
    var li = 0;
    for (var i = levels.length - 1; i >= 0; i--) { li = i; if (levels[i].width >= dw) break; }
    var level = levels[li], k = dw / level.width, t = level.tilesize;
    var across = Math.ceil(level.width / t), down = Math.ceil(level.height / t);
    for (var row = 1; row <= down; row++) {
      for (var col = 1; col <= across; col++) {
        var x = o[0] + (col - 1) * t * k, y = o[1] + (row - 1) * t * k;
        if (x > this.canvas.width || y > this.canvas.height || x + t * k < 0 || y + t * k < 0) continue;
        var key = li + ":" + row + ":" + col, tile = this.tiles[key];
        if (tile === undefined) {
          this.tiles[key] = null;
          (function (self, key) {
            self.loadImage(tileName(level.src, row, col), function (img) { self.tiles[key] = img; });
          })(this, key);
        } else if (tile) {
          ctx.drawImage(tile, x, y, tile.width * k, tile.height * k);
        }
      }
    }
  };

  // ---- hotspots --------------------------------------------------------

  Viewer.prototype.spotToScreen = function (spot, p) {
    return spot.unit === "norm" ? this.flatToScreen(p[0], p[1]) : this.project(p[0], p[1]);
  };

  Viewer.prototype.renderHotspots = function () {
    var ctx = this.ctx, self = this;
    this.drawnPaths = [];
    if (!this.hotspotsOn) return;
    this.d.hotspots.forEach(function (spot, i) {
      var hover = i === self.hoverSpot ? 1 : 0;
      if (spot.path && spot.path.length > 2) {
        var pts = spot.path.map(function (p) { return self.spotToScreen(spot, p); });
        if (pts.some(function (p) { return !p; })) return;
        var path = new Path2D();
        path.moveTo(pts[0][0], pts[0][1]);
        for (var j = 1; j < pts.length; j++) path.lineTo(pts[j][0], pts[j][1]);
        path.closePath();
        ctx.globalAlpha = parseFloat(spot.fillAlpha[hover]) || 0.5;
        ctx.fillStyle = spot.fill[hover] || "#fff";
        ctx.fill(path);
        ctx.globalAlpha = parseFloat(spot.lineAlpha[hover]) || 1;
        ctx.strokeStyle = spot.line[hover] || "#000";
        ctx.lineWidth = parseFloat(spot.lineWidth[hover]) || 2;
        ctx.stroke(path);
        ctx.globalAlpha = 1;
        self.drawnPaths.push({ index: i, path: path });
      } else if (spot.bitmap) {
        if (spot.img === undefined) {
          spot.img = null;
          self.loadImage(spot.bitmap, function (img) { spot.img = img; });
        }
        var p = self.spotToScreen(spot, spot.position);
        if (!spot.img || !p) return;
        var w = spot.img.width, h = spot.img.height;
        if (spot.embedded && spot.embeddedWidth > 0) {
          var s = spot.unit === "norm" ? spot.embeddedWidth * self.d.levels[0].width * self.scale
                                       : spot.embeddedWidth / self.hfov * self.canvas.width;
          h = h * s / w; w = s;
        } else if (hover) {
          w *= 1.1; h *= 1.1;
        }
        ctx.save();
        ctx.translate(p[0], p[1]);
        if (spot.embedded) ctx.rotate(spot.rotate * D2R);
        ctx.drawImage(spot.img, -w / 2, -h / 2, w, h);
        var box = new Path2D();
        ctx.restore();
        box.rect(p[0] - w / 2, p[1] - h / 2, w, h);
        self.drawnPaths.push({ index: i, path: box });
      }
    });
  };

  Viewer.prototype.spotAt = function (x, y) {
    for (var i = this.drawnPaths.length - 1; i >= 0; i--)
      if (this.ctx.isPointInPath(this.drawnPaths[i].path, x, y)) return this.drawnPaths[i].index;
    return -1;
  };

  Viewer.prototype.render = function () {
    if (this.cubic) { this.chooseCubeLevel(); this.renderCube(); } else this.renderFlat();
    this.renderHotspots();
  };

  // ---- overlay: toolbar, title, logo, progress, sound -------------------

  Viewer.prototype.buildOverlay = function () {
    var d = this.d, self = this, c = this.container;
    this.hotspotsOn = d.hotspotsVisible;
    this.progressEl = document.createElement("div");
    this.progressEl.style.cssText = "position:absolute;left:0;right:0;top:50%;pointer-events:none;text-align:center";
    applyTextStyle(this.progressEl, d.progress.style);
    c.appendChild(this.progressEl);
    this.updateProgress();

    if (d.title && d.title.text) {
      var t = document.createElement("div");
      t.style.cssText = "position:absolute;left:17%;width:66%;pointer-events:none;text-shadow:0 0 3px #000";
      t.style[d.title.align === "bottom" ? "bottom" : "top"] = "6px";
      applyTextStyle(t, d.title.style);
      renderMarkup(d.title.text, t);
      c.appendChild(t);
    }
    if (d.logo && d.logo.src) {
      var img = document.createElement("img");
      img.src = fileUrl(d.logo.src);
      img.style.cssText = "position:absolute;right:6px;top:6px;max-width:30%;max-height:30%";
      var url = safeUrl(d.logo.href);
      if (url) {
        img.style.cursor = "pointer";
        img.addEventListener("click", function () { openLink(url, d.logo.target); });
      }
      c.appendChild(img);
    }
    if (d.sound) {
      this.audio = document.createElement("audio");
      this.audio.src = fileUrl(d.sound);
      this.audio.loop = true;
      c.appendChild(this.audio);
    }
    this.tip = document.createElement("div");
    this.tip.style.cssText = "position:absolute;display:none;pointer-events:none;color:#fff;font:12px Arial,Helvetica,sans-serif;" +
      "text-align:center;text-shadow:0 0 2px #000,0 0 4px #000;max-width:50%";
    c.appendChild(this.tip);
    if (d.toolbar.visible) this.buildToolbar();
  };

  Viewer.prototype.buildToolbar = function () {
    var tb = this.d.toolbar, s = this.d.strings, self = this;
    var bar = document.createElement("div");
    bar.style.position = "absolute";
    bar.style.display = "flex";
    var a = tb.align;
    var horiz = a.indexOf("left") >= 0 ? "left" : a.indexOf("right") >= 0 ? "right" : "center";
    var vert = a.indexOf("top") >= 0 ? "top" : a.indexOf("bottom") >= 0 ? "bottom" : "middle";
    if (horiz === "left") bar.style.left = tb.xoff + "px";
    else if (horiz === "right") bar.style.right = -tb.xoff + "px";
    else { bar.style.left = "50%"; bar.style.transform = "translateX(-50%)"; }
    if (vert === "top") bar.style.top = tb.yoff + "px";
    else if (vert === "bottom") bar.style.bottom = -tb.yoff + "px";
    else { bar.style.top = "50%"; bar.style.transform = (bar.style.transform || "") + " translateY(-50%)"; }
    if (a === "left" || a === "right") bar.style.flexDirection = "column";
    var k = tb.dpi && window.devicePixelRatio > 1.5 ? 1.5 : 1;
    var touch = "ontouchstart" in window;
    var buttons = [
      ["zoomIn", "+", function () { self.zoomBy(0.8); }],
      ["zoomOut", "\u2212", function () { self.zoomBy(1.25); }]
    ];
    if (!(touch && tb.touchZoomOnly)) {
      buttons.push(["left", "\u2190", function () { self.move(-10, 0); }], ["right", "\u2192", function () { self.move(10, 0); }],
                   ["up", "\u2191", function () { self.move(0, -10); }], ["down", "\u2193", function () { self.move(0, 10); }]);
      if (tb.play) buttons.push(["play", "\u25b6", function () { self.autoRunning = !self.autoRunning; self.lastInput = 0; }]);
      if (tb.fullscreen) buttons.push(["fullscreen", "\u26f6", function () { self.toggleFullscreen(); }]);
    }
    buttons.forEach(function (b) {
      var el = document.createElement("button");
      el.type = "button";
      el.title = s[b[0]];
      el.textContent = b[1];
      el.setAttribute("data-action", b[0]);
      el.style.cssText = "margin:1px;padding:0;border:1px solid #666;border-radius:3px;background:rgba(30,30,30,0.7);" +
        "color:#fff;font:bold 12px sans-serif;cursor:pointer";
      el.style.width = tb.w * k + "px";
      el.style.height = tb.h * k + "px";
      el.addEventListener("click", function (e) { e.stopPropagation(); b[2](); });
      el.addEventListener("mousedown", function (e) { e.stopPropagation(); });
      bar.appendChild(el);
    });
    this.container.appendChild(bar);
    this.toolbarEl = bar;
  };

  Viewer.prototype.toggleFullscreen = function () {
    var c = this.container;
    if (document.fullscreenElement) document.exitFullscreen();
    else if (c.requestFullscreen) c.requestFullscreen();
  };

  // ---- navigation --------------------------------------------------------

  Viewer.prototype.limitView = function () {
    var cam = this.d.camera;
    if (!this.cubic) return;
    this.hfov = clamp(this.hfov, cam.minhfov, Math.min(cam.maxhfov, 179));
    var full = cam.maxpan - cam.minpan >= 359.99;
    var aspect = this.canvas.height / this.canvas.width;
    var vhalf = Math.atan(Math.tan(this.hfov * D2R / 2) * aspect) / D2R;
    if (full) {
      this.pan = ((this.pan % 360) + 360) % 360;
    } else {
      var hhalf = this.hfov / 2;
      this.pan = cam.maxpan - cam.minpan <= this.hfov ? (cam.minpan + cam.maxpan) / 2
                                                      : clamp(this.pan, cam.minpan + hhalf, cam.maxpan - hhalf);
    }
    var lo = cam.mintilt + vhalf, hi = cam.maxtilt - vhalf;
    this.tilt = lo > hi ? (cam.mintilt + cam.maxtilt) / 2 : clamp(this.tilt, lo, hi);
  };

  Viewer.prototype.move = function (dpan, dtilt) {
    this.lastInput = performance.now();
    if (this.cubic) {
      this.pan += dpan * this.hfov / 90;
      this.tilt += dtilt * this.hfov / 90;
      this.limitView();
    } else {
      var l = this.d.levels[0];
      if (l) { this.cx += dpan * 3 / (l.width * this.scale); this.cy += dtilt * 3 / (l.height * this.scale); }
    }
    this.dirty = true;
  };

  Viewer.prototype.zoomBy = function (factor) {
    this.lastInput = performance.now();
    if (this.cubic) { this.hfov *= factor; this.limitView(); } else { this.scale /= factor; }
    this.dirty = true;
  };

  // Screen offset in pixels to view angles, for dragging the image.
  Viewer.prototype.dragBy = function (dx, dy) {
    if (this.cubic) {
      var degPerPx = this.hfov / this.canvas.width;
      this.pan -= dx * degPerPx;
      this.tilt -= dy * degPerPx;
      this.limitView();
    } else {
      var l = this.d.levels[0];
      if (l) { this.cx -= dx / (l.width * this.scale); this.cy -= dy / (l.height * this.scale); }
    }
    this.lastInput = performance.now();
    this.dirty = true;
  };

  Viewer.prototype.bindInput = function () {
    var self = this, cv = this.canvas, drag = null;
    function local(e) { var r = cv.getBoundingClientRect(); return [e.clientX - r.left, e.clientY - r.top]; }
    cv.addEventListener("mousedown", function (e) {
      if (self.audio && self.audio.paused) self.audio.play().catch(function () {});
      var p = local(e);
      drag = { start: p, last: p, now: p, mode: self.d.mouseDrag ? "drag" : "move", clicked: true };
      self.moving = true;
      self.autoRunning = false;
      e.preventDefault();
    });
    window.addEventListener("mousemove", function (e) {
      var p = local(e);
      if (drag) {
        if (Math.abs(p[0] - drag.start[0]) + Math.abs(p[1] - drag.start[1]) > 3) drag.clicked = false;
        if (drag.mode === "drag") self.dragBy(p[0] - drag.last[0], p[1] - drag.last[1]);
        drag.last = p;
        drag.now = p;
        return;
      }
      var i = self.spotAt(p[0], p[1]);
      if (i !== self.hoverSpot) {
        self.hoverSpot = i;
        self.dirty = true;
        cv.style.cursor = i >= 0 && safeUrl(self.d.hotspots[i].href) ? "pointer" : "move";
        self.showTip(i, p);
      } else if (i >= 0) {
        self.showTip(i, p);
      }
    });
    window.addEventListener("mouseup", function () {
      if (!drag) return;
      var wasClick = drag.clicked, p = drag.start;
      drag = null;
      self.moving = false;
      self.dirty = true;
      self.lastInput = performance.now();
      if (wasClick) {
        var i = self.spotAt(p[0], p[1]);
        if (i >= 0) openLink(self.d.hotspots[i].href, self.d.hotspots[i].target);
      }
    });
    cv.addEventListener("wheel", function (e) {
      e.preventDefault();
      var delta = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
      self.zoomBy(Math.pow(1.0015, clamp(delta, -200, 200)));
    }, { passive: false });
    this.dragState = function () { return drag; };
  };

  Viewer.prototype.showTip = function (i, p) {
    var tip = this.tip;
    if (i < 0 || !this.d.hotspots[i].text) { tip.style.display = "none"; return; }
    if (tip.spot !== i) { tip.textContent = ""; renderMarkup(this.d.hotspots[i].text, tip); tip.spot = i; }
    tip.style.display = "block";
    tip.style.left = p[0] + 12 + "px";
    tip.style.top = p[1] + 12 + "px";
  };

  Viewer.prototype.tick = function (dt, now) {
    var drag = this.dragState ? this.dragState() : null;
    if (drag && drag.mode === "move") {
      // The camera turns at a speed that follows the pointer's distance from where it was pressed.
      var dx = drag.now[0] - drag.start[0], dy = drag.now[1] - drag.start[1];
      if (dx || dy) this.move(dx * dt * 0.5, dy * dt * 0.5);
    }
    var ap = this.d.autoplay;
    if (!this.autoRunning && ap.on && !drag && this.lastInput && now - this.lastInput > ap.restart * 1000)
      this.autoRunning = true;
    if (this.autoRunning && this.cubic) {
      this.pan += ap.pan * dt;
      this.tilt += ap.tilt * dt;
      if (ap.zoom > 0 && ap.zoom !== 1) this.hfov *= Math.pow(ap.zoom, dt);
      var before = this.pan;
      this.limitView();
      if (this.pan !== before && this.d.camera.maxpan - this.d.camera.minpan < 359.99) ap.pan = -ap.pan;
      this.dirty = true;
    }
  };

  var api = {
    addons: [],
    viewers: [],
    // Called by the package's page: element id, width, height (CSS sizes),
    // XML file name, "true" when the HTML5 add-on scripts are in the package.
    embed: function (id, width, height, xmlName, html5, unused) {
      var container = document.getElementById(id);
      if (!container) return null;
      var v = new Viewer(container, width, height, xmlName);
      api.viewers.push(v);
      function go() { v.addons = api.addons.slice(); v.start(); }
      if (html5 === "true") {
        var names = ["orvixViewerWebkit.js", "orvixViewerFirefox.js", "orvixViewerIE.js"], left = names.length;
        names.forEach(function (n) {
          var s = document.createElement("script");
          s.src = scriptBase + n;
          s.onload = s.onerror = function () { if (--left === 0) go(); };
          document.head.appendChild(s);
        });
      } else {
        go();
      }
      return v;
    },
    // Internals the add-on scripts and tests use.
    _tileName: tileName,
    _cubeTileWanted: cubeTileWanted,
    _safeUrl: safeUrl,
    _renderMarkup: renderMarkup,
    _parse: parseDescription
  };
  global.orvixViewer = api;
})(window);
