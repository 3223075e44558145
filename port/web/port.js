// The browser side of the port layer's web back end, run when the module is
// made (Emscripten's pre-js). The page gives the module its <canvas> (the
// "canvas" setting) and may give onMessage(caption, text) for notices and
// onPresent() to hear of each picture shown; prepareSound() is the page's to
// call on a click, since a browser lets an audio context start only then.
Module["portWeb"] = (function () {
  "use strict";
  var page = null;       // the 2D context and picture of the canvas
  var sound = null;      // the audio context and its output node
  var gen = 0;           // the output's generation: each emptying starts one
  var report = { gen: 0, consumed: 0, frame: 0 };  // what the output last said it took

  function canvas() { return Module["canvas"] || null; }

  // ---- the window page ----------------------------------------------------

  function openPage(width, height) {
    var c = canvas();
    if (!c) return false;
    c.width = width;
    c.height = height;
    var g = c.getContext("2d", { alpha: false });
    if (!g) return false;
    page = { g: g, picture: g.createImageData(width, height) };
    return true;
  }

  function showPage(rgba, width, height) {
    if (!page) return;
    if (page.picture.width !== width || page.picture.height !== height)
      page.picture = page.g.createImageData(width, height);
    page.picture.data.set(rgba);
    page.g.putImageData(page.picture, 0, 0);
    if (Module["onPresent"]) Module["onPresent"]();
  }

  function setFullscreen(on) {
    var c = canvas();
    if (!c) return false;
    if (on) {
      if (!c.requestFullscreen) return false;
      if (document.fullscreenElement !== c) c.requestFullscreen().catch(function () {});
    } else if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    }
    return true;
  }

  function isFullscreen() { return !!document.fullscreenElement && document.fullscreenElement === canvas(); }

  function showMessage(caption, text) {
    if (!Module["onMessage"]) return false;
    Module["onMessage"](caption, text);
    return true;
  }

  // ---- sound --------------------------------------------------------------

  // The worklet's side of the output: a queue of interleaved stereo chunks,
  // played in order; silence when it runs dry. It says now and then how many
  // frames it has taken and at which frame of the context's clock.
  var workletSource = [
    "class KwintOutput extends AudioWorkletProcessor {",
    "  constructor() {",
    "    super(); this.chunks = []; this.at = 0; this.taken = 0; this.gen = 0; this.quiet = 0;",
    "    this.port.onmessage = (e) => {",
    "      const m = e.data;",
    "      if (m.gen !== this.gen) { this.gen = m.gen; this.chunks = []; this.at = 0; this.taken = 0; }",
    "      if (m.pcm) this.chunks.push(m.pcm);",
    "    };",
    "  }",
    "  process(inputs, outputs) {",
    "    const l = outputs[0][0], r = outputs[0][1] || outputs[0][0], n = l.length;",
    "    let i = 0;",
    "    while (i < n && this.chunks.length) {",
    "      const c = this.chunks[0], take = Math.min(c.length / 2 - this.at, n - i);",
    "      for (let k = 0; k < take; k++) { l[i + k] = c[2 * (this.at + k)]; r[i + k] = c[2 * (this.at + k) + 1]; }",
    "      i += take; this.at += take;",
    "      if (2 * this.at >= c.length) { this.chunks.shift(); this.at = 0; }",
    "    }",
    "    this.taken += i;",
    "    if (++this.quiet >= 4 || i < n) {",
    "      this.quiet = 0;",
    "      this.port.postMessage({ gen: this.gen, consumed: this.taken, frame: currentFrame + i });",
    "    }",
    "    return true;",
    "  }",
    "}",
    "registerProcessor('kwint-output', KwintOutput);"
  ].join("\n");

  function heardFrom(m) { if (m.gen === gen) report = m; }

  // The same output on the page's own thread, where worklets are not to be
  // had (a page not served from a secure origin).
  function scriptOutput(context) {
    var node = context.createScriptProcessor(1024, 0, 2);
    var q = { chunks: [], at: 0, taken: 0, gen: 0 };
    node.onaudioprocess = function (e) {
      var l = e.outputBuffer.getChannelData(0), r = e.outputBuffer.getChannelData(1), n = l.length, i = 0;
      l.fill(0);
      r.fill(0);
      while (i < n && q.chunks.length) {
        var c = q.chunks[0], take = Math.min(c.length / 2 - q.at, n - i);
        for (var k = 0; k < take; k++) { l[i + k] = c[2 * (q.at + k)]; r[i + k] = c[2 * (q.at + k) + 1]; }
        i += take; q.at += take;
        if (2 * q.at >= c.length) { q.chunks.shift(); q.at = 0; }
      }
      q.taken += i;
      heardFrom({ gen: q.gen, consumed: q.taken, frame: Math.round(e.playbackTime * context.sampleRate) + i });
    };
    return {
      node: node,
      post: function (m) {
        if (m.gen !== q.gen) { q.gen = m.gen; q.chunks = []; q.at = 0; q.taken = 0; }
        if (m.pcm) q.chunks.push(m.pcm);
      }
    };
  }

  // Makes the audio context at 22,050 Hz (the movies' rate; the browser's
  // own rate where it refuses that one) with its output, and starts it.
  // Resolves to true when sound can play.
  var preparing = null;
  function prepareSound() {
    if (!preparing) preparing = makeSound().catch(function (e) {
      preparing = null;
      console.warn("kwint: no sound: " + e);
      return null;
    });
    return preparing.then(function (s) {
      if (!s) return false;
      if (s.context.state === "running") return true;
      var wait = new Promise(function (done) { setTimeout(done, 1000); });
      return Promise.race([s.context.resume(), wait]).then(function () {
        return s.context.state === "running";
      }, function () { return false; });
    });
  }

  function makeSound() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return Promise.reject("this browser has no Web Audio");
    var context;
    try {
      context = new Context({ sampleRate: 22050, latencyHint: "interactive" });
    } catch (e) {
      context = new Context({ latencyHint: "interactive" });
    }
    var made;
    // The page may ask for the ScriptProcessorNode (soundOutput: "script").
    if (Module["soundOutput"] !== "script" && context.audioWorklet && typeof AudioWorkletNode === "function") {
      var url = URL.createObjectURL(new Blob([workletSource], { type: "text/javascript" }));
      made = context.audioWorklet.addModule(url).then(function () {
        URL.revokeObjectURL(url);
        var node = new AudioWorkletNode(context, "kwint-output", { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = function (e) { heardFrom(e.data); };
        return { node: node, post: function (m, transfer) { node.port.postMessage(m, transfer); }, kind: "AudioWorklet" };
      });
    } else {
      var o = scriptOutput(context);
      o.kind = "ScriptProcessorNode";
      made = Promise.resolve(o);
    }
    return made.then(function (o) {
      o.node.connect(context.destination);
      sound = { context: context, output: o };
      return sound;
    });
  }

  // The context's clock in frames, less what the output still holds.
  function heardFrame() {
    var c = sound.context;
    var latency = c.outputLatency !== undefined ? c.outputLatency : (c.baseLatency || 0);
    return (c.currentTime - latency) * c.sampleRate;
  }

  function soundOpen() {
    if (!sound || sound.context.state !== "running") return 0;
    soundFlush();
    return sound.context.sampleRate;
  }

  function soundFlush() {
    if (!sound) return;
    gen++;
    report = { gen: gen, consumed: 0, frame: sound.context.currentTime * sound.context.sampleRate };
    sound.output.post({ gen: gen });
  }

  function soundWrite(interleaved) {
    if (!sound) return;
    var pcm = new Float32Array(interleaved);
    sound.output.post({ gen: gen, pcm: pcm }, [pcm.buffer]);
  }

  // Frames of this generation heard by now.
  function soundHeard() {
    if (!sound) return 0;
    return report.consumed + (heardFrame() - report.frame);
  }

  return {
    canvas: canvas,
    openPage: openPage,
    showPage: showPage,
    setFullscreen: setFullscreen,
    isFullscreen: isFullscreen,
    showMessage: showMessage,
    prepareSound: prepareSound,
    // What plays the sound: the output's kind, the context's rate and latencies (s).
    soundInfo: function () {
      if (!sound) return null;
      var c = sound.context;
      return { kind: sound.output.kind, rate: c.sampleRate, state: c.state, baseLatency: c.baseLatency,
               outputLatency: c.outputLatency, heard: soundHeard() };
    },
    soundOpen: soundOpen,
    soundClose: soundFlush,
    soundFlush: soundFlush,
    soundHeard: soundHeard,
    soundWrite: soundWrite
  };
})();
