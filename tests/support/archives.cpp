/*
 * Builds test archives from lists of ArchiveEntry: zip through libzip, or gzip-compressed pax tar
 * through libarchive. It also records their SHA-256 digests in a SHA256SUMS file. Both writers
 * create the target's parent folders and write the entries in the given order. A library failure
 * is a fatal gtest assertion, which returns from the helper at once. writeSha256Sums reads
 * archives that are already on disk through sha256Of, so it has to run after the writers.
 */
#include "support/archives.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "base/digest.hpp"

namespace velto::testing {

void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  // ZIP_TRUNCATE starts from an empty archive when a file already exists at the path, rather than
  // adding to it.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr) << "zip_open " << path << ": " << error;
  for (const auto& e : entries) {
    zip_int64_t index;
    mode_t type = S_IFREG;
    if (e.kind == ArchiveEntry::Kind::Folder) {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      type = S_IFDIR;
    } else {
      // With freep 0, libzip neither frees nor owns the buffer and reads it only when zip_close
      // writes the archive. That works because `entries` stays alive until this function returns.
      zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // Symbolic links are stored as file data holding the target path, and only the mode's type
      // bits mark them as links. A HardLink entry keeps S_IFREG and becomes a plain file whose
      // content is the target name.
      if (e.kind == ArchiveEntry::Kind::SymbolicLink) type = S_IFLNK;
    }
    ASSERT_GE(index, 0) << zip_strerror(za);
    // The Unix type and permission bits go in the upper 16 bits of the external attributes. For
    // example, a 0755 folder gives (040000 | 0755) << 16.
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type | e.mode) << 16);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

void writeTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  // Restricted pax writes plain ustar headers and adds pax extended headers only for entries that
  // need them.
  archive_write_set_format_pax_restricted(a.get());
  ASSERT_EQ(archive_write_open_filename(a.get(), path.c_str()), ARCHIVE_OK) << archive_error_string(a.get());
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Only regular files get a size; folders, symbolic links and hard links carry no data
        // here.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case ArchiveEntry::Kind::SymbolicLink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        // For a link, `content` is the target path rather than file data.
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case ArchiveEntry::Kind::HardLink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A hard link keeps the regular-file type with no size; its target names the path of
        // another entry.
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(a.get(), entry.get()), ARCHIVE_OK) << archive_error_string(a.get());
    // Empty files skip the data write, because the header already records size 0.
    if (e.kind == ArchiveEntry::Kind::File && !e.content.empty())
      archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // The close finishes the gzip stream, so it is checked: a failure here leaves a truncated
  // archive.
  ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
}

std::string sha256Of(const std::string& path) {
  auto digest = base::sha256File(path);
  EXPECT_TRUE(digest) << digest.error().message();
  // A failed digest marks the test failed but lets it go on with an empty string.
  return digest ? *digest : "";
}

void writeSha256Sums(const std::string& releaseDir, const std::vector<std::string>& archiveNames) {
  std::ofstream out(std::filesystem::path(releaseDir) / "SHA256SUMS");
  // Two spaces separate digest and name, as in sha256sum's text format; names are relative to
  // releaseDir.
  for (const auto& name : archiveNames) out << sha256Of(releaseDir + "/" + name) << "  " << name << "\n";
}

}  // namespace velto::testing
