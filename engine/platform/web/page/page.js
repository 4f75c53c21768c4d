// The page of a Tessermoor game in the browser: the canvas, a status line while the game
// loads, the log on request (and as tmlog.txt), the error box as a modal of the page, and
// the end of the run. TM_GAME names the game's script, loaded after this one.
(function () {
  'use strict';
  var statusLine = document.getElementById('status');
  var logView = document.getElementById('log');
  var canvas = document.getElementById('canvas');
  var lines = [];

  function status(text) { statusLine.textContent = text; }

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
    setStatus: function (text) { status(text ? text.replace(/\(.*\)$/, '') : 'Running: Escape ends the game.'); },
    monitorRunDependencies: function (left) { if (left) status('Loading... (' + left + ' files)'); },
    // The engine's error box (engine/platform/web/msgbox_web.cpp).
    tmErrorBox: function (title, message, done) {
      document.getElementById('error-title').textContent = title;
      boxes.push({ message: message, done: done, id: boxes.length });
      if (boxes.length === 1) boxShowFirst();
    },
    // The run ends without a user: the box goes, and its waiter no longer listens.
    tmErrorBoxCancel: function () {
      boxes.length = 0;
      boxShowFirst();
    },
    // The game's main has returned (engine/platform/web/web_main.cpp).
    tmGameEnded: function (code) {
      saveBack();
      status('The game has ended' + (code ? ' (exit status ' + code + ').' : '.'));
      document.getElementById('ended').hidden = false;
      document.body.dataset.ended = String(code);
    },
    // Sounds are decoded by the game's own calls, not at loading.
    noAudioDecoding: true,
    onAbort: function (what) {
      status('The game stopped: ' + what);
      document.body.dataset.ended = 'abort';
    }
  };

  document.getElementById('again').addEventListener('click', function () { location.reload(); });

  // Threads need the page cross-origin isolated (its server sends the COOP and COEP headers).
  if (!self.crossOriginIsolated) {
    status('This page needs cross-origin isolation: serve it with the headers ' +
           '"Cross-Origin-Opener-Policy: same-origin" and "Cross-Origin-Embedder-Policy: require-corp" ' +
           '(scripts/serve_web.sh does).');
  }
  canvas.addEventListener('click', function () { canvas.focus(); });
  window.addEventListener('load', function () { canvas.focus(); });
})();
