/*
 * Holds the JavaScript that gives the page its half of the IPC channel. A call to invoke posts a
 * command with its arguments to the native message handler, then parses the JSON text that comes
 * back and either returns its value or throws its error. Events go the other way: native code
 * evaluates a call to dispatch, which passes the payload to the functions registered through
 * listen.
 */
#include "platform/shell/bridge_script.h"

namespace korvane::platform {

// The early return also covers a second run in one window, where defining the locked property
// again would throw. listen wraps fn in a new closure, so a function registered twice runs twice
// and each returned remover deletes just its own entry. dispatch walks a copy of the set, so
// listeners may come and go while it runs.
const char kBridgeScript[] = R"JS((() => {
  'use strict';
  if (location.protocol !== 'korvane:' || window.__KORVANE__) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.korvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();

  async function invoke(cmd, args) {
    const text = await post({ cmd: String(cmd), args: args === undefined ? {} : args });
    const reply = JSON.parse(text);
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
