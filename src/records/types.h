// The board's record layouts: system paths, topics, file areas and file entries, each
// encoded to and decoded from its exact bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/layout.h"

namespace tvr {

// Record counts and record numbers: file length / record length, rounded to the nearest
// whole number, an exact half to the even neighbour (5 x 131 + 40 bytes -> 5, + 100 -> 6).
std::int64_t RecordCount(std::int64_t file_length, std::int64_t record_length);

// The record a new topic is written as in a dbgroup.cfg of `file_length` bytes: file length
// / 128 + 1 as a real number, then rounded as above (not the rounded count plus one). For
// whole records the one after the last; a torn last record of less than half a record is
// written over (300 bytes -> 3), and halves go to the even number (320 -> 4, 448 -> 4).
std::int64_t NextTopicRecord(std::int64_t file_length);

// One record of syspaths.cfg. Fields hold their raw bytes (40 each, blank-padded).
struct SystemPaths {
  static constexpr std::size_t kSize = system_paths_layout::kSize;
  std::array<std::string, 7> paths;  // Path1 to Path7
  std::string data_file_dir;         // DataFileDir
  std::string other_data;            // OtherData

  SystemPaths();  // every field all zero bytes
  // `bytes` may be shorter than kSize: the bytes present fill the start, the rest is zero.
  static SystemPaths Decode(std::string_view bytes);
  std::string Encode() const;
};

// One record of dbgroup.cfg.
struct TopicRecord {
  static constexpr std::size_t kSize = topic_layout::kSize;
  static constexpr std::size_t kDescriptionWidth = topic_layout::kDescriptionWidth;
  std::uint8_t kind = 0;  // 'F' for the topics listed and created
  std::uint8_t letter = 0;
  std::string description;                                    // exactly 50 bytes once set
  std::array<std::uint8_t, topic_layout::kTailWidth> tail{};  // copied through, never interpreted

  TopicRecord();                                      // all zero bytes
  static TopicRecord Decode(std::string_view bytes);  // REQUIRES: bytes.size() == kSize
  std::string Encode() const;
  // The append: sets Kind "F", Letter and Description (cut or blank-padded to 50); Tail stays.
  void SetTopic(std::uint8_t new_letter, std::string_view new_description);
};

// One record of database.cfg. Texts are stored blank-padded and cut at their width.
struct AreaRecord {
  static constexpr std::size_t kSize = area_layout::kSize;
  std::string area_name;         // 8
  std::string area_path;         // 32
  std::string area_description;  // 32
  std::uint8_t topic_letter = ' ';
  std::int16_t area_setting1 = 0;
  std::int16_t area_setting2 = 10;
  std::int16_t area_setting3 = 255;
  std::int16_t area_setting4 = 0;
  std::int16_t area_setting5 = 1;
  std::int16_t area_setting6 = 0;
  std::int16_t area_setting7 = 0;
  std::int16_t area_setting8 = 1;

  // Sets AreaSetting1 to AreaSetting8 to the values above, which every new area gets.
  void ResetSettings();
  std::string Encode() const;
};

// One entry of an area data file. Texts are blank-padded and cut at their width when encoded.
struct FileEntryRecord {
  static constexpr std::size_t kSize = entry_layout::kSize;
  std::int32_t entry_setting1 = 0;
  std::int32_t entry_setting2 = 0;
  std::string uploader = "Sysop";       // 40
  std::string entry_text1;              // 40, blanks
  std::string entry_text2 = "1416011";  // 80
  std::string entry_text3;              // 80
  std::int16_t entry_setting3 = 1;
  std::int16_t entry_setting4 = 1;
  std::int32_t entry_setting5 = 0;
  std::int32_t entry_setting6 = 0;
  std::string file_description;  // 64
  std::int16_t entry_setting7 = 0;
  std::string upload_stamp;  // 40
  std::int32_t entry_setting8 = 0;
  std::int32_t file_size = 0;
  std::string file_name;    // 12
  std::string entry_text4;  // 64
  std::int32_t entry_setting9 = 0;
  std::int32_t entry_setting10 = 0;
  std::int32_t entry_setting11 = 0;
  std::string entry_area_name;  // 8
  std::int32_t entry_sequence = 1;
  std::int32_t entry_setting12 = 0;
  std::int16_t entry_setting13 = 1;
  std::int16_t entry_setting14 = 0;
  std::int32_t entry_setting15 = 0;
  std::string entry_text5;  // 24
  std::string entry_text6;  // 64

  std::string Encode() const;
  // The same bytes after what `out` holds: an import encodes one entry after another into
  // the batch it writes, without allocating.
  void AppendTo(std::string& out) const;
};

}  // namespace tvr
