// Small helpers the tests share for reading fixtures and looking into printed text.
#pragma once

#include <string>
#include <string_view>

namespace velto::testing {

// True when `part` occurs in `text`.
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The bytes of tests/fixtures/android/manifests/<name>; a missing file fails the test and reads as "".
std::string manifestFixture(const std::string& name);

// The path of tests/fixtures/ios/<relative>, and its bytes (a missing file fails the test and reads as "").
std::string iosFixturePath(const std::string& relative);
std::string iosFixture(const std::string& relative);

}  // namespace velto::testing
