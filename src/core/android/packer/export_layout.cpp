/*
 * Works out where an exported Android project keeps its engine library and the files the packer
 * edits inside it. The manifest, application, launcher and network-security paths all hang off the
 * engine library directory, which sits under the project root.
 */
#include "core/android/packer/export_layout.hpp"

#include "base/file.hpp"

namespace velto::android::packer {

// The later paths read ProjectRoot, EngineLibrary and EngineLibraryDir. Members are set in their
// declaration order, so those three must be declared first.
ExportLayout::ExportLayout(EngineLibraryType engineLibrary, std::string projectRoot)
    : ProjectRoot(std::move(projectRoot)),
      EngineLibrary(std::move(engineLibrary)),
      EngineLibraryDir(base::joinPath(ProjectRoot, EngineLibrary)),
      ManifestPath(base::joinPath(EngineLibraryDir, "src/main/AndroidManifest.xml")),
      ApplicationJavaPath(base::joinPath(EngineLibraryDir, "src/main/java/com/ostrel/sdk/VeltoSDKApplication.java")),
      LauncherActivityPath(base::joinPath(EngineLibraryDir, "src/main/java/com/ostrel/sdk/VeltoSDKMainActivity.java")),
      NetworkSecurityConfigPath(
          base::joinPath(EngineLibraryDir, "src/main/res/xml/veltosdk_network_security_config.xml")) {}

std::string ExportLayout::path(const std::string& relative) const { return base::joinPath(ProjectRoot, relative); }

// If both directories exist, Unity's is chosen. If neither does, it only warns and falls back to
// UnityLibrary, so detection never fails.
EngineLibraryType detectEngineLibraryType(const std::string& projectRoot) {
  if (base::pathExists(base::joinPath(projectRoot, UnityLibrary))) return UnityLibrary;
  if (base::pathExists(base::joinPath(projectRoot, TuanjieLibrary))) return TuanjieLibrary;
  base::printf("Warning: Could not find either unityLibrary or tuanjieLibrary, using default unityLibrary\n");
  return UnityLibrary;
}

ExportLayout DetectExportLayout(const std::string& projectRoot) {
  return ExportLayout(detectEngineLibraryType(projectRoot), projectRoot);
}

}  // namespace velto::android::packer
