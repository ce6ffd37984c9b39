/*
 * Supplies the script injected into the shell's own page, which defines a frozen
 * window.__QUILLARK__ object with two functions. invoke serializes a call as {cmd, args}, or as
 * {cmd, bytes: true} when args is an ArrayBuffer or typed view. It posts that text to the bridge
 * handler and unwraps the native {ok, value} or {ok, error} reply into a resolved value or a
 * plain-text rejection. keysHandled queues a resolver and asks the second handler for a marker
 * key. A capture-phase keydown listener recognizes that marker, swallows it, and settles every
 * queued resolver at once, including ones queued after the marker was requested.
 */
#include "shell/bridge_script.hpp"

namespace quillark {

// Returns a view of a static constant, so the text lives for the whole program and repeated calls
// cost nothing. Inside the script, an undefined args becomes {}, so the native reader sees an
// object. A value JSON.stringify cannot serialize rejects before anything is posted.
std::string_view bridge_script() {
    // Frozen and non-writable, so the page's own code cannot swap the function out; the message
    // handler is captured once, before any page script could shadow window.webkit.
    static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillark;
  const post = handler.postMessage.bind(handler);
  const textOf = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  function invoke(cmd, args) {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = JSON.stringify(bytes ? { cmd: String(cmd), bytes: true }
                                     : { cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(textOf(e));
    }
    return post(message).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (e) => { throw textOf(e); });
  }
  // The window hands the page keys and clicks through separate queues (see
  // platform/shell/gtk_key_marker.cpp): keysHandled() resolves once a marker key, sent behind every
  // key the window has received, arrives. The marker is F24 without a key of its own, which no
  // keyboard sends; the page never sees it.
  const markers = window.webkit.messageHandlers.quillarkKeys;
  const askForMarker = markers.postMessage.bind(markers);
  const isMarker = (e) => e.keyCode === 135 && e.code === 'Unidentified' && e.key === 'Unidentified';
  let waiting = [];
  const swallow = (e) => {
    if (!isMarker(e)) return false;
    e.preventDefault();
    e.stopImmediatePropagation();
    return true;
  };
  window.addEventListener('keydown', (e) => {
    if (!swallow(e)) return;
    const settled = waiting;
    waiting = [];
    settled.forEach((resolve) => resolve());
  }, true);
  window.addEventListener('keypress', swallow, true);
  window.addEventListener('keyup', swallow, true);
  function keysHandled() {
    return new Promise((resolve) => {
      waiting.push(resolve);
      askForMarker('');
    });
  }
  Object.defineProperty(window, '__QUILLARK__', {
    value: Object.freeze({ invoke, keysHandled }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
    return kScript;
}

}  // namespace quillark
