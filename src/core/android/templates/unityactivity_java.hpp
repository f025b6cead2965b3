// The launcher activity VeltoSDKMainActivity that the Android setup generates into the engine library: it
// extends the game's own activity class and forwards the activity life cycle to the SDK.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/android/packer/manifest/manifest.hpp"

namespace velto::android::templates {

// The Java source of VeltoSDKMainActivity for `cfg`. The Unity player activity source in
// `unityLibraryPath` decides how the player view is invalidated (newer exports keep the view in a frame
// layout). Fails with "read UnityPlayerActivity.java: %w", "parse template: %w" or "execute template: %w".
base::Result<std::string> CreateActivity(const ActivityConfig& cfg, const std::string& unityLibraryPath);

}  // namespace velto::android::templates
