// Where the parts of an exported Android project are: the project root, the engine library module and the files the
// setup writes inside it. Detected once per setup and passed down, so no step depends on another having run.
#pragma once

#include <string>

namespace velto::android::packer {

// The folder name of the engine library module of an exported project.
using EngineLibraryType = std::string;

// The engine library folder of Unity exports.
inline const EngineLibraryType UnityLibrary = "unityLibrary";
// The engine library folder of Tuanjie exports.
inline const EngineLibraryType TuanjieLibrary = "tuanjieLibrary";

// The layout of one exported project. Paths are the project root joined with the part's relative path; an empty root
// is the working directory, so the paths read as the user's own relative paths.
struct ExportLayout {
  // The layout of an export whose engine library is `engineLibrary` below `projectRoot`.
  explicit ExportLayout(EngineLibraryType engineLibrary = UnityLibrary, std::string projectRoot = "");

  // `relative` inside the project.
  std::string path(const std::string& relative) const;

  std::string ProjectRoot;                // the project folder; empty for the working directory
  EngineLibraryType EngineLibrary;        // "unityLibrary" or "tuanjieLibrary"
  std::string EngineLibraryDir;           // <root>/<engine library>
  std::string ManifestPath;               // <engine library dir>/src/main/AndroidManifest.xml
  std::string ApplicationJavaPath;        // <engine library dir>/src/main/java/com/ostrel/sdk/VeltoSDKApplication.java
  std::string LauncherActivityPath;       // <engine library dir>/src/main/java/com/ostrel/sdk/VeltoSDKMainActivity.java
  std::string NetworkSecurityConfigPath;  // <engine library dir>/src/main/res/xml/veltosdk_network_security_config.xml
};

// "unityLibrary" when a file or folder of that name is in `projectRoot`, else "tuanjieLibrary" when that one is, else
// "unityLibrary" after printing a warning line. Never fails.
EngineLibraryType detectEngineLibraryType(const std::string& projectRoot = "");

// The layout of the export in `projectRoot` (the working directory when empty), with its engine library detected.
ExportLayout DetectExportLayout(const std::string& projectRoot = "");

}  // namespace velto::android::packer
