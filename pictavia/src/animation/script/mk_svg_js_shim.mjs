// The browser-like environment of a picture's scripts: one function, called once with the global
// object and the runtime's host right after the engine is made and before any picture script
// runs. The element objects' members and what few scripts use are modules of their own, imported
// through the host on first use.
export function install(g, host) {
  'use strict';
  var _listeners = {};
  var _seq = 0;
  var _loadedScripts = {};
  // Keyed by id without a prototype, so no id can name an inherited member; the engine's Map
  // looks up in linear time.
  var _elCache = Object.create(null);
  var ELEMENT_ID = Symbol('element id');
  var RECORD = Symbol('record');
  var loadedAt = Date.now();
  // Declared ahead: functions above their definitions call them.
  var document, _requestScriptLoad, _makeEl, _makeVirtEl, getComputedStyle;
  var hasOwn = function (o, k) { return Object.prototype.hasOwnProperty.call(o, k); };
  var noop = function () {};
  var yes = function () { return true; };

  var define = function (target, name, value) {
    Object.defineProperty(target, name, { value: value, writable: true, configurable: true });
  };
  // Fallbacks take effect only where the engine lacks the feature.
  var fallback = function (target, name, value) {
    if (target[name] === undefined) define(target, name, value);
  };

  // --- Language fallbacks -----------------------------------------------------------------
  fallback(g, 'globalThis', g);
  fallback(Object, 'assign', function (target) {
    for (var i = 1; i < arguments.length; i += 1) {
      var source = arguments[i];
      if (source == null) continue;
      for (var k in source) if (hasOwn(source, k)) target[k] = source[k];
    }
    return target;
  });
  fallback(Object, 'entries', function (o) {
    return Object.keys(o).map(function (k) { return [k, o[k]]; });
  });
  fallback(Object, 'values', function (o) {
    return Object.keys(o).map(function (k) { return o[k]; });
  });
  fallback(Object, 'fromEntries', function (entries) {
    var o = {};
    Array.from(entries).forEach(function (e) { o[e[0]] = e[1]; });
    return o;
  });
  fallback(Array, 'isArray', function (a) { return Object.prototype.toString.call(a) === '[object Array]'; });
  fallback(Array, 'from', function (items, map) {
    var list = [];
    for (var i = 0; i < items.length; i += 1) list.push(map ? map(items[i], i) : items[i]);
    return list;
  });
  fallback(Number, 'EPSILON', Math.pow(2, -52));
  fallback(Number, 'isFinite', function (n) { return typeof n === 'number' && isFinite(n); });
  fallback(Number, 'isNaN', function (n) { return typeof n === 'number' && n !== n; });
  fallback(Number, 'isInteger', function (n) { return Number.isFinite(n) && Math.floor(n) === n; });
  fallback(Number, 'parseInt', parseInt);
  fallback(Number, 'parseFloat', parseFloat);
  var AP = Array.prototype;
  fallback(AP, 'findIndex', function (test, self) {
    for (var i = 0; i < this.length; i += 1) if (test.call(self, this[i], i, this)) return i;
    return -1;
  });
  fallback(AP, 'fill', function (value, start, end) {
    var n = this.length;
    var s = start === undefined ? 0 : (start < 0 ? Math.max(n + start, 0) : Math.min(start, n));
    var e = end === undefined ? n : (end < 0 ? Math.max(n + end, 0) : Math.min(end, n));
    for (var i = s; i < e; i += 1) this[i] = value;
    return this;
  });
  fallback(AP, 'flat', function (depth) {
    var d = depth === undefined ? 1 : Number(depth);
    var flatten = function (list, level) {
      var out = [];
      for (var i = 0; i < list.length; i += 1) {
        if (!(i in list)) continue;
        if (Array.isArray(list[i]) && level > 0) out = out.concat(flatten(list[i], level - 1));
        else out.push(list[i]);
      }
      return out;
    };
    return flatten(this, d);
  });
  fallback(AP, 'flatMap', function (map, self) { return AP.map.call(this, map, self).flat(1); });
  var SP = String.prototype;
  fallback(SP, 'startsWith', function (s, at) { var p = at || 0; return this.substr(p, String(s).length) === String(s); });
  fallback(SP, 'endsWith', function (s, end) {
    var e = end === undefined ? this.length : end;
    var t = String(s);
    return e - t.length >= 0 && this.substring(e - t.length, e) === t;
  });
  fallback(SP, 'includes', function (s, at) { return this.indexOf(s, at || 0) !== -1; });
  fallback(SP, 'repeat', function (n) { var out = ''; for (var i = 0; i < n; i += 1) out += this; return out; });
  var pad = function (text, length, filler, atStart) {
    var fill = filler === undefined ? ' ' : String(filler);
    if (text.length >= length || fill === '') return text;
    var need = length - text.length;
    var padding = '';
    while (padding.length < need) padding += fill;
    padding = padding.slice(0, need);
    return atStart ? padding + text : text + padding;
  };
  fallback(SP, 'padStart', function (n, f) { return pad(String(this), n, f, true); });
  fallback(SP, 'padEnd', function (n, f) { return pad(String(this), n, f, false); });
  fallback(SP, 'trimStart', function () { return String(this).replace(/^\s+/, ''); });
  fallback(SP, 'trimEnd', function () { return String(this).replace(/\s+$/, ''); });
  fallback(SP, 'replaceAll', function (search, replacement) {
    if (search instanceof RegExp) return String(this).replace(search, replacement);
    return String(this).split(String(search)).join(replacement);
  });

  // --- Channels -----------------------------------------------------------------------------
  var send = function (name, payload) {
    return JSON.parse(sendMessage(name, JSON.stringify(payload)));
  };
  // Reads fall back to a neutral value when the channel fails; writes raise.
  var read = function (fallbackValue, name, payload) {
    try { return send(name, payload); } catch (e) { return fallbackValue; }
  };
  var texts = function (args) {
    var list = [];
    for (var i = 0; i < args.length; i += 1) list.push(String(args[i]));
    return list;
  };
  var nodeList = function (items) {
    var list = items || [];
    define(list, 'item', function (i) { return i >= 0 && i < list.length ? list[i] : null; });
    if (!list.forEach) define(list, 'forEach', AP.forEach);
    return list;
  };

  // --- performance and console ------------------------------------------------------------
  var marks = {};
  var measures = [];
  var performance = {
    now: function () { return Date.now() - loadedAt; },
    timeOrigin: loadedAt,
    mark: function (name) { marks[name] = performance.now(); },
    measure: function (name, startMark, endMark) {
      var start = hasOwn(marks, startMark) ? marks[startMark] : 0;
      var end = endMark !== undefined && hasOwn(marks, endMark) ? marks[endMark] : performance.now();
      measures.push({ name: name, startTime: start, duration: end - start, entryType: 'measure' });
    },
    getEntriesByName: function (name) { return measures.filter(function (m) { return m.name === name; }); },
    getEntriesByType: function (type) { return type === 'measure' ? measures.slice() : []; },
    getEntries: function () { return measures.slice(); },
    clearMarks: function () { marks = {}; },
    clearMeasures: function () { measures = []; }
  };

  var consoleSend = function (channel, list) {
    try { send(channel, list); } catch (e) { /* the console never fails a script */ }
  };
  var joined = function (prefix, args) { return [prefix + texts(args).join(' ')]; };
  var console = {
    log: function () { consoleSend('console.log', texts(arguments)); },
    info: function () { consoleSend('console.log', texts(arguments)); },
    debug: function () { consoleSend('console.log', texts(arguments)); },
    warn: function () { consoleSend('console.warn', texts(arguments)); },
    error: function () { consoleSend('console.error', texts(arguments)); },
    group: function () { consoleSend('console.log', joined('[group] ', arguments)); },
    groupCollapsed: function () { consoleSend('console.log', joined('[group] ', arguments)); },
    time: function (label) { consoleSend('console.log', ['[time] ' + (label === undefined ? 'default' : String(label))]); },
    timeEnd: function (label) { consoleSend('console.log', ['[timeEnd] ' + (label === undefined ? 'default' : String(label))]); },
    trace: function () { consoleSend('console.log', joined('[trace] ', arguments)); },
    assert: function (condition) {
      if (condition) return;
      consoleSend('console.error', joined('Assertion failed: ', AP.slice.call(arguments, 1)));
    },
    groupEnd: noop, timeLog: noop, count: noop, countReset: noop, clear: noop, table: noop, dir: noop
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

  // --- Timers and frames --------------------------------------------------------------------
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

  // --- The rarely used parts ---------------------------------------------------------------
  var importPart = function (name) {
    var part = host && typeof host.importPart === 'function' ? host.importPart(name) : null;
    if (!part || typeof part.install !== 'function') throw new Error('The picture\'s script environment is incomplete');
    return part;
  };
  var extrasMembers = null;
  var extras = function () {
    if (extrasMembers === null) {
      extrasMembers = importPart('extras').install({
        hasOwn: hasOwn, noop: noop, yes: yes, performance: performance, setTimeout: setTimeout,
        requestAnimationFrame: requestAnimationFrame, cancelAnimationFrame: cancelAnimationFrame,
        randomBytes: function (count) { return host.randomBytes(count); }
      });
    }
    return extrasMembers;
  };
  // A member of the parts, on the target as an accessor until its first read or write.
  var lazyMembers = function (target, names, enumerable) {
    names.forEach(function (name) {
      var settle = function (value) {
        Object.defineProperty(target, name,
          { value: value, writable: true, configurable: true, enumerable: enumerable });
      };
      Object.defineProperty(target, name, {
        get: function () { var value = extras()[name]; settle(value); return value; },
        set: settle,
        configurable: true,
        enumerable: enumerable
      });
    });
  };

  // --- Elements -----------------------------------------------------------------------------
  var _handleInsert = function (child) {
    if (!child || typeof child.id !== 'string' || child.id.indexOf('__virt_') !== 0) return;
    var record = child[RECORD];
    if (!record || record.tag !== 'script') return;
    var src = record.attrs.src;
    if (src) _requestScriptLoad(String(src));
  };
  _requestScriptLoad = function (src) {
    if (hasOwn(_loadedScripts, src)) return;
    _loadedScripts[src] = true;
    try { send('loadExternalScript', { src: src }); } catch (e) { /* nothing loads then */ }
  };
  var inserting = function (child) { _handleInsert(child); return child; };
  var zeroRect = function () { return { x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0 }; };
  var inertRange = function () {
    var range = {
      collapsed: true, startOffset: 0, endOffset: 0,
      get commonAncestorContainer() { return document.documentElement; },
      getBoundingClientRect: zeroRect,
      getClientRects: function () { return []; },
      cloneRange: function () { return inertRange(); },
      extractContents: function () { return document.createDocumentFragment(); }
    };
    ['setStart', 'setEnd', 'setStartBefore', 'setStartAfter', 'setEndBefore', 'setEndAfter',
      'selectNode', 'selectNodeContents', 'collapse', 'deleteContents', 'insertNode', 'surroundContents', 'detach']
      .forEach(function (name) { range[name] = noop; });
    return range;
  };

  // A picture may hold thousands of elements, so each element object holds only its id (or, made
  // by a script, its record) under a symbol, and every member lives once, on the prototypes.
  var hidden = function (target, key, value) {
    Object.defineProperty(target, key, { value: value });
  };
  // The prototypes are made with the first element, once install has set what they close over.
  var protos = null;
  var elementProtos = function () {
    if (protos === null) {
      protos = importPart('elements').install({
        hasOwn: hasOwn, noop: noop, yes: yes, hidden: hidden, send: send, read: read, texts: texts,
        nodeList: nodeList, nextKey: nextKey, extras: extras, inserting: inserting, handleInsert: _handleInsert,
        makeEl: _makeEl, makeVirtEl: _makeVirtEl, zeroRect: zeroRect, document: document,
        getComputedStyle: getComputedStyle, ELEMENT_ID: ELEMENT_ID, RECORD: RECORD
      });
    }
    return protos;
  };

  // One object per id, so a script's own properties on an element stay on it.
  _makeEl = function (id) {
    var el = _elCache[id];
    if (el !== undefined) return el;
    el = Object.create(elementProtos().realProto);
    hidden(el, ELEMENT_ID, id);
    _elCache[id] = el;
    return el;
  };

  _makeVirtEl = function (tagName, nodeType) {
    _seq += 1;
    var id = '__virt_' + _seq;
    // Nothing else holds the record: an element the script drops is collected with it.
    var record = { tag: String(tagName || '').toLowerCase(), attrs: Object.create(null), styles: Object.create(null),
      pathTable: null };
    var el = Object.create(elementProtos().virtProto);
    hidden(el, RECORD, record);
    el.id = id;
    el.tagName = record.tag;
    el.nodeName = record.tag.toUpperCase();
    el.nodeType = nodeType || 1;
    el.children = nodeList([]);
    el.childNodes = nodeList([]);
    return el;
  };

  getComputedStyle = function (el) {
    if (!el || typeof el.id !== 'string') return {};
    var id = el.id;
    return new Proxy({}, {
      get: function (t, name) {
        if (typeof name !== 'string') return undefined;
        if (name === 'length') return 0;
        if (name === 'getPropertyValue') return function (p) { return read('', 'getStyle', { id: id, name: String(p) }); };
        if (name === 'setProperty') return function (p, v) { send('setStyle', { id: id, name: String(p), value: String(v) }); };
        if (name === 'removeProperty') return function () { return ''; };
        return read('', 'getStyle', { id: id, name: name });
      }
    });
  };

  // --- document -------------------------------------------------------------------------------
  var byTag = function (tag) {
    var ids = [];
    try { ids = send('querySelectorAll', { id: null, selector: String(tag) }); } catch (e) { ids = []; }
    if (ids.length > 0) return nodeList(ids.map(_makeEl));
    var hook = { insertBefore: inserting, appendChild: inserting };
    return nodeList([{ tagName: String(tag), getAttribute: function () { return null; }, setAttribute: noop, parentNode: hook }]);
  };
  var rootElement = function () {
    var root = read(null, 'getRootId', {});
    return typeof root === 'string' ? _makeEl(root) : null;
  };
  var applyRule = function (rule) {
    try {
      var match = /^\s*([^{]+)\{([^}]*)\}/.exec(String(rule));
      if (!match) return;
      var ids = send('querySelectorAll', { id: null, selector: match[1].trim() });
      var declarations = match[2].split(';').filter(function (d) { return d.indexOf(':') >= 0; });
      ids.forEach(function (id) {
        declarations.forEach(function (d) {
          var colon = d.indexOf(':');
          send('setStyle', { id: id, name: d.slice(0, colon).trim(), value: d.slice(colon + 1).trim() });
        });
      });
    } catch (e) { /* a rule that cannot apply changes nothing */ }
  };
  var makeSheet = function () {
    var sheet = { cssRules: [] };
    sheet.rules = sheet.cssRules;
    sheet.insertRule = function (rule, index) {
      var at = index === undefined ? sheet.cssRules.length : Math.max(0, Math.min(Number(index), sheet.cssRules.length));
      sheet.cssRules.splice(at, 0, { cssText: String(rule) });
      applyRule(rule);
      return at;
    };
    sheet.deleteRule = function (index) { sheet.cssRules.splice(index, 1); };
    return sheet;
  };
  var write = function (html) {
    var text = String(html);
    if (text.indexOf('<style') >= 0 || text.indexOf('{') >= 0) send('injectCSS', { html: text });
  };
  var fontsReady = Promise.resolve();
  document = {
    getElementById: function (id) {
      var found = read(null, 'getElementById', { id: String(id) });
      return typeof found === 'string' ? _makeEl(found) : null;
    },
    querySelector: function (selector) {
      var found = read(null, 'querySelector', { id: null, selector: String(selector) });
      return typeof found === 'string' ? _makeEl(found) : null;
    },
    querySelectorAll: function (selector) {
      return nodeList(read([], 'querySelectorAll', { id: null, selector: String(selector) }).map(_makeEl));
    },
    getElementsByTagName: byTag,
    getElementsByTagNameNS: function (ns, tag) { return byTag(tag); },
    getElementsByClassName: function (names) {
      var selector = '.' + String(names).trim().split(/\s+/).join('.');
      return nodeList(read([], 'querySelectorAll', { id: null, selector: selector }).map(_makeEl));
    },
    // Every document listener waits for the load.
    addEventListener: function (type, listener) {
      var made = nextKey('doc_', listener);
      send('addWindowLoadListener', { key: made.key });
    },
    removeEventListener: noop,
    dispatchEvent: yes,
    insertBefore: inserting,
    appendChild: inserting,
    createElement: function (tag) { return _makeVirtEl(tag); },
    createElementNS: function (ns, tag) { return _makeVirtEl(tag); },
    createTextNode: function (text) {
      var node = _makeVirtEl('#text', 3);
      node.textContent = String(text);
      node.data = String(text);
      return node;
    },
    createDocumentFragment: function () {
      var fragment = _makeVirtEl('#fragment', 11);
      fragment.childNodes = [];
      fragment.appendChild = function (child) { fragment.childNodes.push(child); return child; };
      return fragment;
    },
    createComment: function () { return _makeVirtEl('#comment', 8); },
    get documentElement() { return rootElement(); },
    get head() { return rootElement(); },
    get body() { return rootElement(); },
    readyState: 'complete',
    fonts: {
      ready: fontsReady, status: 'loaded',
      check: yes,
      load: function () { return fontsReady; },
      size: 0,
      has: function () { return false; },
      forEach: noop, addEventListener: noop, removeEventListener: noop
    },
    createAttribute: function (name) { return { name: String(name), value: '', specified: true }; },
    adoptNode: function (node) { return node; },
    importNode: function (node) { return node; },
    get styleSheets() { return nodeList([makeSheet()]); },
    timeline: {
      get currentTime() { return performance && performance.now ? performance.now() : Date.now(); },
      duration: Infinity
    },
    implementation: {
      createHTMLDocument: function () { return document; },
      hasFeature: yes
    },
    write: write,
    writeln: write,
    open: noop,
    close: noop,
    createRange: inertRange,
    elementFromPoint: function () { return rootElement(); },
    elementsFromPoint: function () { var root = rootElement(); return root ? [root] : []; },
    caretRangeFromPoint: function () { return inertRange(); }
  };

  // --- Inert services -------------------------------------------------------------------------
  var window = {
    document: document,
    addEventListener: function (type, listener) {
      if (type !== 'load' && type !== 'DOMContentLoaded') return;
      var made = nextKey('win_', listener);
      send('addWindowLoadListener', { key: made.key });
    },
    removeEventListener: noop,
    dispatchEvent: yes,
    innerWidth: 800, innerHeight: 600, devicePixelRatio: 1,
    scrollX: 0, scrollY: 0, pageXOffset: 0, pageYOffset: 0, screenX: 0, screenY: 0,
    location: { href: '', protocol: 'https:', host: 'localhost', hostname: 'localhost', pathname: '', search: '', hash: '' },
    history: { pushState: noop, replaceState: noop, back: noop },
    navigator: { userAgent: 'Mnemark-SVG/1.0', language: 'en', languages: ['en'] },
    screen: { width: 1280, height: 800, availWidth: 1280, availHeight: 800, colorDepth: 24, pixelDepth: 24,
      orientation: { type: 'landscape-primary', angle: 0 } },
    visualViewport: { width: 800, height: 600, offsetLeft: 0, offsetTop: 0, pageLeft: 0, pageTop: 0, scale: 1,
      addEventListener: noop, removeEventListener: noop },
    onerror: null, onunhandledrejection: null, onload: null, onDOMContentLoaded: null,
    open: function () { return null; },
    close: noop, print: noop, stop: noop, focus: noop, blur: noop, scroll: noop, scrollTo: noop, scrollBy: noop,
    getSelection: function () { return null; }
  };
  document.defaultView = window;


  // --- Globals --------------------------------------------------------------------------------
  var globals = {
    _fireListener: _fireListener, document: document, window: window, performance: performance,
    console: console, setTimeout: setTimeout, clearTimeout: clearTimeout, setInterval: setInterval,
    clearInterval: clearInterval, requestAnimationFrame: requestAnimationFrame,
    cancelAnimationFrame: cancelAnimationFrame, getComputedStyle: getComputedStyle,
    cancelIdleCallback: clearTimeout,
    Element: function () {}, HTMLElement: function () {}, SVGElement: function () {},
    SVGSVGElement: function () {}, SVGAnimationElement: function () {},
  };
  Object.keys(globals).forEach(function (name) { define(g, name, globals[name]); });
  var servicesOfWindow = ['matchMedia', 'requestIdleCallback', 'localStorage', 'sessionStorage'];
  lazyMembers(g, servicesOfWindow.concat(['Event', 'MouseEvent', 'CustomEvent', 'Node', 'DOMMatrix', 'DOMPoint',
    'SVGTransform', 'SVGLength', 'SVGAngle', 'SVGNumber', 'SVGStringList', 'MutationObserver', 'ResizeObserver',
    'IntersectionObserver', 'CSS']), false);
  fallback(g, 'queueMicrotask', function (callback) {
    if (typeof Promise !== 'function') { setTimeout(callback, 0); return; }
    Promise.resolve().then(function () {
      try { callback(); } catch (e) { setTimeout(function () { throw e; }, 0); }
    });
  });
  // The engine lacks these today; where it has one, its own stays.
  var fallbacks = ['structuredClone', 'crypto', 'atob', 'btoa', 'TextEncoder', 'TextDecoder', 'URL', 'Blob',
    'AbortController', 'AbortSignal', 'WeakRef', 'FinalizationRegistry'].filter(function (name) { return g[name] === undefined; });
  lazyMembers(g, fallbacks, false);
  if (fallbacks.indexOf('URL') < 0) {
    fallback(g.URL, 'createObjectURL', function () { return 'blob:mnemark-svg/placeholder'; });
    fallback(g.URL, 'revokeObjectURL', noop);
  }
  if (typeof Promise === 'function') {
    define(g, 'fetch', function () { return Promise.reject(new Error('fetch not available in SVG bridge')); });
  }
  // The window answers with the same functions as the globals; those of the parts wait as on the global.
  var lazyOfWindow = servicesOfWindow.concat(fallbacks.filter(function (name) {
    return name === 'crypto' || name === 'atob' || name === 'btoa';
  }));
  lazyMembers(window, lazyOfWindow, true);
  ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame',
    'performance', 'getComputedStyle', 'queueMicrotask', 'crypto', 'atob', 'btoa', 'fetch', 'requestIdleCallback',
    'cancelIdleCallback', 'console', 'localStorage', 'sessionStorage'].forEach(function (name) {
    if (lazyOfWindow.indexOf(name) < 0 && g[name] !== undefined) window[name] = g[name];
  });
}

