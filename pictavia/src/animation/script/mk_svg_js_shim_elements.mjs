// The element objects of a picture's scripts: the members of the document's elements, which ask
// the picture by the element's id, and of the elements a script makes, which keep their record.
// Made on the first element a script reaches; `install(core)` takes the shim's shared helpers and
// gives back the two prototypes.
export function install(core) {
  'use strict';
  var hasOwn = core.hasOwn;
  var noop = core.noop;
  var yes = core.yes;
  var hidden = core.hidden;
  var send = core.send;
  var read = core.read;
  var texts = core.texts;
  var nodeList = core.nodeList;
  var nextKey = core.nextKey;
  var extras = core.extras;
  var inserting = core.inserting;
  var _handleInsert = core.handleInsert;
  var _makeEl = core.makeEl;
  var _makeVirtEl = core.makeVirtEl;
  var zeroRect = core.zeroRect;
  var document = core.document;
  var getComputedStyle = core.getComputedStyle;
  var ELEMENT_ID = core.ELEMENT_ID;
  var RECORD = core.RECORD;
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var LENGTH_NAMES = ['x', 'y', 'cx', 'cy', 'r', 'rx', 'ry', 'width', 'height', 'x1', 'y1', 'x2', 'y2', 'dx', 'dy', 'fx', 'fy'];


  // The members both kinds share, made once over the reader and writer of the element's kind.
  var READ_ATTRIBUTE = Symbol('read attribute');
  var WRITE_ATTRIBUTE = Symbol('write attribute');
  var commonProto = (function (proto) {
    var getAttr = function (el, name) { return el[READ_ATTRIBUTE](name); };
    var setAttr = function (el, name, value) { el[WRITE_ATTRIBUTE](name, value); };
    var accessor = function (name, get, set) {
      Object.defineProperty(proto, name, { get: get, set: set, configurable: true });
    };
    var animatedString = function (el, primary, secondary) {
      var value = function () {
        var v = getAttr(el, primary);
        if ((v === null || v === undefined) && secondary) v = getAttr(el, secondary);
        return v === null || v === undefined ? '' : String(v);
      };
      return {
        get baseVal() { return value(); },
        set baseVal(v) { setAttr(el, primary, String(v)); },
        get animVal() { return value(); },
        toString: value
      };
    };
    accessor('href', function () { return animatedString(this, 'href', 'xlink:href'); });
    accessor('className',
      function () { return animatedString(this, 'class'); },
      function (v) { setAttr(this, 'class', String(v)); });
    accessor('textContent',
      function () { var v = getAttr(this, '__text'); return v === null || v === undefined ? '' : String(v); },
      function (v) { setAttr(this, '__text', String(v)); });
    accessor('dataset', function () {
      var el = this;
      return new Proxy({}, {
        get: function (t, k) { if (typeof k !== 'string') return undefined; var v = getAttr(el, 'data-' + k); return v === null ? undefined : v; },
        set: function (t, k, v) { setAttr(el, 'data-' + String(k), String(v)); return true; }
      });
    });
    accessor('classList', function () {
      var el = this;
      var classes = function () { return String(getAttr(el, 'class') || '').split(/\s+/).filter(function (c) { return c !== ''; }); };
      var storeClasses = function (list) { setAttr(el, 'class', list.join(' ')); };
      var list = {
        add: function () { var c = classes(); texts(arguments).forEach(function (n) { if (c.indexOf(n) < 0) c.push(n); }); storeClasses(c); },
        remove: function () { var gone = texts(arguments); storeClasses(classes().filter(function (n) { return gone.indexOf(n) < 0; })); },
        toggle: function (name, force) {
          var n = String(name);
          var present = classes().indexOf(n) >= 0;
          var add = force === undefined ? !present : !!force;
          if (add && !present) list.add(n);
          if (!add && present) list.remove(n);
          return add;
        },
        contains: function (name) { return classes().indexOf(String(name)) >= 0; },
        replace: function (old, fresh) {
          var c = classes();
          var i = c.indexOf(String(old));
          if (i < 0) return false;
          c[i] = String(fresh);
          storeClasses(c);
          return true;
        },
        get length() { return classes().length; },
        item: function (i) { return classes()[i] || null; },
        toString: function () { return classes().join(' '); }
      };
      return list;
    });
    proto.getAttributeNode = function (name) {
      var v = this.getAttribute(name);
      return v === null ? null : { name: String(name), value: v, specified: true };
    };
    proto.setAttributeNode = function (node) { this.setAttribute(node.name, node.value); return null; };
    proto.removeAttributeNode = function (node) { this.removeAttribute(node.name); return node; };
    proto.hasAttributeNS = function (ns, name) { return this.hasAttribute(name); };
    proto.getAttributeNS = function (ns, name) { return this.getAttribute(name); };
    proto.removeAttributeNS = function (ns, name) { this.removeAttribute(name); };
    LENGTH_NAMES.forEach(function (name) {
      accessor(name, function () {
        var el = this;
        var length = {
          get value() { var n = parseFloat(getAttr(el, name)); return isNaN(n) ? 0 : n; },
          set value(v) { setAttr(el, name, String(v)); },
          unitType: 1,
          newValueSpecifiedUnits: function (unit, v) { setAttr(el, name, String(v)); },
          convertToSpecifiedUnits: noop
        };
        length.valueInSpecifiedUnits = length.value;
        return { baseVal: length, animVal: length };
      });
    });
    accessor('viewBox', function () {
      var parts = String(getAttr(this, 'viewBox') || '').trim().split(/[\s,]+/).map(Number);
      var box = { x: parts[0] || 0, y: parts[1] || 0, width: parts[2] || 0, height: parts[3] || 0 };
      return { baseVal: box, animVal: box };
    });
    accessor('title',
      function () { return getAttr(this, 'title') || ''; },
      function (v) { setAttr(this, 'title', String(v)); });
    accessor('hidden',
      function () { return getAttr(this, 'visibility') === 'hidden' || getAttr(this, 'display') === 'none'; },
      function (v) { setAttr(this, 'visibility', v ? 'hidden' : 'visible'); });
    accessor('transform', function () {
      var el = this;
      var list = extras().makeTransformList(function () { return getAttr(el, 'transform') || ''; },
        function (text) { setAttr(el, 'transform', text); });
      return { baseVal: list, animVal: list };
    });
    proto.createSVGMatrix = function () { return new (extras().SVGMatrix)(); };
    proto.createSVGPoint = function () { return new (extras().DOMPoint)(0, 0); };
    proto.createSVGTransform = function () { return extras().makeTransform(); };
    proto.createSVGTransformFromMatrix = function (m) { var t = extras().makeTransform(); t.setMatrix(m); return t; };
    proto.computedStyleMap = function () {
      var el = this;
      return { get: function (name) { var v = getAttr(el, String(name)); return { value: v === null || v === undefined ? '' : v }; } };
    };
    proto.namespaceURI = SVG_NS;
    proto.tabIndex = -1;
    proto.scrollTop = 0;
    proto.scrollLeft = 0;
    proto.isSameNode = function (other) { return other === this; };
    ['normalize', 'focus', 'blur', 'scrollIntoView', 'setPointerCapture', 'releasePointerCapture']
      .forEach(function (name) { proto[name] = noop; });
    proto.hasPointerCapture = function () { return false; };
    proto.getAnimations = function () { return []; };
    proto.removeEventListener = noop;
    proto.dispatchEvent = yes;
    accessor('ownerDocument', function () { return document; });
    proto.getRootNode = function () { return document; };
    accessor('outerHTML', function () {
      var el = this;
      var tag = el.tagName || 'g';
      var attributes = el.getAttributeNames().map(function (name) {
        return name + '="' + String(el.getAttribute(name)).replace(/"/g, '&quot;') + '"';
      });
      return '<' + tag + (attributes.length ? ' ' + attributes.join(' ') : '') + '/>';
    });
    return proto;
  })({});
  // A kind's prototype: its own members over the shared ones, with its reader and writer.
  var elementKind = function (proto, read, write) {
    Object.setPrototypeOf(proto, commonProto);
    hidden(proto, READ_ATTRIBUTE, function (name) { return read(this, name); });
    hidden(proto, WRITE_ATTRIBUTE, function (name, value) { write(this, name, value); });
    return proto;
  };

  // --- Elements of the document: every member asks the picture, by the element's id.
  var idOf = function (el) { return el[ELEMENT_ID]; };
  var realGet = function (el, name) { return read(null, 'getAttribute', { id: idOf(el), name: String(name) }); };
  var realSet = function (el, name, value) { send('setAttribute', { id: idOf(el), name: String(name), value: String(value) }); };
  var childIdsOf = function (el) { return read([], 'getChildrenIds', { id: idOf(el) }); };
  var parentIdOf = function (el) { return read(null, 'getParentId', { id: idOf(el) }); };
  var siblingOf = function (el, offset) {
    var parent = parentIdOf(el);
    if (typeof parent !== 'string') return null;
    var ids = read([], 'getChildrenIds', { id: parent });
    var at = ids.indexOf(idOf(el));
    return at < 0 || !ids[at + offset] ? null : _makeEl(ids[at + offset]);
  };
  var rectOf = function (el) { return read(zeroRect(), 'getBoundingClientRect', { id: idOf(el) }); };
  var elementOrNull = function (found) { return typeof found === 'string' ? _makeEl(found) : null; };
  var realProto = {
    get id() { return idOf(this); },
    set id(value) { realSet(this, 'id', value); },
    get tagName() { return read('', 'getTagName', { id: idOf(this) }) || ''; },
    get nodeName() { return this.tagName.toUpperCase(); },
    nodeType: 1,
    isConnected: true,
    getAttribute: function (name) { return realGet(this, name); },
    setAttribute: function (name, value) { realSet(this, name, value); },
    setAttributeNS: function (ns, name, value) {
      realSet(this, name, value);
      if (ns && String(ns).indexOf('xlink') >= 0) realSet(this, 'xlink:' + name, value);
    },
    removeAttribute: function (name) { realSet(this, name, ''); },
    hasAttribute: function (name) { return realGet(this, name) !== null; },
    getAttributeNames: function () { return read([], 'getAttributeNames', { id: idOf(this) }); },
    addEventListener: function (type, listener) {
      var made = nextKey('el_', listener);
      send('addEventListener', { id: idOf(this), type: String(type), key: made.key });
    },
    querySelector: function (selector) {
      return elementOrNull(read(null, 'querySelector', { id: idOf(this), selector: String(selector) }));
    },
    querySelectorAll: function (selector) {
      return nodeList(read([], 'querySelectorAll', { id: idOf(this), selector: String(selector) }).map(_makeEl));
    },
    getElementById: function (other) { return document.getElementById(other); },
    get parentNode() { return elementOrNull(parentIdOf(this)); },
    get parentElement() { return this.parentNode; },
    get children() { return nodeList(childIdsOf(this).map(_makeEl)); },
    get childNodes() { return nodeList(childIdsOf(this).map(_makeEl)); },
    get firstElementChild() { var ids = childIdsOf(this); return ids.length ? _makeEl(ids[0]) : null; },
    get lastElementChild() { var ids = childIdsOf(this); return ids.length ? _makeEl(ids[ids.length - 1]) : null; },
    get childElementCount() { return childIdsOf(this).length; },
    get nextElementSibling() { return siblingOf(this, 1); },
    get previousElementSibling() { return siblingOf(this, -1); },
    get ownerSVGElement() { return elementOrNull(read(null, 'getRootId', {})); },
    appendChild: inserting,
    insertBefore: inserting,
    prepend: function (child) { return inserting(child); },
    append: function (child) { return inserting(child); },
    insertAdjacentElement: function (where, child) { return inserting(child); },
    before: function (child) { if (parentIdOf(this) !== null) _handleInsert(child); },
    after: function (child) { if (parentIdOf(this) !== null) _handleInsert(child); },
    removeChild: function (child) {
      send('removeChild', { parentId: idOf(this), childId: String(child && child.id) });
      return child;
    },
    replaceChild: function (fresh, old) {
      send('replaceChild', { parentId: idOf(this), oldId: String(old && old.id) });
      return old;
    },
    remove: noop,
    replaceWith: function (other) {
      var parent = this.parentNode;
      if (parent) parent.insertBefore(other, this);
      this.remove();
    },
    cloneNode: function () { return _makeVirtEl(this.tagName || 'g'); },
    get innerHTML() { return ''; },
    set innerHTML(html) {
      var text = String(html);
      if (text.indexOf('<style') >= 0 || text.indexOf('{') >= 0) send('injectCSS', { html: text });
    },
    insertAdjacentHTML: function (where, html) { send('injectCSS', { html: String(html) }); },
    getBoundingClientRect: function () { return rectOf(this); },
    get offsetWidth() { return rectOf(this).width; },
    get clientWidth() { return rectOf(this).width; },
    get scrollWidth() { return rectOf(this).width; },
    get offsetHeight() { return rectOf(this).height; },
    get clientHeight() { return rectOf(this).height; },
    get scrollHeight() { return rectOf(this).height; },
    get offsetTop() { return rectOf(this).top; },
    get offsetLeft() { return rectOf(this).left; },
    getBBox: function () { return read({ x: 0, y: 0, width: 0, height: 0 }, 'getBBox', { id: idOf(this) }); },
    getTotalLength: function () { return read(0, 'getTotalLength', { id: idOf(this) }); },
    getPointAtLength: function (distance) {
      var p = read({ x: 0, y: 0 }, 'getPointAtLength', { id: idOf(this), distance: Number(distance) || 0 });
      return new (extras().DOMPoint)(p.x, p.y);
    },
    matches: function (selector) { return read(false, 'matches', { id: idOf(this), selector: String(selector) }); },
    closest: function (selector) {
      return elementOrNull(read(null, 'closest', { id: idOf(this), selector: String(selector) }));
    },
    contains: function (other) {
      if (!other) return false;
      return read(false, 'contains', { parentId: idOf(this), childId: String(other.id) });
    },
    getComputedStyle: function () { return getComputedStyle(this); },
    animate: function (keyframes, options) {
      var id = idOf(this);
      return extras().animate(function (name, value) {
        var styled = name === 'transform' || name === 'opacity' || name === 'visibility' || name.indexOf('-') >= 0;
        send(styled ? 'setStyle' : 'setAttribute', { id: id, name: name, value: value });
      }, keyframes, options);
    },
    getCTM: function () {
      var x = extras();
      try { return x.listProduct(x.parseTransformList(realGet(this, 'transform') || ''), x.SVGMatrix); } catch (e) { return new x.SVGMatrix(); }
    },
    getScreenCTM: function () { return this.getCTM(); },
    isEqualNode: function (other) { return other === this; }
  };
  elementKind(realProto, realGet, realSet);
  Object.defineProperty(realProto, 'style', {
    get: function () {
      var id = idOf(this);
      return new Proxy({}, {
        get: function (t, name) {
          if (typeof name !== 'string') return undefined;
          if (name === 'cssText') return '';
          if (name === 'setProperty') return function (p, v) { send('setStyle', { id: id, name: String(p), value: String(v) }); };
          if (name === 'getPropertyValue') return function (p) { return read('', 'getStyle', { id: id, name: String(p) }); };
          if (name === 'removeProperty') return function (p) { send('setStyle', { id: id, name: String(p), value: '' }); return ''; };
          return read('', 'getStyle', { id: id, name: name });
        },
        set: function (t, name, value) {
          if (name === 'cssText') {
            String(value).split(';').forEach(function (part) {
              var colon = part.indexOf(':');
              if (colon > 0) send('setStyle', { id: id, name: part.slice(0, colon).trim(), value: part.slice(colon + 1).trim() });
            });
            return true;
          }
          send('setStyle', { id: id, name: String(name), value: String(value) });
          return true;
        }
      });
    },
    configurable: true
  });

  // --- Elements a script makes: their attributes and styles stay in the script.
  var virtGet = function (el, name) {
    var attrs = el[RECORD].attrs;
    return hasOwn(attrs, name) ? attrs[name] : null;
  };
  var virtSet = function (el, name, value) { el[RECORD].attrs[String(name)] = String(value); };
  var virtProto = {
    isConnected: false,
    getAttribute: function (name) { return virtGet(this, name); },
    setAttribute: function (name, value) { virtSet(this, name, value); },
    setAttributeNS: function (ns, name, value) {
      virtSet(this, name, value);
      if (ns && String(ns).indexOf('xlink') >= 0) virtSet(this, 'xlink:' + name, value);
    },
    removeAttribute: function (name) { delete this[RECORD].attrs[name]; },
    hasAttribute: function (name) { return hasOwn(this[RECORD].attrs, name); },
    getAttributeNames: function () { return Object.keys(this[RECORD].attrs); },
    addEventListener: noop,
    querySelector: function () { return null; },
    querySelectorAll: function () { return nodeList([]); },
    getElementById: function () { return null; },
    parentNode: null,
    parentElement: null,
    firstElementChild: null,
    lastElementChild: null,
    childElementCount: 0,
    nextElementSibling: null,
    previousElementSibling: null,
    ownerSVGElement: null,
    appendChild: inserting,
    insertBefore: inserting,
    prepend: noop,
    append: noop,
    insertAdjacentElement: function (where, child) { return child; },
    before: noop,
    after: noop,
    removeChild: function (child) { return child; },
    replaceChild: function (fresh) { return fresh; },
    remove: noop,
    replaceWith: noop,
    cloneNode: function () { return _makeVirtEl(this[RECORD].tag || 'g'); },
    innerHTML: '',
    insertAdjacentHTML: noop,
    getBoundingClientRect: zeroRect,
    offsetWidth: 0, clientWidth: 0, scrollWidth: 0, offsetHeight: 0, clientHeight: 0,
    scrollHeight: 0, offsetTop: 0, offsetLeft: 0,
    getBBox: function () { return { x: 0, y: 0, width: 0, height: 0 }; },
    getTotalLength: function () {
      var table = extras().pathTable(this[RECORD], virtGet(this, 'd'));
      return table ? table.total : 0;
    },
    getPointAtLength: function (distance) {
      var x = extras();
      return x.tablePoint(x.pathTable(this[RECORD], virtGet(this, 'd')), Number(distance));
    },
    matches: function () { return false; },
    closest: function () { return null; },
    contains: function () { return false; },
    getComputedStyle: function () { return getComputedStyle(this); },
    animate: function (keyframes, options) { return extras().animate(noop, keyframes, options); },
    getCTM: function () { return new (extras().SVGMatrix)(); },
    getScreenCTM: function () { return new (extras().SVGMatrix)(); },
    isEqualNode: function () { return false; }
  };
  elementKind(virtProto, virtGet, virtSet);
  var commonClassList = Object.getOwnPropertyDescriptor(commonProto, 'classList').get;
  Object.defineProperty(virtProto, 'classList', {
    get: function () { var list = commonClassList.call(this); delete list.replace; return list; },
    configurable: true
  });
  Object.defineProperty(virtProto, 'style', {
    get: function () {
      return new Proxy(this[RECORD].styles, {
        get: function (t, name) {
          if (typeof name !== 'string') return undefined;
          if (name === 'cssText') return Object.keys(t).map(function (k) { return k + ':' + t[k]; }).join(';');
          if (name === 'setProperty') return function (p, v) { t[String(p)] = String(v); };
          if (name === 'getPropertyValue') return function (p) { return hasOwn(t, p) ? t[p] : ''; };
          if (name === 'removeProperty') return function (p) { var v = hasOwn(t, p) ? t[p] : ''; delete t[p]; return v; };
          return hasOwn(t, name) ? t[name] : '';
        },
        set: function (t, name, value) {
          if (name === 'cssText') {
            Object.keys(t).forEach(function (k) { delete t[k]; });
            String(value).split(';').forEach(function (part) {
              var colon = part.indexOf(':');
              if (colon > 0) t[part.slice(0, colon).trim()] = part.slice(colon + 1).trim();
            });
            return true;
          }
          t[String(name)] = String(value);
          return true;
        }
      });
    },
    configurable: true
  });

  return { realProto: realProto, virtProto: virtProto };
}
