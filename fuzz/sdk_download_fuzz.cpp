// Fuzz target of what the download pipeline reads from outside: an SDK archive (zip or tar.gz, chosen by the first
// byte) is extracted into a fresh folder, and nothing may land beside that folder and no link may be created; the
// rest of the input is also read as a state file, which must encode and decode to the same record.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/sdk_download_fuzz.cpp
//     src/core/sdk_download/{extract,file_util,state}.cpp src/core/utils/file_util.cpp src/base/{file,json,error,
//     text,http}.cpp -lfmt -larchive -lcurl -o sdk_download_fuzz
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/sdk_download/extract.hpp"
#include "core/sdk_download/state.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  if (auto state = velto::sdk_download::DecodeState(data)) {
    auto again = velto::sdk_download::DecodeState(velto::sdk_download::EncodeState(*state));
    if (!again || velto::sdk_download::EncodeState(*again) != velto::sdk_download::EncodeState(*state)) std::abort();
  }

  char pattern[] = "/tmp/sdk-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) return 0;
  const fs::path root = pattern;
  const fs::path archive = root / (bytes[0] & 1 ? "sdk.tar.gz" : "sdk.zip");
  std::ofstream(archive, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // warnings about skipped entries
  (void)quiet;
  (void)velto::sdk_download::extract(archive, root / "out", velto::sdk_download::ExtractOptions{});

  for (const auto& e : fs::directory_iterator(root))
    if (e.path() != archive && e.path() != root / "out") std::abort();  // an entry landed beside the destination
  if (fs::exists(root / "out"))
    for (const auto& e : fs::recursive_directory_iterator(root / "out"))
      if (e.is_symlink() || !(e.is_regular_file() || e.is_directory())) std::abort();
  fs::remove_all(root);
  return 0;
}
