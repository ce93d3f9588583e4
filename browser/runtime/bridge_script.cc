/*
 * Builds the JavaScript that joins a page to native code, and the random name the two sides share.
 * From the page, the script sends calls, answers, cursor changes and focus changes as JSON text
 * through the binding it captured; towards the page, one receiver function picks its action by
 * `kind`. A page call's callback waits in a map under its id and is removed before it runs, so it
 * runs at most once. The name has to be made first, because it is written into the script, and the
 * runtime must add its binding under that same name.
 */
#include "browser/runtime/bridge_script.h"

#include <random>

#include "base/strings/string_util.h"

namespace cef_runtime {
namespace {

// Messages to native code are JSON objects with a "t" field: "call" (name, params, id),
// "answer" (id, result: the JSON text of a registered function's object), "cursor" (value),
// "focus" (editable).
constexpr char kScript[] = R"JS((function () {
  'use strict';
  var name = '@BINDING@';
  var send = globalThis[name];
  if (typeof send !== 'function') return;
  try { delete globalThis[name]; } catch (e) {}
  var post = function (message) { send(JSON.stringify(message)); };
  var nextId = 0;
  var callbacks = new Map();
  var functions = new Map();
  var fail = function (text) { throw new Error(text); };
  var native = {
    call: function (functionName, params, callback) {
      if (arguments.length < 2) fail('Invalid arguments.');
      if (typeof functionName !== 'string') fail('Invalid arguments.');
      if (typeof params === 'function' && arguments.length === 2) {
        callback = params;
        params = '{}';
      } else if (arguments.length !== 3 || typeof params !== 'string' ||
                 typeof callback !== 'function') {
        fail('Invalid arguments.');
      }
      var id = nextId;
      if (callbacks.has(id)) fail('Failed to call function ' + functionName + '.');
      nextId = (nextId + 1) | 0;
      callbacks.set(id, callback);
      post({t: 'call', name: functionName, params: params, id: id});
    },
    register: function (functionName, fn) {
      if (arguments.length < 2 || typeof functionName !== 'string' || typeof fn !== 'function') {
        fail('Invalid arguments.');
      }
      if (functions.has(functionName)) fail('Failed to register function.');
      functions.set(functionName, fn);
    }
  };
  var instance = {};
  instance.call = function (functionName, value, callback) {
    if (typeof value === 'function') return native.call(functionName, value);
    var jsonString = JSON.stringify(value);
    return native.call(functionName, jsonString, callback);
  };
  instance.register = function (functionName, callback) {
    return native.register(functionName, callback);
  };
  Object.defineProperty(globalThis, 'CefWebInstance',
                        {value: instance, writable: true, configurable: true, enumerable: true});
  // The view's own focus: headless pages always think they have it, so losing it is shown by
  // blurring the focused element, and regaining it focuses that element again.
  var blurred = null;
  // The runtime ends a press whose capture was lost with a release of its button, and arms this
  // first: the clicks following that release's mouseup are not the player's. The next press
  // disarms it, also should that mouseup have gone to another document.
  var swallowArmed = false;
  var swallowing = false;
  addEventListener('mousedown', function () { swallowArmed = swallowing = false; }, true);
  addEventListener('mouseup', function () {
    swallowing = swallowArmed;
    swallowArmed = false;
  }, true);
  ['click', 'auxclick', 'dblclick'].forEach(function (type) {
    addEventListener(type, function (e) {
      if (!swallowing) return;
      e.stopImmediatePropagation();
      e.preventDefault();
    }, true);
  });
  var receive = function (kind, id, a, b) {
    if (kind === 'capturelost') {
      swallowArmed = true;
    } else if (kind === 'blur') {
      var active = document.activeElement;
      if (active && active !== document.body && active !== document.documentElement) {
        blurred = active;
        active.blur();
      }
    } else if (kind === 'focus') {
      var again = blurred;
      blurred = null;
      if (again && again.isConnected &&
          (!document.activeElement || document.activeElement === document.body)) {
        again.focus({preventScroll: true});
      }
    } else if (kind === 'answer') {
      var callback = callbacks.get(id);
      if (!callback) return;
      callbacks.delete(id);
      var value;
      try { value = JSON.parse(b); } catch (e) { value = undefined; }
      callback(!!a, value);
    } else if (kind === 'call') {
      var fn = functions.get(a);
      if (!fn) return;
      var result = fn(JSON.parse(b));
      if (result !== null && typeof result === 'object') {
        post({t: 'answer', id: id, result: JSON.stringify(result)});
      }
    }
  };
  Object.defineProperty(globalThis, name + '_r',
                        {value: receive, writable: false, configurable: false, enumerable: false});
  var lastCursor = '';
  var cursorOf = function (target) {
    if (!(target instanceof Element)) return 'default';
    var css = getComputedStyle(target).cursor;
    if (css !== 'auto') return css;
    if (target.closest('a[href]')) return 'pointer';
    if (target.isContentEditable || target.tagName === 'TEXTAREA' ||
        (target.tagName === 'INPUT' && /^(text|search|email|url|tel|password|number|)$/.test(target.type))) {
      return 'text';
    }
    return 'default';
  };
  addEventListener('mousemove', function (e) {
    var css = cursorOf(e.target);
    if (css !== lastCursor) {
      lastCursor = css;
      post({t: 'cursor', value: css});
    }
  }, true);
  var lastEditable = false;
  var reportFocus = function () {
    var el = document.activeElement;
    var editable = !!el && (el.isContentEditable || el.tagName === 'TEXTAREA' ||
                            (el.tagName === 'INPUT' && !/^(button|submit|reset|checkbox|radio|image|file|range|color|hidden)$/.test(el.type)));
    if (editable !== lastEditable) {
      lastEditable = editable;
      post({t: 'focus', editable: editable});
    }
  };
  addEventListener('focusin', reportFocus, true);
  addEventListener('focusout', function () { setTimeout(reportFocus, 0); }, true);
})();
)JS";

}  // namespace

// The script's maps and counters live in a closure, so each document starts with none of the
// functions or waiting callbacks of the one before. It returns without defining anything when the
// binding is not a function at that moment. Removing the binding sits in a try block because
// strict mode throws when a property cannot be deleted. After a focusout the focus report waits
// for a zero timeout, so that it reads the active element once focus has moved.
std::string BridgeScript(const std::string& binding_name) {
  // Parameters are encoded twice: call('f', {a: 1}, cb) posts params as the string {"a":1} inside
  // the JSON message, and native code rejects a message whose params is not a string. Ids wrap as
  // signed 32-bit numbers, 2147483647 being followed by -2147483648, which keeps them within the
  // int that OnBindingCalled requires.
  std::string script = kScript;
  // The placeholder stands inside a single-quoted JavaScript string, so the name must hold no
  // quote, backslash or line break. The script adds "_r" to it for the receiver, and
  // BrowserImpl::CallPage builds the same name; change the suffix in both places or calls into the
  // page quietly do nothing.
  ReplaceAll("@BINDING@", binding_name, script);
  return script;
}

// The result is 28 characters long: a fixed prefix and 24 hexadecimal digits, which hold 24 × 4 =
// 96 random bits. Letters, digits and underscores alone fit both the quoted strings and the
// property names it is used in.
std::string MakeBindingName() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string name = "__qm";
  // The device yields the full range of unsigned int, a multiple of 16, so the remainder favours
  // no digit; a draw of 43 gives 43 % 16 = 11, 'b'.
  for (int i = 0; i < 24; ++i) name.push_back(kHex[device() % 16]);
  return name;
}

}  // namespace cef_runtime
