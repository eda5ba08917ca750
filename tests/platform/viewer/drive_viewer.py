#!/usr/bin/env python3
"""Drives a viewer package in headless Chromium over --remote-debugging-pipe.

The package is served over HTTP from a local port, or with "file" opened
from disk as a file: URL (as the program's summary opens it). Checks: no console errors
or exceptions while it loads; the viewer's canvas shows the panorama (not a
blank or one-colour frame); a drag turns the view; a hotspot of the project
is drawn and a click on it follows its link. Screenshots go to the given
folder. Exit 0 on success, 1 on a failed check."""
import base64
import functools
import http.server
import json
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

pkg, page, shots = sys.argv[1], sys.argv[2], sys.argv[3]
# "nohotspot": a package made without hotspots (a walk through the program).
want_hotspot = "nohotspot" not in sys.argv[4:]
from_disk = "file" in sys.argv[4:]
os.makedirs(shots, exist_ok=True)

class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        # The browser asks every server for an icon; the package has none.
        if self.path == "/favicon.ico":
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()


handler = functools.partial(Handler, directory=pkg)
server = socketserver.TCPServer(("127.0.0.1", 0), handler)
port = server.server_address[1]
threading.Thread(target=server.serve_forever, daemon=True).start()

cmd_r, cmd_w = os.pipe()
out_r, out_w = os.pipe()


def child_fds():
    os.dup2(cmd_r, 3)
    os.dup2(out_w, 4)


profile = tempfile.mkdtemp(prefix="orx-chromium-")
browser = subprocess.Popen(
    ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
     "--user-data-dir=" + profile, "--window-size=1100,700", "--no-first-run", "about:blank"],
    pass_fds=(3, 4), preexec_fn=child_fds, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(cmd_r)
os.close(out_w)
reader = os.fdopen(out_r, "rb", buffering=0)
events, replies, buf = [], {}, b""
next_id = [0]
failures = []


def pump(timeout):
    global buf
    import select
    end = time.time() + timeout
    while time.time() < end:
        r, _, _ = select.select([reader], [], [], max(0.0, end - time.time()))
        if not r:
            break
        chunk = os.read(out_r, 1 << 20)
        if not chunk:
            break
        buf += chunk
        while b"\0" in buf:
            msg, buf = buf.split(b"\0", 1)
            m = json.loads(msg)
            if "id" in m:
                replies[m["id"]] = m
            else:
                events.append(m)
        if replies.get("_want") is not None and replies["_want"] in replies:
            break


def send(method, params=None, session=None, wait=30):
    next_id[0] += 1
    i = next_id[0]
    m = {"id": i, "method": method, "params": params or {}}
    if session:
        m["sessionId"] = session
    os.write(cmd_w, json.dumps(m).encode() + b"\0")
    end = time.time() + wait
    while i not in replies and time.time() < end:
        replies["_want"] = i
        pump(0.2)
    r = replies.pop(i, None)
    if r is None:
        raise RuntimeError("no reply to " + method)
    if "error" in r:
        raise RuntimeError(method + ": " + json.dumps(r["error"]))
    return r.get("result", {})


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


