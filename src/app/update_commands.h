// The shell's updater commands, answered by the application:
// "shell:updater_check" -> null or the offer {version, currentVersion, notes,
// pubDate}, and "shell:updater_install" {version} -> null once the new
// version is installed (the page then asks for the restart). Both run on the
// worker pool; a failure rejects with the updater's one-line text.
//
// The handler is called on the main thread and never blocks.
#pragma once

#include <memory>

#include "app/pools.h"
#include "app/shell.h"
#include "app/update/updater.h"

namespace korvane::app {

InvokeHandler make_updater_handler(std::shared_ptr<update::Updater> updater,
                                   std::shared_ptr<Pools> pools);

}  // namespace korvane::app
