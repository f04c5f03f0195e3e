#include "pictavia/src/animation/script/mk_svg_js_shim.h"

namespace {

constexpr char16_t kSvgJsShimText[] = uR"JS((function (g) {
  'use strict';
  var _listeners = {};
  var _seq = 0;
  var _elCache = {};
  var loadedAt = Date.now();

  var send = function (name, payload) {
    return JSON.parse(sendMessage(name, JSON.stringify(payload)));
  };
  // Reads fall back to a neutral value when the channel fails; writes raise.
  var read = function (fallback, name, payload) {
    try { return send(name, payload); } catch (e) { return fallback; }
  };
  var texts = function (args) {
    var list = [];
    for (var i = 0; i < args.length; i += 1) list.push(String(args[i]));
    return list;
  };
  var define = function (target, name, value) {
    Object.defineProperty(target, name, { value: value, writable: true, configurable: true });
  };

  var performance = {
    now: function () { return Date.now() - loadedAt; },
    timeOrigin: loadedAt
  };

  var consoleSend = function (channel, args) {
    try { send(channel, texts(args)); } catch (e) { /* the console never fails a script */ }
  };
  var console = {
    log: function () { consoleSend('console.log', arguments); },
    info: function () { consoleSend('console.log', arguments); },
    debug: function () { consoleSend('console.log', arguments); },
    warn: function () { consoleSend('console.warn', arguments); },
    error: function () { consoleSend('console.error', arguments); }
  };

  var _fireListener = function (key, data) {
    var listener = _listeners[key];
    if (typeof listener !== 'function') return;
    try {
      listener(data === undefined ? {} : data);
    } catch (e) {
      console.error('listener error [' + key + ']:', String(e));
    }
  };

  var nextKey = function (prefix, listener) {
    _seq += 1;
    var key = prefix + _seq;
    _listeners[key] = listener;
    return { key: key, n: _seq };
  };
  var setTimeout = function (listener, ms) {
    var made = nextKey('timer_', listener);
    send('setTimeout', { key: made.key, ms: Number(ms) || 0 });
    return made.n;
  };
  var clearTimeout = function (id) {
    var key = 'timer_' + id;
    send('clearTimeout', { key: key });
    delete _listeners[key];
  };
  var setInterval = function (listener, ms) {
    var made = nextKey('interval_', listener);
    send('setInterval', { key: made.key, ms: Number(ms) || 100 });
    return made.n;
  };
  var clearInterval = function (id) {
    var key = 'interval_' + id;
    send('clearInterval', { key: key });
    delete _listeners[key];
  };
  var requestAnimationFrame = function (listener) {
    var made = nextKey('raf_', listener);
    try { send('requestRAF', { key: made.key }); } catch (e) { /* no frame then */ }
    return made.n;
  };
  var cancelAnimationFrame = function (id) {
    var key = 'raf_' + id;
    delete _listeners[key];
    send('cancelRAF', { key: key });
  };

  var _makeEl = function (id) {
    if (Object.prototype.hasOwnProperty.call(_elCache, id)) return _elCache[id];
    var el = {
      get id() { return id; },
      getAttribute: function (name) { return read(null, 'getAttribute', { id: id, name: String(name) }); },
      getAttributeNames: function () { return read([], 'getAttributeNames', { id: id }); },
      setAttribute: function (name, value) {
        send('setAttribute', { id: id, name: String(name), value: String(value) });
      },
      addEventListener: function (type, listener) {
        var made = nextKey('el_', listener);
        send('addEventListener', { id: id, type: String(type), key: made.key });
      },
      removeEventListener: function () {},
      dispatchEvent: function () { return true; }
    };
    _elCache[id] = el;
    return el;
  };

  var document = {
    getElementById: function (id) {
      var found = read(null, 'getElementById', { id: String(id) });
      return typeof found === 'string' ? _makeEl(found) : null;
    },
    // Every document listener waits for the load.
    addEventListener: function (type, listener) {
      var made = nextKey('doc_', listener);
      send('addWindowLoadListener', { key: made.key });
    },
    removeEventListener: function () {},
    readyState: 'complete'
  };

  var window = {
    document: document,
    addEventListener: function (type, listener) {
      if (type !== 'load' && type !== 'DOMContentLoaded') return;
      var made = nextKey('win_', listener);
      send('addWindowLoadListener', { key: made.key });
    },
    removeEventListener: function () {},
    dispatchEvent: function () { return true; },
    setTimeout: setTimeout,
    clearTimeout: clearTimeout,
    setInterval: setInterval,
    clearInterval: clearInterval,
    requestAnimationFrame: requestAnimationFrame,
    cancelAnimationFrame: cancelAnimationFrame,
    performance: performance,
    console: console
  };

  define(g, '_fireListener', _fireListener);
  define(g, 'document', document);
  define(g, 'window', window);
  define(g, 'performance', performance);
  define(g, 'console', console);
  define(g, 'setTimeout', setTimeout);
  define(g, 'clearTimeout', clearTimeout);
  define(g, 'setInterval', setInterval);
  define(g, 'clearInterval', clearInterval);
  define(g, 'requestAnimationFrame', requestAnimationFrame);
  define(g, 'cancelAnimationFrame', cancelAnimationFrame);
})(this);
)JS";

} // namespace

const QString &svgJsShimSource()
{
    static const QString text = QString::fromUtf16(kSvgJsShimText);
    return text;
}
