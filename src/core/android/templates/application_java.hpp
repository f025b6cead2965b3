// The application class VeltoSDKApplication that the Android setup generates into the engine library: it
// forwards the application's life cycle to the SDK and extends either Android's Application or a channel
// SDK's own application class.
#pragma once

#include <map>
#include <string>

#include "base/error.hpp"

namespace velto::android::templates {

// The superclass of the generated application class.
struct AppConfig {
  // Simple name of the class the application class extends, e.g. "Application".
  std::string SuperClassName;
  // The whole Java import line of that class, e.g. "import android.app.Application;".
  std::string SuperClassImport;

  bool operator==(const AppConfig&) const = default;
};

// The known superclasses by name: "default" (Android's Application) and the channels "maowo", "meituo",
// "mumu" and "quicksdk" (named after their domains' artifacts).
extern const std::map<std::string, AppConfig> PresetConfigs;

// The Java source of VeltoSDKApplication extending cfg's superclass; fails with "parse template: %w" or
// "execute template: %w". The text holds no template markers, so it may be rendered once more.
base::Result<std::string> Generate(const AppConfig& cfg);

}  // namespace velto::android::templates
