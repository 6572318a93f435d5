#include "desktop/run.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/commands/dispatch.h"
#include "app/config/app_config.h"
#include "app/config/config_thread.h"
#include "app/fatal.h"
#include "app/log/log_setup.h"
#include "app/shell_events.h"
#include "app/update/install.h"
#include "app/update/updater.h"
#include "app/update_commands.h"
#include "db/paths.h"
#include "desktop/own_folders.h"
#include "garmin/log.h"
#include "garmin/url.h"
#include "platform/curl_http_client.h"
#include "platform/libsecret_backend.h"
#include "platform/shell/gtk_shell.h"

namespace korvane::desktop {

using app::AppConfig;
using app::AppContext;
using app::create_config_on_big_stack;
using app::fatal;
using app::kVersion;
using app::make_invoke_handler;
using app::make_pools;
using app::make_updater_handler;
using app::ShellEventSink;
using app::UpdaterConfig;
namespace log = app::log;

namespace {

// The HTTP client of an https base URL (a constant, so any failure is fatal).
std::shared_ptr<garmin::HttpClient> client_for(const std::string& base_url,
                                               const garmin::GarminSettings& settings) {
  auto parsed = garmin::parse_url(base_url);
  if (!parsed || parsed->scheme != "https") fatal("constant URL parses");
  try {
    garmin::HttpClientOptions options = garmin::http_client_options(settings);
    return std::make_shared<platform::CurlHttpClient>(options);
  } catch (const std::exception&) {
    fatal("HTTP client builds");
  }
}

// The folder of the running program's own file (the module sits beside it).
std::filesystem::path running_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : exe.parent_path();
}

// Settles what an interrupted update left in `dir`.
void settle_interrupted_update(const std::filesystem::path& dir) {
  auto log = garmin::module_logger("korvane_lib::update");
  if (auto settled = update::finish_interrupted_install(dir); !settled) {
    log->error("an interrupted update could not be settled: {}", settled.error().message);
  } else if (*settled == update::Recovery::Completed) {
    log->info("finished an interrupted update");
  } else if (*settled == update::Recovery::Undone) {
    log->info("removed an unfinished update");
  }
}

// The updater of this build (or the injected server's); none when the build
// names no update server.
std::shared_ptr<update::Updater> make_updater(const RunSettings& settings,
                                              const UpdaterConfig& built,
                                              const std::filesystem::path& dir) {
  const UpdaterConfig& config = settings.updater ? *settings.updater : built;
  if (config.endpoint.empty()) return nullptr;
  update::UpdaterSettings us;
  us.endpoint = config.endpoint;
  us.pubkey = config.pubkey;
  us.current_version = std::string(kVersion);
  us.exe_dir = dir;
  garmin::HttpClientOptions options;
  options.ca_bundle_path = settings.update_ca_bundle;
  auto http = std::make_shared<platform::CurlHttpClient>(options);
  return std::make_shared<update::Updater>(std::move(http), std::move(us));
}

}  // namespace

std::filesystem::path webview_folder(const std::filesystem::path& db_path) {
  return db_path.parent_path() / "webview";
}

void run(RunSettings settings) {
  const garmin::GarminSettings& garmin = settings.garmin;

  // The HTTP clients of the token service and of the Garmin API.
  auto di_http = client_for(garmin.di_base_url, garmin);
  auto api_http = client_for(garmin.api_base_url, garmin);

  // The database path; without a home folder there is none.
  auto db_path = db::default_db_path();
  if (!db_path) {
    fatal(fmt::format("the platform has a local data directory: {}", db_path.error().debug()));
  }

  // The application-wide singletons, each in its initial state.
  auto events = std::make_shared<ShellEventSink>();
  auto ctx = std::make_shared<AppContext>();
  ctx->db = std::make_shared<db::Db>(*db_path);
  ctx->tokens =
      std::make_shared<garmin::KeychainTokenStore>(std::make_shared<platform::LibsecretBackend>());
  ctx->auth = std::make_shared<garmin::DiAuthClient>(garmin.di_base_url, std::move(di_http));
  ctx->api = std::make_shared<garmin::GarminApi>(garmin, std::move(api_http));
  ctx->session = std::make_shared<garmin::Session>(garmin.clock);
  ctx->sync = std::make_shared<sync::SyncManager>(sync::SyncServices{
      .db = ctx->db,
      .tokens = ctx->tokens,
      .auth = ctx->auth,
      .api = ctx->api,
      .session = ctx->session,
      .events = events,
      .clock = garmin.clock,
      .sleeper = garmin.sleeper,
  });
  ctx->events = events;
  ctx->garmin = garmin;
  ctx->executable = settings.executable;
  ctx->login_data_dir = webview_folder(*db_path) / "garmin-login";

  // The build-time configuration, made on a thread of its own with an 8 MiB
  // stack.
  AppConfig config = create_config_on_big_stack();

  // The log files, and the application's own folders closed to others
  // before a web view or the database opens in them.
  auto home = db::home_folder();
  if (!home) fatal("the platform has a local data directory");
  if (auto logging = log::setup_logging(*home); !logging) fatal(logging.error());
  close_own_folders(db_path->parent_path(), log::log_folder(*home), webview_folder(*db_path));

  // The window shell, with the updater once an interrupted update is
  // settled.
  platform::ShellOptions options;
  options.main_window = config.main_window;
  options.assets = config.assets;
  options.main_data_dir = webview_folder(*db_path) / "main";
  options.app_version = std::string(kVersion);
  options.argv = settings.argv;
  options.executable = settings.program;
  if (options.executable.empty()) {
    std::error_code ec;
    options.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
  options.automation = settings.automation;
  options.sandbox_tools = settings.sandbox_tools;
  ctx->pools = make_pools();
  const std::filesystem::path update_dir =
      settings.update_dir.empty() ? running_folder() : settings.update_dir;
  settle_interrupted_update(update_dir);
  if (auto updater = make_updater(settings, config.updater, update_dir)) {
    options.updater = make_updater_handler(std::move(updater), ctx->pools);
  }
  auto created = platform::GtkShell::create(std::move(options));
  if (!created) fatal(created.error());
  std::unique_ptr<platform::GtkShell> shell = std::move(created).value();
  ctx->shell = shell.get();
  events->attach(shell.get());

  // The command dispatch: the test program's own, or the application's.
  shell->set_invoke_handler(settings.make_handler ? settings.make_handler(ctx)
                                                  : make_invoke_handler(ctx));

  spdlog::info("Korvane {} starting", kVersion);
  // The event loop. Its setup hook starts the scheduler; its exit event
  // stops the sync manager without waiting for a run.
  platform::GtkShell& shell_ref = *shell;
  auto status = shell->run(
      [&]() -> Result<void, std::string> {
        ctx->sync->start_scheduler();
        if (settings.on_ready) settings.on_ready(shell_ref, ctx);
        return {};
      },
      [&] { ctx->sync->shutdown(); });
  if (!status) fatal(status.error());

  // The process ends with the loop's status, waiting for no thread (a run,
  // a command blocked in a request).
  spdlog::info("Korvane exits");
  spdlog::default_logger()->flush();
  std::fflush(nullptr);
  std::_Exit(*status);
}

}  // namespace korvane::desktop
