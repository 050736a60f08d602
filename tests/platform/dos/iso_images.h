// Disc images for tests: made by xorriso from a directory tree, rewritten as raw 2352-byte
// sectors with a cue sheet, and damaged at chosen bytes of chosen directory records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "dos_test_support.h"

namespace tvr::iso_test {

namespace fs = std::filesystem;

using dos_test::ReadAll;
using dos_test::WriteAll;

// The options of discs as they were mastered: level 1 names (8.3, capitals) with the
// relaxed characters ("00-INDEX.TXT") that the discs of the time used.
inline constexpr std::string_view kLevel1 = "-iso-level 1 -relaxed-filenames";
// The same with Rock Ridge and Joliet records, whose long and mixed-case names must not be
// what DOS sees.
inline constexpr std::string_view kLevel1RockRidgeJoliet = "-iso-level 1 -relaxed-filenames -R -J";

// Makes `image` of the tree `source` with xorriso's mkisofs emulation and `options`.
inline void MakeIso(const fs::path& source, const fs::path& image, std::string_view options) {
  const fs::path log = image.string() + ".log";
  const std::string command = "xorriso -as mkisofs -quiet " + std::string(options) + " -o '" +
                              image.string() + "' '" + source.string() + "' 2>'" + log.string() +
                              "'";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command << "\n" << ReadAll(log) << "(xorriso is installed by .ci/deps)";
  fs::remove(log);
}

enum class RawMode { kMode1, kMode2Form1 };

// Each 2048-byte sector of a plain image wrapped in a raw 2352-byte sector, as a .bin rip
// holds it: sync, the address in minutes, seconds and frames (BCD, 150 frames after the
// start), the mode, for mode 2 the subheader (twice: file 0, channel 0, submode "data",
// coding 0), then the data. EDC and ECC stay zero.
inline std::string RawSectors(std::string_view iso, RawMode mode) {
  constexpr std::size_t kCooked = 2048, kRaw = 2352;
  const std::size_t sectors = iso.size() / kCooked;
  std::string raw(sectors * kRaw, '\0');
  const auto bcd = [](std::size_t v) { return static_cast<char>((v / 10) << 4 | (v % 10)); };
  for (std::size_t n = 0; n < sectors; ++n) {
    char* s = raw.data() + n * kRaw;
    for (std::size_t i = 1; i <= 10; ++i) s[i] = static_cast<char>(0xFF);
    const std::size_t frame = n + 150;
    s[12] = bcd(frame / (75 * 60));
    s[13] = bcd(frame / 75 % 60);
    s[14] = bcd(frame % 75);
    std::size_t data = 16;
    if (mode == RawMode::kMode1) {
      s[15] = 1;
    } else {
      s[15] = 2;
      s[18] = s[22] = 0x08;  // submode: data, form 1
      data = 24;
    }
    std::copy_n(iso.data() + n * kCooked, kCooked, s + data);
  }
  return raw;
}

inline std::string CueSheet(std::string_view bin_name, RawMode mode) {
  return "FILE \"" + std::string(bin_name) + "\" BINARY\r\n  TRACK 01 " +
         (mode == RawMode::kMode1 ? "MODE1/2352" : "MODE2/2352") + "\r\n    INDEX 01 00:00:00\r\n";
}

// Directory record fields, by their offsets in the record.
inline constexpr std::size_t kRecordExtent = 2;
inline constexpr std::size_t kRecordDataLength = 10;

// Where the first directory record whose identifier is `id` starts in a plain image: the
// identifier length byte stands 32 bytes into the record, the identifier right after it.
inline std::size_t RecordAt(std::string_view image, std::string_view id) {
  std::string needle(1, static_cast<char>(id.size()));
  needle += id;
  const std::size_t at = image.find(needle);
  EXPECT_NE(at, std::string_view::npos) << "no record " << id;
  return at == std::string_view::npos ? 0 : at - 32;
}

inline std::uint32_t Le32At(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// A both-endian 32-bit field: little-endian, then the same big-endian.
inline void PutBoth32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i));
    bytes[at + 7 - i] = static_cast<char>(value >> (8 * i));
  }
}

}  // namespace tvr::iso_test
