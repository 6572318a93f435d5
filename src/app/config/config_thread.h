// Builds the application's configuration (app_config.h) on a thread of its
// own with an 8 MiB stack and waits for it. A thread that cannot be created
// or joined is fatal with its fixed text; a failure inside the creation
// prints that the configuration panicked and exits with status 101. Main
// thread, at start-up.
#pragma once

#include "app/config/app_config.h"

namespace korvane::app {

AppConfig create_config_on_big_stack();

}  // namespace korvane::app
