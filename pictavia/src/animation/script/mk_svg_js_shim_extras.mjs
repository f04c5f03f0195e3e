// The parts of a picture's environment that few scripts use, made on the first use of one of
// them: matrices and transforms, lengths of script-made paths, element animations and the inert
// browser services. `install(core)` takes the shim's shared helpers and gives back the members.
export function install(core) {
  'use strict';
  var hasOwn = core.hasOwn;
  var noop = core.noop;
  var yes = core.yes;
  var performance = core.performance;
  var setTimeout = core.setTimeout;
  var requestAnimationFrame = core.requestAnimationFrame;
  var cancelAnimationFrame = core.cancelAnimationFrame;
  // Declared ahead: functions above their definitions call them.
  var DOMPoint, AbortController;

  // --- Matrices and transforms --------------------------------------------------------------
  var RAD = Math.PI / 180;
  var num = function (v, d) { return v === undefined || v === null || isNaN(Number(v)) ? d : Number(v); };
  var SVGMatrix = function (a, b, c, d, e, f) {
    this.a = num(a, 1); this.b = num(b, 0); this.c = num(c, 0);
    this.d = num(d, 1); this.e = num(e, 0); this.f = num(f, 0);
  };
  var MP = SVGMatrix.prototype;
  var product = function (m, n) {
    return new m.constructor(m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,
      m.a * n.c + m.c * n.d, m.b * n.c + m.d * n.d,
      m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f);
  };
  MP.multiply = function (other) { return product(this, other); };
  MP.inverse = function () {
    var det = this.a * this.d - this.b * this.c;
    if (Math.abs(det) < 1e-10) return new this.constructor();
    return new this.constructor(this.d / det, -this.b / det, -this.c / det, this.a / det,
      (this.c * this.f - this.d * this.e) / det, (this.b * this.e - this.a * this.f) / det);
  };
  MP.translate = function (x, y) {
    var tx = num(x, 0);
    var ty = num(y, 0);
    return new this.constructor(this.a, this.b, this.c, this.d,
      this.e + this.a * tx + this.c * ty, this.f + this.b * tx + this.d * ty);
  };
  MP.scale = function (s) { return this.scaleNonUniform(s, s); };
  MP.scaleNonUniform = function (sx, sy) {
    return new this.constructor(this.a * sx, this.b * sx, this.c * sy, this.d * sy, this.e, this.f);
  };
  MP.rotate = function (angle) {
    var r = num(angle, 0) * RAD;
    return product(this, new this.constructor(Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0));
  };
  MP.flipX = function () { return new this.constructor(-this.a, -this.b, this.c, this.d, this.e, this.f); };
  MP.flipY = function () { return new this.constructor(this.a, this.b, -this.c, -this.d, this.e, this.f); };
  MP.skewX = function (angle) { return product(this, new this.constructor(1, 0, Math.tan(num(angle, 0) * RAD), 1, 0, 0)); };
  MP.skewY = function (angle) { return product(this, new this.constructor(1, Math.tan(num(angle, 0) * RAD), 0, 1, 0, 0)); };
  var matrixText = function (m) { return 'matrix(' + [m.a, m.b, m.c, m.d, m.e, m.f].join(',') + ')'; };

  var TRANSFORM_TYPES = { matrix: 1, translate: 2, scale: 3, rotate: 4, skewX: 5, skewY: 6 };
  var makeTransform = function (type, matrix, angle) {
    var t = { type: type || 0, matrix: matrix || new SVGMatrix(), angle: angle || 0 };
    t.setMatrix = function (m) { t.type = 1; t.matrix = new SVGMatrix(m.a, m.b, m.c, m.d, m.e, m.f); t.angle = 0; };
    t.setTranslate = function (x, y) { t.type = 2; t.matrix = new SVGMatrix(1, 0, 0, 1, num(x, 0), num(y, 0)); t.angle = 0; };
    t.setScale = function (x, y) { t.type = 3; t.matrix = new SVGMatrix(num(x, 1), 0, 0, num(y, num(x, 1)), 0, 0); t.angle = 0; };
    t.setRotate = function (angle, cx, cy) {
      var r = num(angle, 0) * RAD;
      var x = num(cx, 0);
      var y = num(cy, 0);
      var cos = Math.cos(r);
      var sin = Math.sin(r);
      t.type = 4;
      t.angle = num(angle, 0);
      t.matrix = new SVGMatrix(cos, sin, -sin, cos, x - x * cos + y * sin, y - x * sin - y * cos);
    };
    t.setSkewX = function (angle) { t.type = 5; t.angle = num(angle, 0); t.matrix = new SVGMatrix(1, 0, Math.tan(t.angle * RAD), 1, 0, 0); };
    t.setSkewY = function (angle) { t.type = 6; t.angle = num(angle, 0); t.matrix = new SVGMatrix(1, Math.tan(t.angle * RAD), 0, 1, 0, 0); };
    return t;
  };
  var parseTransformList = function (text) {
    var items = [];
    var pattern = /(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)/g;
    var match;
    while ((match = pattern.exec(String(text || ''))) !== null) {
      var args = match[2].split(/[\s,]+/).filter(function (p) { return p !== ''; }).map(Number);
      var t = makeTransform();
      switch (match[1]) {
        case 'matrix': t.setMatrix(new SVGMatrix(args[0], args[1], args[2], args[3], args[4], args[5])); break;
        case 'translate': t.setTranslate(num(args[0], 0), num(args[1], 0)); break;
        case 'scale': t.setScale(num(args[0], 1), args.length > 1 ? num(args[1], 1) : num(args[0], 1)); break;
        case 'rotate': t.setRotate(num(args[0], 0), num(args[1], 0), num(args[2], 0)); break;
        case 'skewX': t.setSkewX(num(args[0], 0)); break;
        default: t.setSkewY(num(args[0], 0));
      }
      items.push(t);
    }
    return items;
  };
  var listProduct = function (items, Type) {
    var m = new Type();
    items.forEach(function (t) { m = product(m, t.matrix); });
    return m;
  };
  var makeTransformList = function (readText, writeText) {
    var items = null;
    var load = function () { if (items === null) items = parseTransformList(readText()); return items; };
    var store = function () { writeText(items.map(function (t) { return matrixText(t.matrix); }).join(' ')); };
    var list = {
      get numberOfItems() { return load().length; },
      get length() { return load().length; },
      getItem: function (i) { return load()[i] || null; },
      initialize: function (t) { items = [t]; store(); return t; },
      appendItem: function (t) { load().push(t); store(); return t; },
      insertItemBefore: function (t, i) { load().splice(Math.max(0, Math.min(i, items.length)), 0, t); store(); return t; },
      replaceItem: function (t, i) { load()[i] = t; store(); return t; },
      removeItem: function (i) { var t = load().splice(i, 1)[0] || null; store(); return t; },
      clear: function () { items = []; store(); },
      consolidate: function () {
        if (load().length === 0) return null;
        var t = makeTransform();
        t.setMatrix(listProduct(items, SVGMatrix));
        items = [t];
        store();
        return t;
      },
      createSVGTransformFromMatrix: function (m) { var t = makeTransform(); t.setMatrix(m); return t; }
    };
    return list;
  };

  var DOMMatrix = function (init) {
    var m = null;
    if (typeof init === 'string') m = listProduct(parseTransformList(init), SVGMatrix);
    else if (init && init.length === 6) m = init;
    else if (init && typeof init === 'object' && 'a' in init) m = init;
    var values = m ? (m.length === 6 ? m : [m.a, m.b, m.c, m.d, m.e, m.f]) : [1, 0, 0, 1, 0, 0];
    SVGMatrix.call(this, values[0], values[1], values[2], values[3], values[4], values[5]);
    this.is2D = true;
  };
  DOMMatrix.prototype = Object.create(MP);
  DOMMatrix.prototype.constructor = function (a, b, c, d, e, f) { return new DOMMatrix([num(a, 1), num(b, 0), num(c, 0), num(d, 1), num(e, 0), num(f, 0)]); };
  Object.defineProperty(DOMMatrix.prototype, 'isIdentity', {
    get: function () { return this.a === 1 && this.b === 0 && this.c === 0 && this.d === 1 && this.e === 0 && this.f === 0; }
  });
  DOMMatrix.prototype.scale = function (s, sy) { return this.scaleNonUniform(num(s, 1), num(sy, num(s, 1))); };
  DOMMatrix.prototype.transformPoint = function (p) {
    var x = p && p.x || 0;
    var y = p && p.y || 0;
    return new DOMPoint(this.a * x + this.c * y + this.e, this.b * x + this.d * y + this.f);
  };
  DOMMatrix.prototype.toString = function () { return matrixText(this); };
  DOMMatrix.fromMatrix = function (m) { return new DOMMatrix(m); };
  DOMMatrix.fromFloat32Array = function (a) { return new DOMMatrix(Array.from(a)); };
  DOMMatrix.fromFloat64Array = function (a) { return new DOMMatrix(Array.from(a)); };

  DOMPoint = function (x, y, z, w) {
    this.x = num(x, 0); this.y = num(y, 0); this.z = num(z, 0); this.w = num(w, 1);
  };
  DOMPoint.prototype.matrixTransform = function (m) {
    return new DOMPoint(m.a * this.x + m.c * this.y + m.e, m.b * this.x + m.d * this.y + m.f, this.z, this.w);
  };
  DOMPoint.fromPoint = function (p) { return new DOMPoint(p && p.x, p && p.y, p && p.z, p && p.w); };

  // --- Lengths of script-only paths ---------------------------------------------------------
  var buildPathTable = function (d) {
    var tokens = String(d).match(/[A-Za-z]|-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|-?\.\d+(?:[eE][-+]?\d+)?/g) || [];
    var samples = [];
    var x = 0;
    var y = 0;
    var command = null;
    var args = [];
    var need = { M: 2, L: 2, Q: 4, C: 6 };
    var addCurve = function (points) {
      var first = samples.length === 0 ? 0 : 1;
      for (var i = first; i <= 100; i += 1) {
        var t = i / 100;
        var u = 1 - t;
        var px;
        var py;
        if (points.length === 2) {
          px = u * points[0][0] + t * points[1][0];
          py = u * points[0][1] + t * points[1][1];
        } else if (points.length === 3) {
          px = u * u * points[0][0] + 2 * u * t * points[1][0] + t * t * points[2][0];
          py = u * u * points[0][1] + 2 * u * t * points[1][1] + t * t * points[2][1];
        } else {
          px = u * u * u * points[0][0] + 3 * u * u * t * points[1][0] + 3 * u * t * t * points[2][0] + t * t * t * points[3][0];
          py = u * u * u * points[0][1] + 3 * u * u * t * points[1][1] + 3 * u * t * t * points[2][1] + t * t * t * points[3][1];
        }
        samples.push([px, py]);
      }
    };
    tokens.forEach(function (token) {
      if (/[A-Za-z]/.test(token)) {
        // Only absolute M, L, Q and C are read; the numbers of any other command are skipped.
        command = hasOwn(need, token) ? token : null;
        args = [];
        return;
      }
      if (command === null) return;
      args.push(Number(token));
      if (args.length < need[command]) return;
      var a = args;
      args = [];
      if (command === 'M') { x = a[0]; y = a[1]; command = 'L'; return; }
      if (command === 'L') addCurve([[x, y], [a[0], a[1]]]);
      else if (command === 'Q') addCurve([[x, y], [a[0], a[1]], [a[2], a[3]]]);
      else addCurve([[x, y], [a[0], a[1]], [a[2], a[3]], [a[4], a[5]]]);
      x = a[need[command] - 2];
      y = a[need[command] - 1];
    });
    var lengths = [];
    var total = 0;
    for (var i = 0; i < samples.length; i += 1) {
      if (i > 0) total += Math.sqrt(Math.pow(samples[i][0] - samples[i - 1][0], 2) + Math.pow(samples[i][1] - samples[i - 1][1], 2));
      lengths.push(total);
    }
    return { d: d, samples: samples, lengths: lengths, total: total };
  };
  // The table is kept on the element's record, so it goes with the element.
  var pathTable = function (record, d) {
    if (d === undefined || d === null || d === '') return null;
    var cached = record.pathTable;
    if (!cached || cached.d !== d) {
      cached = buildPathTable(d);
      record.pathTable = cached;
    }
    return cached;
  };
  var tablePoint = function (table, distance) {
    if (!table || table.samples.length === 0) return new DOMPoint(0, 0);
    var s = table.samples;
    var l = table.lengths;
    if (!(distance > 0)) return new DOMPoint(s[0][0], s[0][1]);
    if (distance >= table.total) return new DOMPoint(s[s.length - 1][0], s[s.length - 1][1]);
    var low = 0;
    var high = l.length - 1;
    while (low < high) {
      var mid = (low + high) >> 1;
      if (l[mid] < distance) low = mid + 1; else high = mid;
    }
    var span = l[low] - l[low - 1];
    var f = span <= 1e-12 ? 0 : (distance - l[low - 1]) / span;
    return new DOMPoint(s[low - 1][0] + (s[low][0] - s[low - 1][0]) * f, s[low - 1][1] + (s[low][1] - s[low - 1][1]) * f);
  };

  // --- Element animations -------------------------------------------------------------------
  var leadingNumber = /^\s*[-+]?(\d|\.\d)/;
  var _makeAnimStub = function (apply, keyframes, options) {
    var duration = typeof options === 'number' ? options : (options && Number(options.duration)) || 0;
    var delay = (options && typeof options === 'object' && Number(options.delay)) || 0;
    var fill = (options && typeof options === 'object' && options.fill) || 'none';
    var frames = Array.isArray(keyframes) ? keyframes : (keyframes ? [keyframes] : []);
    var startTime = null;
    var frameId = null;
    var resolveFinished = noop;
    var anim = {
      playState: 'running', currentTime: 0, onfinish: null, oncancel: null,
      onremove: null, effect: null, timeline: null,
      ready: null, finished: null
    };
    anim.finished = new Promise(function (resolve) { resolveFinished = resolve; });
    anim.ready = Promise.resolve(anim);
    var applyProgress = function (p) {
      var n = frames.length;
      if (n === 0) return;
      var raw = p * (n - 1);
      var index = n === 1 ? 0 : Math.min(Math.floor(raw), n - 2);
      var t = n === 1 ? 0 : Math.max(0, Math.min(1, raw - index));
      var from = frames[index] || {};
      var to = n === 1 ? frames[0] : (frames[index + 1] || frames[n - 1]);
      Object.keys(to).forEach(function (name) {
        if (name === 'offset' || name === 'easing') return;
        var b = String(to[name]);
        var a = hasOwn(from, name) ? String(from[name]) : b;
        var value;
        if (leadingNumber.test(a) && leadingNumber.test(b)) {
          value = String(parseFloat(a) + (parseFloat(b) - parseFloat(a)) * t);
        } else {
          value = t >= 0.5 ? b : a;
        }
        try { apply(name, value); } catch (e) { /* an animation's writes never fail a script */ }
      });
    };
    var call = function (handler, record) {
      if (typeof handler !== 'function') return;
      try { handler(record); } catch (e) { /* handler errors are ignored */ }
    };
    var finish = function () {
      anim.playState = 'finished';
      if (fill === 'forwards' || fill === 'both') applyProgress(1);
      call(anim.onfinish, { type: 'finish', target: anim });
      resolveFinished(anim);
    };
    var step = function (time) {
      frameId = null;
      if (anim.playState !== 'running') return;
      var now = typeof time === 'number' ? time : performance.now();
      if (startTime === null) startTime = now - anim.currentTime;
      var elapsed = now - startTime - delay;
      if (elapsed < 0) { frameId = requestAnimationFrame(step); return; }
      anim.currentTime = elapsed;
      var progress = duration > 0 ? Math.min(1, elapsed / duration) : 1;
      applyProgress(progress);
      if (progress >= 1) finish(); else frameId = requestAnimationFrame(step);
    };
    var stopFrames = function () { if (frameId !== null) { cancelAnimationFrame(frameId); frameId = null; } };
    anim.play = function () {
      if (anim.playState === 'running') return;
      if (anim.playState === 'finished' || anim.playState === 'idle') anim.currentTime = 0;
      anim.playState = 'running';
      startTime = null;
      frameId = requestAnimationFrame(step);
    };
    anim.pause = function () { if (anim.playState === 'running') { anim.playState = 'paused'; stopFrames(); } };
    anim.cancel = function () {
      stopFrames();
      anim.playState = 'idle';
      call(anim.oncancel, { type: 'cancel', target: anim });
    };
    anim.finish = function () { if (anim.playState === 'finished') return; stopFrames(); applyProgress(1); finish(); };
    anim.reverse = noop;
    anim.addEventListener = function (type, handler) {
      if (type === 'finish') anim.onfinish = handler;
      else if (type === 'cancel') anim.oncancel = handler;
    };
    anim.removeEventListener = noop;
    frameId = requestAnimationFrame(step);
    return anim;
  };

  // --- Inert services -------------------------------------------------------------------------
  var matchMedia = function (query) {
    return { matches: false, media: String(query), onchange: null,
      addListener: noop, removeListener: noop, addEventListener: noop, removeEventListener: noop, dispatchEvent: yes };
  };
  var makeStorage = function () {
    var items = {};
    return {
      getItem: function (k) { return hasOwn(items, k) ? items[k] : null; },
      setItem: function (k, v) { items[String(k)] = String(v); },
      removeItem: function (k) { delete items[k]; },
      clear: function () { items = {}; },
      key: function (i) { var keys = Object.keys(items); return i < keys.length ? keys[i] : null; },
      get length() { return Object.keys(items).length; }
    };
  };
  var requestIdleCallback = function (callback, opts) {
    var delay = opts && opts.timeout !== undefined ? Math.min(Number(opts.timeout), 50) : 1;
    return setTimeout(function () {
      callback({ didTimeout: false, timeRemaining: function () { return 50; } });
    }, delay);
  };
  var Observer = function () {};
  Observer.prototype.observe = noop;
  Observer.prototype.unobserve = noop;
  Observer.prototype.disconnect = noop;
  Observer.prototype.takeRecords = function () { return []; };
  var makeObserver = function () {
    var O = function () {};
    O.prototype = Object.create(Observer.prototype);
    return O;
  };

  var Event = function (type) {
    this.type = String(type);
    this.preventDefault = noop;
    this.stopPropagation = noop;
  };
  var MouseEvent = function (type, init) {
    Event.call(this, type);
    this.clientX = (init && init.clientX) || 0;
    this.clientY = (init && init.clientY) || 0;
  };
  var CustomEvent = function (type, init) {
    Event.call(this, type);
    this.detail = init ? init.detail : undefined;
  };
  var Node = function () {};
  [['ELEMENT_NODE', 1], ['ATTRIBUTE_NODE', 2], ['TEXT_NODE', 3], ['CDATA_SECTION_NODE', 4], ['COMMENT_NODE', 8],
    ['DOCUMENT_NODE', 9], ['DOCUMENT_FRAGMENT_NODE', 11]].forEach(function (c) { Node[c[0]] = c[1]; });
  var constants = function (names) {
    var C = function () {};
    names.forEach(function (name, i) { C[name] = i; });
    return C;
  };
  var SVGTransform = constants(['SVG_TRANSFORM_UNKNOWN', 'SVG_TRANSFORM_MATRIX', 'SVG_TRANSFORM_TRANSLATE',
    'SVG_TRANSFORM_SCALE', 'SVG_TRANSFORM_ROTATE', 'SVG_TRANSFORM_SKEWX', 'SVG_TRANSFORM_SKEWY']);
  var SVGLength = constants(['SVG_LENGTHTYPE_UNKNOWN', 'SVG_LENGTHTYPE_NUMBER', 'SVG_LENGTHTYPE_PERCENTAGE',
    'SVG_LENGTHTYPE_EMS', 'SVG_LENGTHTYPE_EXS', 'SVG_LENGTHTYPE_PX', 'SVG_LENGTHTYPE_CM', 'SVG_LENGTHTYPE_MM',
    'SVG_LENGTHTYPE_IN', 'SVG_LENGTHTYPE_PT', 'SVG_LENGTHTYPE_PC']);
  var SVGAngle = constants(['SVG_ANGLETYPE_UNKNOWN', 'SVG_ANGLETYPE_UNSPECIFIED', 'SVG_ANGLETYPE_DEG',
    'SVG_ANGLETYPE_RAD', 'SVG_ANGLETYPE_GRAD']);
  var SVGNumber = function () { this.value = 0; };
  var SVGStringList = function () { this.length = 0; this.numberOfItems = 0; };
  SVGStringList.prototype.appendItem = noop;
  SVGStringList.prototype.getItem = function () { return ''; };
  var CSS = {
    supports: function () { return false; },
    escape: function (text) { return String(text).replace(/[^a-zA-Z0-9_-]/g, function (c) { return '\\' + c; }); }
  };

  var B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var btoa = function (text) {
    var s = String(text);
    var out = '';
    for (var i = 0; i < s.length; i += 3) {
      var a = s.charCodeAt(i);
      var b = i + 1 < s.length ? s.charCodeAt(i + 1) : NaN;
      var c = i + 2 < s.length ? s.charCodeAt(i + 2) : NaN;
      if (a > 255 || b > 255 || c > 255) throw new Error('Invalid character');
      var n = (a << 16) | ((b | 0) << 8) | (c | 0);
      out += B64.charAt(n >> 18 & 63) + B64.charAt(n >> 12 & 63)
        + (isNaN(b) ? '=' : B64.charAt(n >> 6 & 63)) + (isNaN(c) ? '=' : B64.charAt(n & 63));
    }
    return out;
  };
  var atob = function (text) {
    var s = String(text).replace(/[\s=]+$/, '');
    if (s.length % 4 === 1) throw new Error('Invalid base64');
    var out = '';
    var bits = 0;
    var count = 0;
    for (var i = 0; i < s.length; i += 1) {
      var v = B64.indexOf(s.charAt(i));
      if (v < 0) throw new Error('Invalid base64 char: ' + s.charAt(i));
      bits = (bits << 6) | v;
      count += 6;
      if (count >= 8) {
        count -= 8;
        out += String.fromCharCode((bits >> count) & 255);
      }
    }
    return out;
  };

  // The bytes come from the system's generator through the host: scripts may make keys or
  // identifiers from them.
  var randomBytes = function (count) {
    var out = new Uint8Array(count);
    for (var at = 0; at < count; at += 65536) {
      out.set(new Uint8Array(core.randomBytes(Math.min(65536, count - at))), at);
    }
    return out;
  };
  var crypto = {
    getRandomValues: function (array) {
      if (array && array.buffer instanceof ArrayBuffer && typeof array.byteLength === 'number') {
        new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(randomBytes(array.byteLength));
        return array;
      }
      var bytes = randomBytes(array.length);
      for (var i = 0; i < array.length; i += 1) array[i] = bytes[i];
      return array;
    },
    randomUUID: function () {
      var bytes = Array.prototype.slice.call(randomBytes(16));
      bytes[6] = (bytes[6] & 15) | 64;
      bytes[8] = (bytes[8] & 63) | 128;
      var hex = bytes.map(function (b) { return (b + 256).toString(16).slice(1); }).join('');
      return hex.slice(0, 8) + '-' + hex.slice(8, 12) + '-' + hex.slice(12, 16) + '-' + hex.slice(16, 20) + '-' + hex.slice(20);
    }
  };

  var TextEncoder = function () { this.encoding = 'utf-8'; };
  TextEncoder.prototype.encode = function (text) {
    var s = String(text === undefined ? '' : text);
    var bytes = [];
    for (var i = 0; i < s.length; i += 1) {
      var c = s.charCodeAt(i);
      if (c < 0x80) bytes.push(c);
      else if (c < 0x800) bytes.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return typeof Uint8Array === 'function' ? new Uint8Array(bytes) : bytes;
  };
  var TextDecoder = function (encoding) { this.encoding = encoding || 'utf-8'; };
  TextDecoder.prototype.decode = function (bytes) {
    try {
      var b = bytes ? Array.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes) : [];
      var out = '';
      for (var i = 0; i < b.length;) {
        var c = b[i];
        if (c < 0x80) { out += String.fromCharCode(c); i += 1; }
        else if ((c & 0xe0) === 0xc0 && i + 1 < b.length) { out += String.fromCharCode(((c & 31) << 6) | (b[i + 1] & 63)); i += 2; }
        else if ((c & 0xf0) === 0xe0 && i + 2 < b.length) {
          out += String.fromCharCode(((c & 15) << 12) | ((b[i + 1] & 63) << 6) | (b[i + 2] & 63));
          i += 3;
        } else { return ''; }
      }
      return out;
    } catch (e) { return ''; }
  };

  var URLImpl = function (text) {
    var href = String(text);
    var hashAt = href.indexOf('#');
    var queryAt = href.indexOf('?');
    var pathEnd = [queryAt, hashAt].filter(function (i) { return i >= 0; });
    this.href = href;
    this.pathname = pathEnd.length ? href.slice(0, Math.min.apply(Math, pathEnd)) : href;
    this.search = queryAt >= 0 ? href.slice(queryAt, hashAt > queryAt ? hashAt : href.length) : '';
    this.hash = hashAt >= 0 ? href.slice(hashAt) : '';
    this.host = ''; this.hostname = ''; this.origin = ''; this.port = ''; this.username = ''; this.password = '';
    this.protocol = 'https:';
    this.searchParams = { get: function () { return null; }, has: function () { return false; }, set: noop,
      append: noop, delete: noop, forEach: noop, toString: function () { return ''; } };
  };
  URLImpl.prototype.toString = function () { return this.href; };

  var Blob = function (parts, options) {
    this.content = (parts || []).map(String).join('');
    this.size = this.content.length;
    this.type = (options && options.type) || '';
  };
  Blob.prototype.text = function () { return Promise.resolve(this.content); };
  Blob.prototype.arrayBuffer = function () { return Promise.resolve(new ArrayBuffer(0)); };
  Blob.prototype.slice = function (start, end, type) { return new Blob([this.content.slice(start, end)], { type: type }); };

  var AbortSignal = function () {
    this.aborted = false;
    this.reason = undefined;
    this.onabort = null;
    this.listeners = [];
  };
  AbortSignal.prototype.addEventListener = function (type, listener) { if (type === 'abort') this.listeners.push(listener); };
  AbortSignal.prototype.removeEventListener = noop;
  AbortSignal.abort = function (reason) { var c = new AbortController(); c.abort(reason); return c.signal; };
  AbortController = function () { this.signal = new AbortSignal(); };
  AbortController.prototype.abort = function (reason) {
    var signal = this.signal;
    if (signal.aborted) return;
    signal.aborted = true;
    signal.reason = reason;
    var event = { type: 'abort', target: signal };
    signal.listeners.concat(signal.onabort ? [signal.onabort] : []).forEach(function (listener) {
      try { listener(event); } catch (e) { /* an abort listener never fails the abort */ }
    });
  };
  var WeakRef = function (target) { this.target = target; };
  WeakRef.prototype.deref = function () { return this.target; };
  var FinalizationRegistry = function () {};
  FinalizationRegistry.prototype.register = noop;
  FinalizationRegistry.prototype.unregister = function () { return false; };
  var structuredClone = function (value) {
    try { return JSON.parse(JSON.stringify(value)); } catch (e) { return value; }
  };
  var URL = URLImpl;
  Object.defineProperty(URL, 'createObjectURL', { value: function () { return 'blob:mnemark-svg/placeholder'; }, writable: true, configurable: true });
  Object.defineProperty(URL, 'revokeObjectURL', { value: noop, writable: true, configurable: true });

  return {
    SVGMatrix: SVGMatrix, makeTransform: makeTransform, makeTransformList: makeTransformList,
    parseTransformList: parseTransformList, listProduct: listProduct, pathTable: pathTable, tablePoint: tablePoint,
    animate: _makeAnimStub,
    matchMedia: matchMedia, requestIdleCallback: requestIdleCallback,
    localStorage: makeStorage(), sessionStorage: makeStorage(),
    Event: Event, MouseEvent: MouseEvent, CustomEvent: CustomEvent, Node: Node,
    DOMMatrix: DOMMatrix, DOMPoint: DOMPoint, SVGTransform: SVGTransform, SVGLength: SVGLength,
    SVGAngle: SVGAngle, SVGNumber: SVGNumber, SVGStringList: SVGStringList,
    MutationObserver: makeObserver(), ResizeObserver: makeObserver(), IntersectionObserver: makeObserver(),
    CSS: CSS,
    structuredClone: structuredClone, crypto: crypto, atob: atob, btoa: btoa, TextEncoder: TextEncoder,
    TextDecoder: TextDecoder, URL: URL, Blob: Blob, AbortController: AbortController, AbortSignal: AbortSignal,
    WeakRef: WeakRef, FinalizationRegistry: FinalizationRegistry
  };
}
