#include "shell/bridge_script.hpp"

namespace quillark {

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
  Object.defineProperty(window, '__QUILLARK__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
    return kScript;
}

}  // namespace quillark
