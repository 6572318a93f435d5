// The page side of the IPC bridge: the user script that defines
// `window.__KORVANE__` (invoke, listen, dispatch) before any page script
// runs, and the opener's click rule. `invoke` posts the message's JSON
// text and rejects at once what the native end would refuse. Injected at
// document start into the main frame of the main window only; it does
// nothing outside korvane://.
#pragma once

namespace korvane::platform {

extern const char kBridgeScript[];

}  // namespace korvane::platform