try:
    target = send("Target.createTarget", {"url": "about:blank"})["targetId"]
    s = send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Log", "Network"):
        send(domain + ".enable", session=s)
    send("Emulation.setDeviceMetricsOverride",
         {"width": 1100, "height": 700, "deviceScaleFactor": 1, "mobile": False}, session=s)
    # Links leaving the package are caught here instead of reaching the network.
    send("Fetch.enable", {"patterns": [{"urlPattern": "https://example.org/*"}]}, session=s)
    import urllib.parse
    if from_disk:
        url = "file://" + urllib.parse.quote(os.path.abspath(os.path.join(pkg, page)))
    else:
        url = "http://127.0.0.1:%d/%s" % (port, urllib.parse.quote(page))
    print("page:", url)
    send("Page.navigate", {"url": url}, session=s)

    def evaluate(expr):
        r = send("Runtime.evaluate", {"expression": expr, "returnByValue": True}, session=s)
        if "exceptionDetails" in r:
            raise RuntimeError("evaluate: " + json.dumps(r["exceptionDetails"]))
        return r["result"].get("value")

    def shot(name):
        data = send("Page.captureScreenshot", {"format": "png"}, session=s)["data"]
        path = os.path.join(shots, name)
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        print("screenshot:", path)

    def settle(seconds):
        end = time.time() + seconds
        while time.time() < end:
            pump(0.2)

    # Loaded: every image request answered (progress gone).
    end = time.time() + 30
    ready = False
    while time.time() < end and not ready:
        settle(0.5)
        ready = evaluate("(function(){var v=window.orvixViewer&&orvixViewer.viewers[0];"
                         "return !!(v&&v.d&&v.pending>0&&v.loaded>=v.pending);})()")
    check(ready, "the viewer loaded its description and every image it asked for")
    settle(1.0)
    shot("viewer_start.png")

    def errors():
        out = []
        for e in events:
            m, p = e.get("method"), e.get("params", {})
            if m == "Runtime.exceptionThrown":
                out.append("exception: " + json.dumps(p.get("exceptionDetails", {}).get("text")))
            elif m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                out.append("console.error: " + json.dumps(p.get("args")))
            elif m == "Log.entryAdded" and p.get("entry", {}).get("level") == "error":
                out.append("log: " + p["entry"].get("text", "") + " " + p["entry"].get("url", ""))
        return out

    # The tiles of the shown cube level: every file of that level in the
    # package was asked for, and nothing else (no request for a tile the
    # package does not hold).
    level = evaluate("orvixViewer.viewers[0].cubic ? orvixViewer.viewers[0].faceLevel + 1 : 0")
    if level:
        import re
        base = os.path.splitext(page)[0]
        tiles_dir = os.path.join(pkg, base + "_tiles")
        pat = re.compile(re.escape(base) + "_t_%d[fblrud]_" % level)
        present = {n for n in os.listdir(tiles_dir) if pat.match(n)}
        import urllib.parse
        asked = {urllib.parse.unquote(e["params"]["request"]["url"]).rsplit("/", 1)[-1] for e in events
                 if e.get("method") == "Network.requestWillBeSent"}
        asked = {n for n in asked if pat.match(n)}
        print("level %d: %d tiles in the package, %d asked for" % (level, len(present), len(asked)))
        check(present == asked and present, "the viewer asks for exactly the tiles of its level that the package holds")

    errs = errors()
    check(not errs, "no console errors while loading" + ("" if not errs else ": " + "; ".join(errs[:5])))

    # The canvas shows a picture: many distinct colours, not a blank frame.
    # From disk the tiles taint the canvas: its pixels are read from a
    # screenshot of the viewer instead (a data: image may be read back).
    if from_disk:
        png = send("Page.captureScreenshot", {"format": "png"}, session=s)["data"]
        send("Runtime.evaluate", {"expression": """new Promise(function(done){var i=new Image();
            i.onload=function(){var v=orvixViewer.viewers[0],b=v.canvas.getBoundingClientRect(),
              c=document.createElement('canvas');c.width=Math.round(b.width);c.height=Math.round(b.height);
              c.getContext('2d').drawImage(i,-b.left,-b.top);window.__shot=c;done(true);};
            i.src='data:image/png;base64,%s';})""" % png, "awaitPromise": True, "returnByValue": True},
             session=s)
    stats = evaluate("""(function(){var v=orvixViewer.viewers[0],c=window.__shot||v.canvas,g=c.getContext('2d');
        var d=g.getImageData(0,0,c.width,c.height).data,seen={},n=0,sum=0,sq=0,k;
        for(k=0;k<d.length;k+=4*97){var y=0.3*d[k]+0.59*d[k+1]+0.11*d[k+2];sum+=y;sq+=y*y;n++;
          seen[(d[k]>>4)+','+(d[k+1]>>4)+','+(d[k+2]>>4)]=1;}
        var m=sum/n;return {w:c.width,h:c.height,colours:Object.keys(seen).length,sd:Math.sqrt(sq/n-m*m),
          pan:v.pan,tilt:v.tilt,hfov:v.hfov,levels:v.d.levels.length};})()""")
    print("canvas:", stats)
    check(stats["colours"] > 40 and stats["sd"] > 15, "the canvas shows the panorama")

    # A drag turns the view.
    pan0 = stats["pan"]
    cx, cy = stats["w"] // 2, stats["h"] // 2
    send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": cx, "y": cy}, session=s)
    send("Input.dispatchMouseEvent", {"type": "mousePressed", "x": cx, "y": cy, "button": "left",
                                      "clickCount": 1}, session=s)
    for k in range(1, 11):
        send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": cx + 25 * k, "y": cy, "button": "left"},
             session=s)
        settle(0.08)
    settle(0.6)
    send("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": cx + 250, "y": cy, "button": "left",
                                      "clickCount": 1}, session=s)
    settle(0.8)
    pan1 = evaluate("orvixViewer.viewers[0].pan")
    turned = abs(((pan1 - pan0 + 540) % 360) - 180)
    print("pan before %.2f after %.2f" % (pan0, pan1))
    check(turned > 2, "a drag turns the view (by %.1f degrees)" % turned)
    shot("viewer_after_drag.png")

    # Turn to the project's hotspot and find it on the screen.
    spot = evaluate("""(function(){var v=orvixViewer.viewers[0],h=v.d.hotspots[0];if(!h||!h.path)return null;
        var p=0,t=0;h.path.forEach(function(q){p+=q[0];t+=q[1];});
        return {pan:p/h.path.length,tilt:t/h.path.length,href:h.href,n:v.d.hotspots.length};})()""")
    if want_hotspot:
        check(spot is not None, "the project's hotspot is in the description")
    if spot:
        evaluate("(function(){var v=orvixViewer.viewers[0];v.pan=%f;v.tilt=%f;v.autoRunning=false;"
                 "v.dirty=true;})()" % (spot["pan"], spot["tilt"]))
        settle(1.0)
        at = evaluate("""(function(){var v=orvixViewer.viewers[0],c=v.canvas;
            for(var y=0;y<c.height;y+=4)for(var x=0;x<c.width;x+=4)if(v.spotAt(x,y)>=0)
              return [x,y];return null;})()""")
        shot("viewer_hotspot.png")
        check(at is not None, "the hotspot is drawn on the screen")
        if at:
            # Hit the middle of the found spot.
            box = evaluate("""(function(){var v=orvixViewer.viewers[0],c=v.canvas,x0=1e9,y0=1e9,x1=-1,y1=-1;
                for(var y=0;y<c.height;y+=2)for(var x=0;x<c.width;x+=2)if(v.spotAt(x,y)>=0){
                  x0=Math.min(x0,x);y0=Math.min(y0,y);x1=Math.max(x1,x);y1=Math.max(y1,y);}
                var r=c.getBoundingClientRect();return [r.left+(x0+x1)/2,r.top+(y0+y1)/2];})()""")
            send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": box[0], "y": box[1]}, session=s)
            settle(0.3)
            shot("viewer_hotspot_hover.png")
            for kind in ("mousePressed", "mouseReleased"):
                send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                  "clickCount": 1}, session=s)
            settle(1.5)
            paused = [e for e in events if e.get("method") == "Fetch.requestPaused"]
            followed = [e["params"]["request"]["url"] for e in paused]
            print("link requests:", followed)
            check(any(u == spot["href"] for u in followed), "a click on the hotspot follows its link")
            for e in paused:
                send("Fetch.failRequest", {"requestId": e["params"]["requestId"], "errorReason": "Aborted"},
                     session=s)
finally:
    try:
        send("Browser.close", wait=5)
    except Exception:
        pass
    browser.wait(timeout=10) if browser.poll() is None else None
    server.shutdown()

sys.exit(1 if failures else 0)
