/*
 * Holds the page's half of the IPC bridge as one JavaScript text. A call leaves through invoke,
 * which serialises the command and its arguments, posts the text to the native message handler and
 * turns the JSON reply into a value or a throw. Events come the other way: native code evaluates a
 * call to dispatch, which runs the functions that listen registered under that name. The click
 * listener at the end takes the same invoke path to have a link opened outside the view.
 */
#include "platform/shell/bridge_script.h"

namespace korvane::platform {

// The size test encodes only when it must: with a bound of 4194304 bytes, a text of 1000000 units
// needs at most 3000000 bytes and passes unmeasured, while one of 2000000 units might need 6000000
// and is encoded. dispatch walks a copy of the set, so a listener may add or remove listeners
// while it runs, and one that throws does not stop the rest. listen wraps fn anew on each call, so
// a function registered twice runs twice and each returned remover takes out one entry.
const char kBridgeScript[] = R"JS((() => {
  'use strict';
  if (location.protocol !== 'korvane:' || window.__KORVANE__) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.korvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();

  // The message goes as its JSON text, written here, so that a message the
  // native end would refuse is refused before it is posted: arguments JSON
  // cannot write (too deep, cyclic, a BigInt) or a text past the bound
  // (kMaxIpcMessageBytes, UTF-8).
  const maxMessageBytes = 4 * 1024 * 1024;
  const encoder = new TextEncoder();

  function messageText(cmd, args) {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      throw `invalid IPC message: not JSON (${String(error instanceof Error ? error.message : error)})`;
    }
    // A UTF-16 unit takes one to three UTF-8 bytes.
    if (text.length > maxMessageBytes ||
        (text.length * 3 > maxMessageBytes && encoder.encode(text).length > maxMessageBytes)) {
      throw `invalid IPC message: larger than ${maxMessageBytes} bytes`;
    }
    return text;
  }

  async function invoke(cmd, args) {
    const reply = JSON.parse(await post(messageText(cmd, args)));
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  function listen(event, fn) {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry = (payload) => fn(payload);
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  }

  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of Array.from(set)) {
      try {
        fn(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__KORVANE__', {
    value: Object.freeze({ invoke, listen, dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // A link the page did not handle, clicked with the primary button without
  // Meta or Alt, with target _blank or Ctrl or Shift held, goes to the
  // desktop's default application.
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (!e.isTrusted || e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    const link = path.find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!link) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch (error) {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    e.preventDefault();
    invoke('shell:open_url', { url: url.href }).catch((error) => console.error(error));
  });
})();
)JS";

}  // namespace korvane::platform
