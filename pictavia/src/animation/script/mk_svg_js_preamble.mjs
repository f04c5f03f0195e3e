// The runtime's own JavaScript, run before anything of the picture: `install` puts in place
// `sendMessage` closed over the host, a promise whose jobs the runtime drains itself, and caps on
// the built-ins that loop or allocate over a length the script picks; it gives back the runtime's
// private handles ({ drain }).
//
// The engine runs native promise reactions as posted events, outside any deadline, so promises
// are replaced by this one: its jobs wait in a closure until the runtime drains them inside a
// guarded entry. The engine interrupts only between instructions, so a single built-in call over
// a huge length would run (or allocate) unchecked; those built-ins refuse lengths past the limit.
export function install(host, g, LIMIT) {
  var define = function (target, name, value) {
    Object.defineProperty(target, name, { value: value, writable: true, configurable: true });
  };
  var tooLong = function () { throw new RangeError('Length too large for a picture script'); };
  var toLength = function (value) {
    var n = Math.trunc(Number(value));
    return n > 0 ? n : 0;
  };

  // --- Host channels: the host object stays in this closure.
  define(g, 'sendMessage', function sendMessage(name, json) {
    return host.call(String(name), json === undefined ? 'null' : String(json));
  });

  // --- Promise jobs.
  var jobs = [];
  var head = 0;
  var told = false;
  var enqueue = function (job) {
    jobs.push(job);
    if (!told) {
      told = true;
      host.jobsQueued();
    }
  };
  var drain = function () {
    told = false;
    while (head < jobs.length) {
      var job = jobs[head];
      jobs[head] = undefined;
      head += 1;
      try { job(); } catch (e) { /* a job's error has no one to go to */ }
    }
    jobs = [];
    head = 0;
  };

  var states = new WeakMap();
  var isCallable = function (f) { return typeof f === 'function'; };
  var schedule = function (s, reaction) {
    enqueue(function () {
      var handler = s.state === 1 ? reaction.onFulfilled : reaction.onRejected;
      if (!isCallable(handler)) {
        (s.state === 1 ? reaction.resolve : reaction.reject)(s.value);
        return;
      }
      var result;
      try { result = handler(s.value); } catch (e) { reaction.reject(e); return; }
      reaction.resolve(result);
    });
  };
  var settle = function (p, state, value) {
    var s = states.get(p);
    if (s.state !== 0) return;
    s.state = state;
    s.value = value;
    var reactions = s.reactions;
    s.reactions = null;
    for (var i = 0; i < reactions.length; i += 1) schedule(s, reactions[i]);
  };
  var resolvePromise;
  var resolvingFunctions = function (p) {
    var done = false;
    return {
      resolve: function (v) { if (done) return; done = true; resolvePromise(p, v); },
      reject: function (e) { if (done) return; done = true; settle(p, 2, e); }
    };
  };
  resolvePromise = function (p, v) {
    if (v === p) { settle(p, 2, new TypeError('A promise cannot resolve to itself')); return; }
    if (v !== null && (typeof v === 'object' || typeof v === 'function')) {
      var then;
      try { then = v.then; } catch (e) { settle(p, 2, e); return; }
      if (isCallable(then)) {
        enqueue(function () {
          var f = resolvingFunctions(p);
          try { then.call(v, f.resolve, f.reject); } catch (e) { f.reject(e); }
        });
        return;
      }
    }
    settle(p, 1, v);
  };
  var Promise = function Promise(executor) {
    if (new.target === undefined) throw new TypeError("Promise must be called with 'new'");
    if (!isCallable(executor)) throw new TypeError('Promise resolver is not a function');
    states.set(this, { state: 0, value: undefined, reactions: [] });
    var f = resolvingFunctions(this);
    try { executor(f.resolve, f.reject); } catch (e) { f.reject(e); }
  };
  var capability = function () {
    var capResolve, capReject;
    var promise = new Promise(function (a, b) { capResolve = a; capReject = b; });
    return { promise: promise, resolve: capResolve, reject: capReject };
  };
  define(Promise.prototype, 'then', function then(onFulfilled, onRejected) {
    var s = states.get(this);
    if (!s) throw new TypeError('then called on an object that is not a promise');
    var cap = capability();
    var reaction = { onFulfilled: onFulfilled, onRejected: onRejected,
                     resolve: cap.resolve, reject: cap.reject };
    if (s.state === 0) s.reactions.push(reaction); else schedule(s, reaction);
    return cap.promise;
  });
  define(Promise.prototype, 'catch', function (onRejected) { return this.then(undefined, onRejected); });
  define(Promise.prototype, 'finally', function (onFinally) {
    if (!isCallable(onFinally)) return this.then(onFinally, onFinally);
    return this.then(
      function (v) { return Promise.resolve(onFinally()).then(function () { return v; }); },
      function (e) { return Promise.resolve(onFinally()).then(function () { throw e; }); });
  });
  Object.defineProperty(Promise.prototype, Symbol.toStringTag, { value: 'Promise', configurable: true });
  define(Promise, 'resolve', function resolve(v) {
    if (v !== null && typeof v === 'object' && states.has(v)) return v;
    return new Promise(function (r) { r(v); });
  });
  define(Promise, 'reject', function reject(e) { return new Promise(function (_, r) { r(e); }); });
  var each = function (iterable, visit) {
    var index = 0;
    for (var item of iterable) { visit(item, index); index += 1; }
    return index;
  };
  define(Promise, 'all', function all(iterable) {
    return new Promise(function (resolve, reject) {
      var values = [];
      var left = 1;
      each(iterable, function (item, i) {
        left += 1;
        Promise.resolve(item).then(function (v) {
          values[i] = v;
          left -= 1;
          if (left === 0) resolve(values);
        }, reject);
      });
      left -= 1;
      if (left === 0) resolve(values);
    });
  });
  define(Promise, 'allSettled', function allSettled(iterable) {
    return new Promise(function (resolve) {
      var results = [];
      var left = 1;
      each(iterable, function (item, i) {
        left += 1;
        var done = function (record) {
          results[i] = record;
          left -= 1;
          if (left === 0) resolve(results);
        };
        Promise.resolve(item).then(function (v) { done({ status: 'fulfilled', value: v }); },
                                   function (e) { done({ status: 'rejected', reason: e }); });
      });
      left -= 1;
      if (left === 0) resolve(results);
    });
  });
  define(Promise, 'race', function race(iterable) {
    return new Promise(function (resolve, reject) {
      each(iterable, function (item) { Promise.resolve(item).then(resolve, reject); });
    });
  });
  define(g, 'Promise', Promise);

  // --- Length caps.
  var NativeArray = g.Array;
  var nativeFrom = NativeArray.from;
  var CappedArray = function Array(length) {
    if (arguments.length === 1 && typeof length === 'number' && length > LIMIT) tooLong();
    return Reflect.construct(NativeArray, arguments, new.target || NativeArray);
  };
  CappedArray.prototype = NativeArray.prototype;
  define(NativeArray.prototype, 'constructor', CappedArray);
  define(CappedArray, 'isArray', NativeArray.isArray);
  define(CappedArray, 'of', NativeArray.of);
  define(CappedArray, 'from', function from(items) {
    if (items !== null && items !== undefined && toLength(items.length) > LIMIT) tooLong();
    return nativeFrom.apply(this === CappedArray ? NativeArray : this, arguments);
  });
  define(g, 'Array', CappedArray);

  var relativeIndex = function (value, fallback, length) {
    if (value === undefined) return fallback;
    var n = Math.trunc(Number(value)) || 0;
    return n < 0 ? Math.max(length + n, 0) : Math.min(n, length);
  };
  var nativeFill = NativeArray.prototype.fill;
  define(NativeArray.prototype, 'fill', function fill(value, start, end) {
    var length = toLength(this.length);
    var from = relativeIndex(start, 0, length);
    var to = relativeIndex(end, length, length);
    if (to - from > LIMIT) tooLong();
    return nativeFill.apply(this, arguments);
  });
  ['copyWithin', 'join'].forEach(function (name) {
    var native = NativeArray.prototype[name];
    define(NativeArray.prototype, name, function () {
      if (toLength(this.length) > LIMIT) tooLong();
      return native.apply(this, arguments);
    });
  });

  var nativeRepeat = String.prototype.repeat;
  define(String.prototype, 'repeat', function repeat(count) {
    if (String(this).length * toLength(count) > LIMIT) tooLong();
    return nativeRepeat.apply(this, arguments);
  });
  ['padStart', 'padEnd'].forEach(function (name) {
    var native = String.prototype[name];
    define(String.prototype, name, function (maxLength) {
      if (toLength(maxLength) > LIMIT) tooLong();
      return native.apply(this, arguments);
    });
  });

  var capConstructor = function (name) {
    var Native = g[name];
    if (!isCallable(Native)) return;
    var Capped = function (first) {
      if (new.target === undefined) throw new TypeError(name + " must be called with 'new'");
      if (typeof first === 'number') {
        if (first > LIMIT) tooLong();
      } else if (first !== null && typeof first === 'object' && !(first instanceof g.ArrayBuffer)
                 && toLength(first.length) > LIMIT) {
        tooLong();
      }
      return Reflect.construct(Native, arguments, new.target === Capped ? Native : new.target);
    };
    Object.defineProperty(Capped, 'name', { value: name, configurable: true });
    Object.setPrototypeOf(Capped, Object.getPrototypeOf(Native));
    Capped.prototype = Native.prototype;
    if ('BYTES_PER_ELEMENT' in Native) {
      Object.defineProperty(Capped, 'BYTES_PER_ELEMENT', { value: Native.BYTES_PER_ELEMENT });
    }
    if (isCallable(Native.isView)) define(Capped, 'isView', Native.isView);
    define(Native.prototype, 'constructor', Capped);
    define(g, name, Capped);
  };
  ['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array',
   'Uint32Array', 'Float32Array', 'Float64Array', 'ArrayBuffer', 'SharedArrayBuffer']
    .forEach(capConstructor);

  return { drain: drain };
}
