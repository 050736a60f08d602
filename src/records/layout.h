// The byte layouts of the board's records: the offset and width of every field, in one
// place, for the encoders and decoders and for every caller that cuts a text to its field.
#pragma once

#include <cstddef>

namespace tvr {

// syspaths.cfg, one 360-byte record: seven 40-byte paths, DataFileDir, OtherData.
namespace system_paths_layout {
constexpr std::size_t kPath1 = 0, kPathWidth = 40;  // Path1 to Path7 follow one another
constexpr std::size_t kDataFileDir = 280, kDataFileDirWidth = 40;
constexpr std::size_t kOtherData = 320, kOtherDataWidth = 40;
constexpr std::size_t kSize = 360;
static_assert(kPath1 + 7 * kPathWidth == kDataFileDir);
static_assert(kOtherData + kOtherDataWidth == kSize);
}  // namespace system_paths_layout

// dbgroup.cfg, one 128-byte topic: Kind, Letter, Description (blank-padded), Tail.
namespace topic_layout {
constexpr std::size_t kKind = 0;
constexpr std::size_t kLetter = 1;
constexpr std::size_t kDescription = 2, kDescriptionWidth = 50;
constexpr std::size_t kTail = 52, kTailWidth = 76;
constexpr std::size_t kSize = 128;
static_assert(kDescription + kDescriptionWidth == kTail);
static_assert(kTail + kTailWidth == kSize);
}  // namespace topic_layout

// database.cfg, one 131-byte area. Bytes 72-73, 83-88, 91-92, 95-98 and 103-130 stay zero;
// the integers from 75 on lie at odd offsets.
namespace area_layout {
constexpr std::size_t kAreaName = 0, kAreaNameWidth = 8;
constexpr std::size_t kAreaPath = 8, kAreaPathWidth = 32;
constexpr std::size_t kAreaDescription = 40, kAreaDescriptionWidth = 32;
constexpr std::size_t kTopicLetter = 74;
constexpr std::size_t kAreaSetting1 = 75;  // 16-bit each
constexpr std::size_t kAreaSetting2 = 77;
constexpr std::size_t kAreaSetting3 = 79;
constexpr std::size_t kAreaSetting4 = 81;
constexpr std::size_t kAreaSetting5 = 89;
constexpr std::size_t kAreaSetting6 = 93;
constexpr std::size_t kAreaSetting7 = 99;
constexpr std::size_t kAreaSetting8 = 101;
constexpr std::size_t kUnsetEnd = 103, kUnsetEndWidth = 28;
constexpr std::size_t kSize = 131;
static_assert(kAreaSetting8 + 2 == kUnsetEnd);
static_assert(kUnsetEnd + kUnsetEndWidth == kSize);
}  // namespace area_layout

// An area data file entry, 582 bytes. Bytes 252-259 stay zero.
namespace entry_layout {
constexpr std::size_t kEntrySetting1 = 0;  // 32-bit
constexpr std::size_t kEntrySetting2 = 4;  // 32-bit
constexpr std::size_t kUploader = 8, kUploaderWidth = 40;
constexpr std::size_t kEntryText1 = 48, kEntryText1Width = 40;
constexpr std::size_t kEntryText2 = 88, kEntryText2Width = 80;
constexpr std::size_t kEntryText3 = 168, kEntryText3Width = 80;
constexpr std::size_t kEntrySetting3 = 248;  // 16-bit
constexpr std::size_t kEntrySetting4 = 250;  // 16-bit
constexpr std::size_t kEntrySetting5 = 260;  // 32-bit
constexpr std::size_t kEntrySetting6 = 264;  // 32-bit
constexpr std::size_t kFileDescription = 268, kFileDescriptionWidth = 64;
constexpr std::size_t kEntrySetting7 = 332;  // 16-bit
constexpr std::size_t kUploadStamp = 334, kUploadStampWidth = 40;
constexpr std::size_t kEntrySetting8 = 374;  // 32-bit
constexpr std::size_t kFileSize = 378;       // 32-bit
constexpr std::size_t kFileName = 382, kFileNameWidth = 12;
constexpr std::size_t kEntryText4 = 394, kEntryText4Width = 64;
constexpr std::size_t kEntrySetting9 = 458;   // 32-bit
constexpr std::size_t kEntrySetting10 = 462;  // 32-bit
constexpr std::size_t kEntrySetting11 = 466;  // 32-bit
constexpr std::size_t kEntryAreaName = 470, kEntryAreaNameWidth = 8;
constexpr std::size_t kEntrySequence = 478;   // 32-bit
constexpr std::size_t kEntrySetting12 = 482;  // 32-bit
constexpr std::size_t kEntrySetting13 = 486;  // 16-bit
constexpr std::size_t kEntrySetting14 = 488;  // 16-bit
constexpr std::size_t kEntrySetting15 = 490;  // 32-bit
constexpr std::size_t kEntryText5 = 494, kEntryText5Width = 24;
constexpr std::size_t kEntryText6 = 518, kEntryText6Width = 64;
constexpr std::size_t kSize = 582;
static_assert(kEntryText5 + kEntryText5Width == kEntryText6);
static_assert(kEntryText6 + kEntryText6Width == kSize);
}  // namespace entry_layout

}  // namespace tvr
