// Fuzz target: the project.pbxproj reader and writer. Whatever the reader takes must be written back byte for byte
// when unchanged, and after edits (an object changed, one removed, one added) the writer's text must read again
// with the edits in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/apple/pbxproj.hpp"

using velto::base::apple::PbxProject;
using velto::base::apple::PbxValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  auto project = PbxProject::parse(text);
  if (!project) return 0;
  if (project->serialize() != text) std::abort();

  const auto ids = project->objectIds();
  PbxValue *root = project->object(project->rootObject());
  root->set("velto_fuzz", PbxValue("changed \"value\"\n"));
  if (ids.size() > 1) project->removeObject(ids.front() == project->rootObject() ? ids.back() : ids.front());
  const std::string added = project->derivedId("fuzz");
  project->addObject(added, PbxValue::dictionary({{"isa", "PBXFileReference"}, {"path", "a b/c.framework"}}), "c");

  auto again = PbxProject::parse(project->serialize());
  if (!again || !again->object(added) || !again->object(again->rootObject()) ||
      again->object(again->rootObject())->stringAt("velto_fuzz") != "changed \"value\"\n")
    std::abort();
  return 0;
}
