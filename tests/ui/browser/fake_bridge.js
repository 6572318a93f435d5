// A scripted stand-in for the desktop shell's bridge, installed before any page script runs.
// It records every call, answers commands from a table the test controls, can hold answers
// and listener registrations until the test releases them, and lets the test emit events.
// Everything asynchronous here runs as microtasks, so a paused page clock does not stall it.
(config) => {
  const responses = { ...(config.responses || {}) };
  const calls = [];
  const held = [];
  const heldListens = [];
  const listeners = new Map();
  const holdListen = new Set(config.holdListen || []);
  let removed = 0;

  const settle = (r, resolve, reject) => (r.ok === false ? reject(r.error) : resolve(r.value));

  function next(cmd) {
    const r = responses[cmd];
    if (Array.isArray(r)) return r.length > 1 ? r.shift() : r[0];
    return r;
  }

  function addListener(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = { handler };
    listeners.get(event).add(entry);
    return () => {
      removed += 1;
      listeners.get(event).delete(entry);
    };
  }

  window.__fake = {
    calls,
    respond(cmd, response) {
      responses[cmd] = response;
    },
    count(cmd) {
      return calls.filter((c) => c.cmd === cmd).length;
    },
    argsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    emit(event, payload) {
      for (const entry of [...(listeners.get(event) || [])]) entry.handler(payload);
    },
    heldCount(cmd) {
      return held.filter((h) => h.cmd === cmd).length;
    },
    release(cmd, response) {
      const i = held.findIndex((h) => h.cmd === cmd);
      if (i < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(i, 1);
      settle(response, h.resolve, h.reject);
    },
    releaseListens() {
      for (const l of heldListens.splice(0)) l.register();
    },
    heldListenCount(event) {
      return heldListens.filter((l) => l.event === event).length;
    },
    listenerCount(event) {
      return (listeners.get(event) || new Set()).size;
    },
    removedCount() {
      return removed;
    },
  };

  window.__KORVANE__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? null : args });
      const r = next(cmd);
      return new Promise((resolve, reject) => {
        if (r === undefined) reject(`unknown command: ${cmd}`);
        else if (r.hold) held.push({ cmd, resolve, reject });
        else Promise.resolve().then(() => settle(r, resolve, reject));
      });
    },
    listen(event, handler) {
      return new Promise((resolve) => {
        const register = () => resolve(addListener(event, handler));
        if (holdListen.has(event)) heldListens.push({ event, register });
        else Promise.resolve().then(register);
      });
    },
  };
};
