// Pendyx: wires the host together. Every decision lives in the modules below.
#include <exception>
#include <string>
#include <vector>

#include "app.h"
#include "context.h"
#include "data_folder.h"
#include "gtk/gtk_backend.h"
#include "native_shell.h"
#include "startup.h"
#include "storage_wipe.h"

namespace {

// The same source builds the program run from the build folder and the one
// `make install` puts in place.
#ifdef PENDYX_INSTALLED
constexpr pendyx::Installation kInstallation = pendyx::Installation::installed;
#else
constexpr pendyx::Installation kInstallation = pendyx::Installation::built;
#endif

// The parts that plug into the application, in the order they register: the
// native commands with the tray and the window's close, then the clean-up of
// the engine's storage at start and at quit.
pendyx::AppBuilder host_builder() {
  pendyx::AppBuilder builder;
  builder.add(pendyx::native_shell_extension());
  builder.add(pendyx::storage_wipe_extension());
  return builder;
}

int run_app(pendyx::WebEnvironment environment, pendyx::CommandLine command_line) {
  pendyx::AppBuilder builder = host_builder();
  pendyx::AppContext context = pendyx::build_context_on_thread([] { return pendyx::build_context(); });
  pendyx::gtk::BackendOptions backend{pendyx::instance_id(context.identifier, environment.data), context.identifier,
                                      context.package.product_name, context.icons};
  auto platform = pendyx::gtk::make_platform(backend);
  if (!platform.ok()) pendyx::fatal("error while building the application: " + platform.error());
  std::unique_ptr<pendyx::App> app = builder.build(std::move(context), std::move(environment), command_line);
  return platform.value()->run(app->loop_hooks());
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate([] {
    std::string what = "unknown error";
    if (std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what = ex.what();
      } catch (...) {
      }
    }
    pendyx::fatal("Pendyx stopped: " + what);
  });

  std::vector<std::string> args(argv, argv + argc);
  const pendyx::ConfigSource& config = pendyx::generated::kConfig;
  pendyx::DataFolderNames names{config.authors, config.product_name, config.maker_domain, config.identifier};
  pendyx::ProcessEnvironment env;
  pendyx::WebEnvironment environment;
  try {
    environment = pendyx::configure_webview_environment(pendyx::current_executable(), args, env, names, kInstallation);
  } catch (const std::exception& e) {
    pendyx::fatal(e.what());
  }
  return run_app(std::move(environment), pendyx::parse_command_line(args));
}
