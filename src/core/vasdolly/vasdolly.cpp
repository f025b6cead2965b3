/*
 * This file writes a channel string into a signed APK and reads it back. When the APK has a
 * signing block, the channel becomes one ID-value pair inside a rebuilt block. Otherwise, for a
 * JAR-signed APK, it goes at the end of the zip comment, followed by a two-byte little-endian
 * length and kCommentMagic. writeChannel copies the head and the central directory unchanged and
 * puts the new block in between, then writes an end record whose central-directory offset accounts
 * for the change in size. readChannel looks in the block first and then in the comment; Gen and
 * Get wrap these for the command line.
 */
#include "core/vasdolly/vasdolly.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/file.hpp"

namespace velto::vasdolly {

using base::Result;
using base::Status;
namespace apk = base::apk;

namespace {

// A comment trailer is laid out as the channel text, a two-byte length, then these magic bytes.
constexpr std::size_t kMagicSize = 8;
constexpr std::uint64_t kBlockAlignment = 4096;
constexpr std::uint64_t kPairHeaderSize = 8 + 4;  // u64 length, u32 ID

// Writes the low `bytes` bytes of `value`, least significant first. Any higher bytes are dropped,
// so callers range-check first, as writeChannel does before writing its 2- and 4-byte fields.
void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendPair(std::string& out, std::uint32_t id, std::string_view value) {
  // The length counts the 4-byte ID plus the value, not the length field itself. A 10-byte value
  // is written as length 14, then the ID, then the value: 22 bytes in all.
  putLe(out, 4 + value.size(), 8);
  putLe(out, id, 4);
  out.append(value);
}

// A new signing block: the old pairs but the channel and the padding, then the channel, then the padding again
// (recomputed so that the whole block stays a multiple of 4096 bytes) when the old block had one.
Result<std::string> rebuildBlock(const apk::ByteSource& source, const apk::SigningBlock& block,
                                 const std::string& channel) {
  std::string pairs;
  bool hadPadding = false;
  for (const auto& pair : block.Pairs) {
    // An old channel pair is dropped, so writing a channel again replaces it rather than adding a
    // second one. Values are read from the source only for the pairs that are kept.
    if (pair.Id == kChannelBlockId) continue;
    if (pair.Id == apk::kVerityPaddingBlockId) {
      hadPadding = true;
      continue;
    }
    auto value = apk::readPairValue(source, pair);
    if (!value) return base::fail(value.error());
    appendPair(pairs, pair.Id, *value);
  }
  appendPair(pairs, kChannelBlockId, channel);
  // size fields (8 + 8) and magic (16) around the pairs
  std::uint64_t total = 8 + pairs.size() + 8 + 16;
  if (hadPadding) {
    // For a total of 1032, the padding is 3064, so a pair holding 3052 zero bytes brings the total
    // to 4096. For a total of 4090, the padding of 6 cannot hold a 12-byte pair header, so it
    // grows to 4102 and the total becomes 8192.
    std::uint64_t padding = (kBlockAlignment - total % kBlockAlignment) % kBlockAlignment;
    if (padding < kPairHeaderSize) padding += kBlockAlignment;
    appendPair(pairs, apk::kVerityPaddingBlockId, std::string(padding - kPairHeaderSize, '\0'));
    total += padding;
  }
  std::string out;
  out.reserve(total);
  // Both size fields count the block without the leading size field: a 4096-byte block records
  // 4088.
  putLe(out, total - 8, 8);
  out += pairs;
  putLe(out, total - 8, 8);
  out.append(apk::kSigningBlockMagic);
  return out;
}

// The comment without a channel that an earlier stamp appended.
std::string commentWithoutChannel(const std::string& comment) {
  // A comment that is too short for a length plus the magic, or that does not end with the magic,
  // carries no channel and is returned whole.
  if (comment.size() < kMagicSize + 2 || comment.compare(comment.size() - kMagicSize, kMagicSize, kCommentMagic) != 0)
    return comment;
  std::size_t length = apk::le16(comment, comment.size() - kMagicSize - 2);
  // A length reaching back past the start of the comment means the ending is not a trailer, so the
  // comment is left alone. For example, a 22-byte comment of "abc", a 9-byte channel, length 9 and
  // the magic strips to "abc".
  if (length + kMagicSize + 2 > comment.size()) return comment;
  return comment.substr(0, comment.size() - kMagicSize - 2 - length);
}

// Errors of writing into `outPath`: those a full disk, a quota or a file-size limit give.
bool isWriteSideError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Copies [offset, offset + length) of `in` to the current end of `out`, with the kernel's copy where it can. A failed
// read names `inPath`, a failed write `outPath`.
Status copyRange(int in, const std::string& inPath, std::uint64_t offset, std::uint64_t length, int out,
                 const std::string& outPath) {
  loff_t from = static_cast<loff_t>(offset);
  while (length > 0) {
    ssize_t n = ::copy_file_range(in, &from, out, nullptr, length, 0);
    // These errors mean the kernel copy is unavailable for these files. `from` has already been
    // advanced by any earlier kernel copies, so the plain copy resumes where they stopped.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // Fall back to plain reads and writes.
      std::vector<char> buf(1 << 20);
      while (length > 0) {
        ssize_t r = ::pread(in, buf.data(), std::min<std::uint64_t>(buf.size(), length), from);
        // A read of zero bytes before the range is done means the source ended early; it is
        // reported as EIO on the source path.
        if (r <= 0) return base::fail(base::sysError("read", inPath, r < 0 ? errno : EIO));
        for (ssize_t done = 0; done < r;) {
          ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(r - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return base::fail(base::sysError("write", outPath, errno));
          done += w;
        }
        from += r;
        length -= static_cast<std::uint64_t>(r);
      }
      return {};
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return base::fail(base::sysError(isWriteSideError(errno) ? "write" : "read",
                                       isWriteSideError(errno) ? outPath : inPath, errno));
    // Nothing copied while length remains means the source ended early. That is reported as EIO
    // rather than retried without end.
    if (n == 0) return base::fail(base::sysError("read", inPath, EIO));
    length -= static_cast<std::uint64_t>(n);
  }
  return {};
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::sysError("write", path, errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// True when the archive carries a v1 (JAR) signature block.
bool hasJarSignature(const apk::ZipDirectory& zip) {
  // Only entry names are checked: any META-INF entry ending in .RSA, .DSA or .EC counts, and the
  // check is case-sensitive.
  for (const auto& e : zip.Entries) {
    if (!e.Name.starts_with("META-INF/")) continue;
    for (const char* ext : {".RSA", ".DSA", ".EC"}) {
      if (e.Name.ends_with(ext)) return true;
    }
  }
  return false;
}

}  // namespace

std::string channelText(const std::string& variant, const std::string& subVariant) {
  // For example, variant "a" and sub-variant "b" give "variant=a&subvariant=b", which Get prints
  // as two lines.
  if (subVariant.empty()) return base::sprintf("variant=%s", variant);
  return base::sprintf("variant=%s&subvariant=%s", variant, subVariant);
}

Status writeChannel(const std::string& sourcePath, const std::string& destination, const std::string& channel) {
  auto source = apk::FileSource::open(sourcePath);
  if (!source) return base::fail(source.error());
  auto zip = apk::readZipDirectory(**source);
  if (!zip) return base::fail(base::errorf("%s is not a usable APK: %v", sourcePath, zip.error()));
  auto block = apk::readSigningBlock(**source, *zip);
  if (!block) return base::fail(base::errorf("%s is not a usable APK: %v", sourcePath, block.error()));
  // `*block` is empty when there is no signing block. In that case only a JAR signature allows the
  // comment route, and an unsigned APK is refused.
  if (!*block && !hasJarSignature(*zip))
    return base::fail(base::errorf("%s is not signed: a channel can only be written into a signed APK", sourcePath));
  // The two-byte length of the comment trailer sets the 65535 limit, and it is applied on both
  // routes.
  if (channel.size() > 0xFFFF) return base::fail("the channel text is longer than 65535 bytes");

  const auto& eocd = zip->Eocd;
  // What goes between the untouched head and the untouched central directory, and the new end record.
  std::uint64_t headEnd = *block ? (*block)->Start : eocd.CentralDirectoryOffset;
  std::string middle;
  std::string comment = eocd.Comment;
  if (*block) {
    auto rebuilt = rebuildBlock(**source, **block, channel);
    if (!rebuilt) return base::fail(rebuilt.error());
    middle = std::move(*rebuilt);
  } else {
    // Any earlier channel trailer is removed first, so repeated stamps replace each other rather
    // than stacking.
    comment = commentWithoutChannel(comment) + channel;
    putLe(comment, channel.size(), 2);
    comment += kCommentMagic;
    if (comment.size() > 0xFFFF) return base::fail("the zip comment would be longer than 65535 bytes");
  }
  // For example, a block starting at 5000 and rebuilt to 4096 bytes puts the central directory at
  // 9096.
  std::uint64_t newCdOffset = headEnd + middle.size();
  // The end record holds this offset in four bytes.
  if (newCdOffset > 0xFFFFFFFFu) return base::fail("the APK is too large for a zip without ZIP64");
  auto eocdBytes = (*source)->read(eocd.Offset, apk::kEocdFixedSize);
  if (!eocdBytes) return base::fail(eocdBytes.error());
  // The fixed part of the old end record is kept up to the central-directory offset field. The
  // offset and the comment length that follow it are written fresh, then the new comment.
  std::string newEocd = eocdBytes->substr(0, apk::kEocdCentralDirectoryOffsetField);
  putLe(newEocd, newCdOffset, 4);
  putLe(newEocd, comment.size(), 2);
  newEocd += comment;

  // The copy streams through the kernel; the destination appears under its name only when complete.
  int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::fail(base::sysError("open", sourcePath, errno));
  // The writes follow the APK layout in order: head, new middle, original central directory, new
  // end record. Reordering them would break the offsets computed above.
  Status s = base::writeFileAtomicFd(destination, 0666, [&](int out) -> Status {
    VELTO_TRY(copyRange(in, sourcePath, 0, headEnd, out, destination));
    VELTO_TRY(writeAll(out, middle, destination));
    VELTO_TRY(copyRange(in, sourcePath, eocd.CentralDirectoryOffset, eocd.CentralDirectorySize, out, destination));
    return writeAll(out, newEocd, destination);
  });
  ::close(in);
  // An open failure on the destination is recognised by its message prefix and wrapped in the same
  // wording that Gen uses for a missing output folder.
  if (!s && s.error().message().starts_with("open " + destination + ":"))
    return base::fail(base::errorf("failed to create destination file %s: %w", destination, s.error()));
  return s;
}

Result<std::string> readChannel(const std::string& path) {
  auto source = apk::FileSource::open(path);
  if (!source) return base::fail(source.error());
  auto zip = apk::readZipDirectory(**source);
  if (!zip) return base::fail(base::errorf("%s is not a usable APK: %v", path, zip.error()));
  auto block = apk::readSigningBlock(**source, *zip);
  if (!block) return base::fail(base::errorf("%s is not a usable APK: %v", path, block.error()));
  if (*block) {
    // A signing block without a channel pair falls through to the comment, so an APK stamped by
    // either route can be read.
    if (const auto* pair = (*block)->find(kChannelBlockId)) return apk::readPairValue(**source, *pair);
  }
  const std::string& comment = zip->Eocd.Comment;
  std::string stripped = commentWithoutChannel(comment);
  // Equal sizes mean no trailer was found. The result is empty text, which is not an error.
  if (stripped.size() == comment.size()) return std::string();
  // The channel lies between the stripped comment and the length-plus-magic trailer.
  return comment.substr(stripped.size(), comment.size() - stripped.size() - kMagicSize - 2);
}

Status Gen(const GenVariantOptions& options) {
  std::string channel = channelText(options.Variant, options.SubVariant);
  // For example, variant "a", sub-variant "b" and "/x/game.apk" give "a-b_game.apk".
  std::string name = std::filesystem::path(options.ApkFile).filename().string();
  std::string fileName = options.SubVariant.empty()
                             ? base::sprintf("%s_%s", options.Variant, name)
                             : base::sprintf("%s-%s_%s", options.Variant, options.SubVariant, name);
  std::string outputDir = options.Output;
  // An empty Output means the current directory.
  if (outputDir.empty()) {
    std::error_code ec;
    outputDir = std::filesystem::current_path(ec).string();
    if (ec)
      return base::fail(base::errorf("failed to get current directory: %w", base::sysError("getwd", "", ec.value())));
  }
  std::string destination = base::joinPath(outputDir, fileName);
  if (!base::pathExists(options.ApkFile))
    return base::fail(
        base::errorf("not exist apk file %s: %w", options.ApkFile, base::sysError("open", options.ApkFile, ENOENT)));
  // The output folder must already exist; it is not created here.
  if (!base::isDirectory(outputDir))
    return base::fail(base::errorf("failed to create destination file %s: %w", destination,
                                   base::sysError("open", destination, ENOENT)));
  VELTO_TRY(writeChannel(options.ApkFile, destination, channel));
  base::printf("finished to gen new apk, filepath=%s\n", destination);
  return {};
}

Status Get(const std::string& apkPath) {
  auto channel = readChannel(apkPath);
  if (!channel) return base::fail(channel.error());
  // An APK without a channel prints nothing and succeeds.
  if (channel->empty()) return {};
  std::size_t start = 0;
  while (true) {
    // Each '&'-separated part is printed on its own line. A text without '&' prints as a single
    // line.
    std::size_t amp = channel->find('&', start);
    base::printf("%s\n", channel->substr(start, amp == std::string::npos ? std::string::npos : amp - start));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

}  // namespace velto::vasdolly
