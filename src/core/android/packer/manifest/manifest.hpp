// Reading and rewriting the game's Android manifest: the engine library module that holds it, the
// superclass of the generated launcher activity, and the edits one distro's setup makes (SDK main
// activity, marker intent filters, network security configuration, EULA and splash activities, app
// link and game scheme). Every edit restores what an earlier setup added first, so repeated setups
// leave one copy of each addition.
//
// The file is kept as read apart from layout: elements, attributes and their order, namespace
// prefixes, comments and the XML declaration stay; every write re-indents the whole document with two
// spaces per level, writes empty elements as <tag/>, escapes & < > ' " as &amp; &lt; &gt; &apos;
// &quot; and ends the file with a line break. Writes are atomic: a failed write leaves the old file.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/error.hpp"
#include "core/android/packer/export_layout.hpp"

namespace velto::android::templates {

// The settings of the generated launcher activity VeltoSDKMainActivity.
struct ActivityConfig {
  // Simple name of the superclass, e.g. "UnityPlayerActivity".
  std::string SimpleClassName;
  // Fully qualified name of the superclass, e.g. "com.unity3d.player.UnityPlayerActivity".
  std::string SuperClassImport;
  // Whether the back key is passed on to the superclass.
  bool SupportBackPress = true;

  bool operator==(const ActivityConfig&) const = default;
};

// The launcher activity that extends Unity's own player activity and passes the back key on.
inline const ActivityConfig DefaultUnityActivityConfig{"UnityPlayerActivity", "com.unity3d.player.UnityPlayerActivity",
                                                       true};

}  // namespace velto::android::templates

namespace velto::android::packer::manifest {

// What the setup needs from the engine manifest: the parsed document, its first `application`
// element, the Unity player activity under it and that activity's android:screenOrientation.
struct ManifestComponents {
  std::unique_ptr<pugi::xml_document> doc;
  pugi::xml_node application;
  pugi::xml_node unityPlayerActivity;
  std::string screenOrientation;
};

// Reads the engine library's manifest. Fails with "failed to read AndroidManifest.xml: %w" (file missing or not
// well-formed XML) or with the message of the missing part (application, Unity player activity, screen
// orientation).
base::Result<ManifestComponents> GetManifestComponentsByLibrary(const ExportLayout& layout);

// The launcher activity settings chosen by GetGameActivityTemplate.
struct GameActivityTemplate {
  // The settings to generate the launcher activity with.
  templates::ActivityConfig Config;
  // Set when the engine manifest could not be read; Config is then DefaultUnityActivityConfig with
  // the domains' back-press setting, and generation may go on with it.
  std::optional<base::Error> ReadError;
};

// The superclass of the generated launcher activity: the game's own activity class (on the first setup
// read from the Unity player activity and recorded in the application's meta-data
// "ostrel.game.custom.Activity", which is written back to the manifest; on later setups read from that
// meta-data). `domains` are the distro's domain keys ("huya" turns the back-press pass-through off).
// Fails only when the meta-data could not be written.
base::Result<GameActivityTemplate> GetGameActivityTemplate(const ExportLayout& layout,
                                                           const std::vector<std::string>& domains);

// The open engine manifest of one distro's setup, handed to the domains' own project steps.
class AndroidManifest {
 public:
  // android:screenOrientation of the Unity player activity.
  std::string ScreenOrientation;
  // The signing key fields of the pack request (kept for the domain steps).
  std::string Keystore;
  std::string KeystoreAlias;
  std::string KeystorePassword;

  // Puts the splash activity `activityName` in front of the game: the launcher intent filter leaves the
  // Unity player activity (or, with an EULA activity, the EULA starts the splash activity instead) and a
  // splash activity with the splash marker intent filter is appended unless one of that name exists.
  base::Status InsertSplashActivity(const std::string& activityName);

  // Makes the splash activity `activityName` the launcher: the main activity's launcher intent filter and
  // the deep-link intent filters this setup added to it move to the splash activity (created when missing).
  // Fails when the main activity is the EULA activity, or when the manifest cannot be written.
  base::Status InsertLauncherSplashActivity(const std::string& activityName);

  // The file every edit is written to.
  const std::string& filepath() const { return filepath_; }
  // The distro's bundle id.
  const std::string& packageName() const { return packageName_; }
  // The parsed document in its current state.
  const pugi::xml_document& doc() const { return *doc_; }

 private:
  friend base::Result<AndroidManifest> NewAndroidManifest(const ExportLayout&, const std::string&,
                                                          const std::map<std::string, std::string>&,
                                                          const std::vector<std::string>&, const std::string&,
                                                          const std::string&, const std::string&, const std::string&);

  AndroidManifest(std::string filepath, std::unique_ptr<pugi::xml_document> doc);

  // The setup of one distro: restore, then this distro's edits.
  base::Status setup(const std::string& gameId, const std::map<std::string, std::string>& parameters,
                     const std::vector<std::string>& domains);
  // Undoes what an earlier setup added, on whichever activity it went to: the EULA activity (its launcher filter
  // goes back to the activity it came from), the game's link filters, the splash activity; the Unity player
  // activity gets the launcher filter only when no activity has one.
  base::Status restore(pugi::xml_node application, pugi::xml_node unityPlayerActivity, const std::string& gameId,
                       const std::string& universalLink);
  // Adds the SDK marker intent filter to the Unity player activity when it has none.
  base::Status insertVeltoAttribute(pugi::xml_node unityPlayerActivity);
  // Points the application at the SDK's network security configuration.
  base::Status insertNetworkSecurityConfig(pugi::xml_node application);
  // Puts the EULA activity in front of the main activity.
  base::Status insertEulaActivity(pugi::xml_node application);
  // Adds a verified app-link intent filter for `link` to the main activity.
  base::Status insertAppLink(pugi::xml_node application, const std::string& link);
  // Adds the game's own URL scheme to the main activity.
  base::Status insertGameScheme(pugi::xml_node application, const std::string& gameId);
  // Appends a splash activity named `name` to `application` and returns it.
  pugi::xml_node createSplashActivity(pugi::xml_node application, const std::string& name);
  // Re-indents and writes the document; "failed to write AndroidManifest.xml: %v".
  base::Status write() const;

  std::string filepath_;
  std::unique_ptr<pugi::xml_document> doc_;
  std::string packageName_;
  // The app-link and game-scheme intent filters this setup added, in order of insertion.
  std::vector<pugi::xml_node> deepLinkIntentFilters_;
};

// Opens the engine library's manifest and sets it up for one distro: restores what an earlier setup added, then
// adds the SDK main activity name and marker, the network security configuration, the EULA activity (parameter
// "game_eula_content"), the app link (parameter "game_universal_link") and the game scheme "ostrel<gameId>". Read
// failures are returned unchanged; every failed write is an error.
base::Result<AndroidManifest> NewAndroidManifest(const ExportLayout& layout, const std::string& gameId,
                                                 const std::map<std::string, std::string>& parameters,
                                                 const std::vector<std::string>& domains, const std::string& bundleId,
                                                 const std::string& Keystore, const std::string& KeystoreAlias,
                                                 const std::string& KeystorePassword);

// Appends to `activityNode` an intent-filter with one action and one category whose android:name are the
// two values, and returns the new filter.
pugi::xml_node AddIntentFilter(pugi::xml_node activityNode, const std::string& actionValue,
                               const std::string& categoryValue);

}  // namespace velto::android::packer::manifest
