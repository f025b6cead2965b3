// Xcode projects and property lists as independent readers see them: the project through Debian's openstep_plist
// (tests/support/xcode_project_view.py), plists through plistutil (libplist's converter) and Python's plistlib.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velto::testing {

// The view that xcode_project_view.py prints of <xcodeproj>/project.pbxproj, its "errors" checked against
// `before` (another .xcodeproj, or empty). A failing reader fails the test and gives null.
nlohmann::json xcodeProjectView(const std::string& xcodeproj, const std::string& before = "");

// A property list converted to binary by plistutil (which refuses what is not a well-formed plist) and read back by
// plistlib, as JSON (dates and data as text). A failure fails the test and gives null.
nlohmann::json plistView(const std::string& path);

// Every file below `dir` by its relative path, with its bytes (links as "-> target").
std::map<std::string, std::string> treeContents(const std::string& dir);

}  // namespace velto::testing
