// The page of a Tessermoor game in the browser: the canvas at the size the game chose for
// its window, shown as large as the browser's window (or the screen, in full screen) allows
// with its shape kept; a status line while the game loads and runs; the log on request (and
// as tmlog.txt); the error box as a modal of the page; the save folder kept in the page's
// IndexedDB; and the end of the run. TM_GAME names
// the game's script and TM_DATA its data file (empty when it has none): the data is fetched
// first, so that a file the server does not send ends in the error box, then the script.
(function () {
  'use strict';
  var statusLine = document.getElementById('status');
  var logView = document.getElementById('log');
  var canvas = document.getElementById('canvas');
  var page = document.getElementById('page');
  var stage = document.getElementById('stage');
  var view = document.getElementById('screen');
  var bar = document.getElementById('bar');
  var logSummary = document.querySelector('#log-panel summary');
  var ended = document.getElementById('ended');
  var fullscreenButton = document.getElementById('fullscreen');
  var lines = [];

  // What the game has told the page (engine/platform/web/sdl_web.cpp), and where it is.
  var settings = { escapeQuits: true, pixelPerfect: false };
  var running = false, over = false;

  function status(text) { statusLine.textContent = text; }
  function runningText() { return settings.escapeQuits ? 'Running: Escape ends the game.' : 'Running.'; }

  function logLine(text) {
    lines.push(text);
    console.log(text);
    logView.textContent += text + '\n';
  }

  // The log as the game wrote it (tmlog.txt in its file system), else the lines it printed.
  function logText() {
    try {
      if (Module.FS) return Module.FS.readFile('/tmlog.txt', { encoding: 'utf8' });
    } catch (e) { /* not written yet */ }
    return lines.join('\n') + '\n';
  }

  document.getElementById('save-log').addEventListener('click', function () {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([logText()], { type: 'text/plain' }));
    link.download = 'tmlog.txt';
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
  });

  // ---- The canvas's size on the page ----

  // The gutter around the page; and the bar's margins, above and below it.
  var GUTTER = 16, BAR_MARGINS = 16;

  // The canvas as large as the room allows, its shape kept: by whole numbers of device
  // pixels for a pixel-perfect game (unless even one is too large), and on whole device
  // pixels either way. #page follows it, and with it the heading, status line and log.
  function fit() {
    var w = canvas.width, h = canvas.height;
    if (!w || !h) return;
    var full = document.fullscreenElement === stage;
    var roomW, roomH;
    if (full) {
      roomW = stage.clientWidth;
      roomH = stage.clientHeight;
    } else {
      roomW = document.documentElement.clientWidth - 2 * GUTTER;
      // Below the canvas: the status line and the log's heading.
      roomH = window.innerHeight - stage.offsetTop - bar.offsetHeight - BAR_MARGINS - logSummary.offsetHeight - GUTTER;
    }
    var ratio = window.devicePixelRatio || 1;
    var scale = Math.min(roomW / w, roomH / h) * ratio;  // device pixels a canvas pixel
    var whole = settings.pixelPerfect && scale >= 1;
    if (whole) scale = Math.floor(scale);
    var shownW = Math.max(1, Math.floor(w * scale)) / ratio;
    var shownH = Math.max(1, Math.floor(h * scale)) / ratio;
    view.style.width = shownW + 'px';
    view.style.height = shownH + 'px';
    view.classList.toggle('whole', whole);
    if (!full) page.style.width = shownW + 'px';
  }

  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', function () {
    fullscreenButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    fit();
    canvas.focus();
  });
  // The game sets the canvas's size when it opens its window.
  new MutationObserver(fit).observe(canvas, { attributes: true, attributeFilter: ['width', 'height'] });

  // Full screen shows the canvas alone on the screen; the browser grants it only at a
  // click or a key press (the game's own request comes at its key press).
  function setFullscreen(on) {
    if (!document.fullscreenEnabled || on === (document.fullscreenElement === stage)) return;
    var change = on ? stage.requestFullscreen() : document.exitFullscreen();
    change.catch(function (e) { logLine('[PAGE] Full screen: ' + e.message); });
  }
  if (document.fullscreenEnabled) {
    fullscreenButton.addEventListener('click', function () { setFullscreen(document.fullscreenElement !== stage); });
  } else {
    fullscreenButton.hidden = true;
  }

  // ---- The error box: one at a time, the next waits; Return, Escape or OK closes ----
  var box = document.getElementById('error-box');
  var boxMessage = document.getElementById('error-message');
  var boxOk = document.getElementById('error-ok');
  var boxes = [];  // {message, done, id}; the first is shown

  function boxShowFirst() {
    if (!boxes.length) { box.hidden = true; canvas.focus(); return; }
    boxMessage.textContent = boxes[0].message;
    box.hidden = false;
    boxOk.focus();
  }
  function boxClose() {
    var first = boxes.shift();
    boxShowFirst();
    if (first) first.done();
  }
  function boxOpen(title, message, done) {
    document.getElementById('error-title').textContent = title;
    boxes.push({ message: message, done: done, id: boxes.length });
    if (boxes.length === 1) boxShowFirst();
  }
  boxOk.addEventListener('click', boxClose);
  // Ahead of the game's own key handlers: while a box is open its keys are the box's.
  window.addEventListener('keydown', function (e) {
    if (box.hidden) return;
    if (e.key === 'Enter' || e.key === 'Escape') boxClose();
    e.stopImmediatePropagation();
    e.preventDefault();
  }, true);
  window.addEventListener('keyup', function (e) {
    if (!box.hidden) { e.stopImmediatePropagation(); e.preventDefault(); }
  }, true);

  // The run is over: the overlay over the canvas says how, and offers to start again.
  function showEnded(text, button, code) {
    over = true;
    document.getElementById('ended-text').textContent = text;
    document.getElementById('again').textContent = button;
    ended.hidden = false;
    document.body.dataset.ended = code;
  }

  // The game could not be loaded: the error box says why, as the engine's would.
  function loadFailed(message) {
    if (over) return;
    status('The game could not start: ' + message);
    showEnded('The game could not start.', 'Try again', 'failed');
    boxOpen('Error', message, function () {});
  }

  // ---- The save folder: /save, kept in the page's IndexedDB (emscripten's IDBFS) ----
  // Read back before the game starts; written back about once a second, when the page is
  // hidden or left, and when the game ends (engine_save_path hands out folders in it).
  var saveReady = false, saving = false, saveAgain = false;
  function saveBack() {
    if (!saveReady) return;
    if (saving) { saveAgain = true; return; }
    saving = true;
    Module.FS.syncfs(false, function () {
      saving = false;
      if (saveAgain) { saveAgain = false; saveBack(); }
    });
  }
  function saveMount() {
    var FS = Module.FS, IDBFS = FS && FS.filesystems && FS.filesystems.IDBFS;
    if (!IDBFS) return;
    FS.mkdir('/save');
    FS.mount(IDBFS, {}, '/save');
    Module.addRunDependency('save-folder');
    FS.syncfs(true, function () {
      saveReady = true;
      Module.removeRunDependency('save-folder');
    });
  }
  setInterval(saveBack, 1000);
  document.addEventListener('visibilitychange', function () { if (document.hidden) saveBack(); });
  window.addEventListener('pagehide', saveBack);

  // ---- The game's module ----
  var Module = window.Module = {
    preRun: [saveMount],
    canvas: canvas,
    // The program's arguments from the page's address: ?n=1000&size=8 gives n=1000 size=8.
    arguments: Array.from(new URLSearchParams(location.search), function (pair) {
      return pair[1] === '' ? pair[0] : pair[0] + '=' + pair[1];
    }),
    print: logLine,
    printErr: function (text) { console.warn(text); logView.textContent += text + '\n'; },
    setStatus: function (text) {
      if (over) return;
      if (!text) running = true;
      status(text ? text.replace(/\(.*\)$/, '') : runningText());
    },
    monitorRunDependencies: function (left) { if (left && !over) status('Loading... (' + left + ' files)'); },
    // The engine's error box (engine/platform/web/msgbox_web.cpp).
    tmErrorBox: boxOpen,
    // The run ends without a user: the box goes, and its waiter stops listening.
    tmErrorBoxCancel: function () {
      boxes.length = 0;
      boxShowFirst();
    },
    // A setting the page shows the game by has changed.
    tmPageSet: function (name, value) {
      settings[name] = value;
      if (name === 'escapeQuits' && running && !over) status(runningText());
      if (name === 'pixelPerfect') fit();
    },
    tmFullscreen: setFullscreen,
    // The game's main has returned (engine/platform/web/web_main.cpp).
    tmGameEnded: function (code) {
      saveBack();
      status('The game has ended' + (code ? ' (exit status ' + code + ').' : '.'));
      showEnded('The game has ended.', 'Play again', String(code));
    },
    // Sounds are decoded by the game's own calls, not at loading.
    noAudioDecoding: true,
    onAbort: function (what) {
      if (!running) { loadFailed(String(what)); return; }
      status('The game stopped: ' + what);
      document.body.dataset.ended = 'abort';
    }
  };

  document.getElementById('again').addEventListener('click', function () { location.reload(); });

  // ---- Loading ----

  function loadScript() {
    var script = document.createElement('script');
    script.src = TM_GAME + '.js';
    script.async = true;
    script.onerror = function () { loadFailed('Could not load the game\'s program, ' + TM_GAME + '.js.'); };
    document.body.appendChild(script);
  }

  // The data comes first: the game's script takes it from the page when it starts
  // (Module.getPreloadedPackage) rather than asking the server itself.
  function loadGame() {
    if (!TM_DATA) { loadScript(); return; }
    fetch(TM_DATA).then(function (response) {
      if (!response.ok) {
        throw new Error('the server answered ' + response.status + (response.statusText ? ' (' + response.statusText + ')' : ''));
      }
      return response.arrayBuffer();
    }).then(function (data) {
      Module.getPreloadedPackage = function () {
        var given = data;
        data = null;
        return given;
      };
      loadScript();
    }, function (e) {
      loadFailed('Could not load the game\'s data, ' + TM_DATA + ': ' + e.message + '.');
    });
  }

  // Threads need the page cross-origin isolated (its server sends the COOP and COEP headers).
  if (!self.crossOriginIsolated) {
    status('This page needs cross-origin isolation: serve it with the headers ' +
           '"Cross-Origin-Opener-Policy: same-origin" and "Cross-Origin-Embedder-Policy: require-corp" ' +
           '(scripts/serve_web.sh does).');
  }
  fit();
  loadGame();
  canvas.addEventListener('click', function () { canvas.focus(); });
  window.addEventListener('load', function () { canvas.focus(); });
})();
