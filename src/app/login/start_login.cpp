#include "app/login/start_login.h"

namespace korvane::app {

Status start_login(const std::shared_ptr<AppContext>&) {
  return AppError::http("the sign-in window is not available in this build");
}

}  // namespace korvane::app
