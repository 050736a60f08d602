// Byte layouts of the board's records and their encode and decode.
#include "records/types.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "platform/text.h"
#include "records/layout.h"

namespace tvr {
namespace {

// Turns records held in memory into fixed-size byte strings and, for system paths and topics, back
// again. An encoder first gives the string its full size, then writes the fields over it at the
// offsets from layout.h, so a byte that no field covers keeps its starting value. Texts go through
// PutText or, for file entries, over a prebuilt blank entry, and integers are stored low byte
// first. The field writers do not grow the string, so it must have its size before they run.
void PutLe16(std::string& out, std::size_t offset, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  out[offset] = static_cast<char>(v & 0xff);
  out[offset + 1] = static_cast<char>(v >> 8);
}

// Goes through the unsigned type so that the shifts bring in zeros for negative values too.
// Writing byte by byte gives the same order on every host and works at odd offsets: 382 (0x17E)
// becomes 7E 01 00 00.
void PutLe32(std::string& out, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out[offset] = static_cast<char>(v & 0xff);
  out[offset + 1] = static_cast<char>((v >> 8) & 0xff);
  out[offset + 2] = static_cast<char>((v >> 16) & 0xff);
  out[offset + 3] = static_cast<char>(v >> 24);
}

// `text` left-aligned in the field, cut at its width or blank-padded, written in place.
void PutText(std::string& out, std::size_t offset, std::size_t width, std::string_view text) {
  // At most `width` bytes are copied, so a long text cannot run into the next field; at full width
  // the memset below has nothing to fill.
  const std::size_t length = std::min(text.size(), width);
  std::memcpy(out.data() + offset, text.data(), length);
  std::memset(out.data() + offset + length, ' ', width - length);
}

// Offsets count from the start of an entry, so a writer adds the entry's own position in the
// string.
struct TextField {
  std::size_t offset;
  std::size_t width;
};

// The entry's text fields, in the order EncodeTo gives their values.
constexpr TextField kEntryTextFields[] = {
    {entry_layout::kUploader, entry_layout::kUploaderWidth},
    {entry_layout::kEntryText1, entry_layout::kEntryText1Width},
    {entry_layout::kEntryText2, entry_layout::kEntryText2Width},
    {entry_layout::kEntryText3, entry_layout::kEntryText3Width},
    {entry_layout::kFileDescription, entry_layout::kFileDescriptionWidth},
    {entry_layout::kUploadStamp, entry_layout::kUploadStampWidth},
    {entry_layout::kFileName, entry_layout::kFileNameWidth},
    {entry_layout::kEntryText4, entry_layout::kEntryText4Width},
    {entry_layout::kEntryAreaName, entry_layout::kEntryAreaNameWidth},
    {entry_layout::kEntryText5, entry_layout::kEntryText5Width},
    {entry_layout::kEntryText6, entry_layout::kEntryText6Width},
};

// An entry with every text empty and every number 0: its texts all blanks, the rest zero.
const std::string& BlankEntryBytes() {
  // Built once, at the first call, and shared from then on; callers append a copy and must not
  // hold it as their own.
  static const std::string bytes = [] {
    std::string out(entry_layout::kSize, '\0');
    // Only the text fields turn blank, so the integers and the unused bytes between them keep the
    // zeros from above.
    for (const TextField& field : kEntryTextFields) {
      std::memset(out.data() + field.offset, ' ', field.width);
    }
    return out;
  }();
  return bytes;
}

}  // namespace

// A torn record can count as a whole one: 200 bytes at 131 each is 1.53, which gives 2.
std::int64_t RecordCount(std::int64_t file_length, std::int64_t record_length) {
  return RoundedQuotient(file_length, record_length);
}

// length / 128 + 1 is (length + 128) / 128: one rounding, of the real quotient.
std::int64_t NextTopicRecord(std::int64_t file_length) {
  // Signed, because kSize is unsigned and would turn the arithmetic unsigned. For 320 bytes the
  // sum is 448, and 448 / 128 = 3.5 rounds to 4; rounding 2.5 first and then adding 1 would give
  // 3.
  constexpr auto kLength = static_cast<std::int64_t>(topic_layout::kSize);
  return RoundedQuotient(file_length + kLength, kLength);
}

// The fields start at full width rather than empty, because PutText pads with blanks: an untouched
// object encodes to zero bytes, while empty strings would encode to blanks.
SystemPaths::SystemPaths()
    : data_file_dir(system_paths_layout::kDataFileDirWidth, '\0'),
      other_data(system_paths_layout::kOtherDataWidth, '\0') {
  paths.fill(std::string(system_paths_layout::kPathWidth, '\0'));
}

SystemPaths SystemPaths::Decode(std::string_view bytes) {
  using namespace system_paths_layout;
  // Decoding from a zero-filled copy gives every field its full 40 bytes however short the input
  // is. With 100 bytes, the first two paths are whole and the third has 20 bytes of input and 20
  // zeros. Input past 360 bytes is ignored.
  std::string record(kSize, '\0');
  bytes = bytes.substr(0, kSize);  // substr clamps a shorter input
  record.replace(0, bytes.size(), bytes);
  SystemPaths paths;
  for (std::size_t i = 0; i < paths.paths.size(); ++i) {
    paths.paths[i] = record.substr(kPath1 + i * kPathWidth, kPathWidth);
  }
  paths.data_file_dir = record.substr(kDataFileDir, kDataFileDirWidth);
  paths.other_data = record.substr(kOtherData, kOtherDataWidth);
  return paths;
}

// Fields from Decode are exactly 40 bytes, so they come back unchanged; only a field set to a
// shorter text gains blanks.
std::string SystemPaths::Encode() const {
  using namespace system_paths_layout;
  std::string out(kSize, '\0');
  for (std::size_t i = 0; i < paths.size(); ++i) {
    PutText(out, kPath1 + i * kPathWidth, kPathWidth, paths[i]);
  }
  PutText(out, kDataFileDir, kDataFileDirWidth, data_file_dir);
  PutText(out, kOtherData, kOtherDataWidth, other_data);
  return out;
}

TopicRecord::TopicRecord() : description(topic_layout::kDescriptionWidth, '\0') {}

TopicRecord TopicRecord::Decode(std::string_view bytes) {
  using namespace topic_layout;
  TopicRecord record;
  record.kind = static_cast<std::uint8_t>(bytes[kKind]);
  record.letter = static_cast<std::uint8_t>(bytes[kLetter]);
  record.description = std::string(bytes.substr(kDescription, kDescriptionWidth));
  // Kept raw so that a topic decoded and encoded again keeps these 76 bytes.
  std::memcpy(record.tail.data(), bytes.data() + kTail, kTailWidth);
  return record;
}

std::string TopicRecord::Encode() const {
  using namespace topic_layout;
  std::string out(kSize, '\0');
  out[kKind] = static_cast<char>(kind);
  out[kLetter] = static_cast<char>(letter);
  PutText(out, kDescription, kDescriptionWidth, description);
  std::memcpy(out.data() + kTail, tail.data(), kTailWidth);
  return out;
}

void TopicRecord::SetTopic(std::uint8_t new_letter, std::string_view new_description) {
  kind = 'F';
  letter = new_letter;
  // Brought to 50 bytes here already, so the field in memory matches what Encode writes.
  description = FixedText(new_description, topic_layout::kDescriptionWidth);
}

void AreaRecord::ResetSettings() {
  // A fresh record supplies the values, so they are stated once, in the member initializers.
  // Names, path, description and topic letter are left alone; a setting added to the record needs
  // a line here too.
  const AreaRecord defaults;
  area_setting1 = defaults.area_setting1;
  area_setting2 = defaults.area_setting2;
  area_setting3 = defaults.area_setting3;
  area_setting4 = defaults.area_setting4;
  area_setting5 = defaults.area_setting5;
  area_setting6 = defaults.area_setting6;
  area_setting7 = defaults.area_setting7;
  area_setting8 = defaults.area_setting8;
}

std::string AreaRecord::Encode() const {
  using namespace area_layout;
  // The zero fill is what keeps the gaps between the fields and the last 28 bytes zero, as nothing
  // below writes there.
  std::string out(kSize, '\0');
  PutText(out, kAreaName, kAreaNameWidth, area_name);
  PutText(out, kAreaPath, kAreaPathWidth, area_path);
  PutText(out, kAreaDescription, kAreaDescriptionWidth, area_description);
  out[kTopicLetter] = static_cast<char>(topic_letter);
  PutLe16(out, kAreaSetting1, area_setting1);
  PutLe16(out, kAreaSetting2, area_setting2);
  PutLe16(out, kAreaSetting3, area_setting3);
  PutLe16(out, kAreaSetting4, area_setting4);
  PutLe16(out, kAreaSetting5, area_setting5);
  PutLe16(out, kAreaSetting6, area_setting6);
  PutLe16(out, kAreaSetting7, area_setting7);
  PutLe16(out, kAreaSetting8, area_setting8);
  return out;
}

std::string FileEntryRecord::Encode() const {
  std::string out;
  AppendTo(out);
  return out;
}

// From the blank entry, so that each text costs one copy of its own bytes and no padding.
void FileEntryRecord::AppendTo(std::string& out) const {
  using namespace entry_layout;
  // Taken before the append, as the base of every offset below: for a second entry it is 582, so
  // the file name lands at 582 + 382 = 964. An index stays valid when the string reallocates; a
  // pointer would not.
  const std::size_t at = out.size();
  out += BlankEntryBytes();
  // The order must match kEntryTextFields. The assertion below compares only the counts, so two
  // swapped texts would still compile and land in each other's fields.
  const std::string_view texts[] = {uploader,         entry_text1,  entry_text2, entry_text3,
                                    file_description, upload_stamp, file_name,   entry_text4,
                                    entry_area_name,  entry_text5,  entry_text6};
  static_assert(std::size(texts) == std::size(kEntryTextFields));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // A long text is cut; a short one leaves the template's blanks behind it, so a 9-byte file
    // name keeps 3 blanks.
    const std::size_t length = std::min(texts[i].size(), kEntryTextFields[i].width);
    if (length > 0)
      std::memcpy(out.data() + at + kEntryTextFields[i].offset, texts[i].data(), length);
  }
  PutLe32(out, at + kEntrySetting1, entry_setting1);
  PutLe32(out, at + kEntrySetting2, entry_setting2);
  PutLe16(out, at + kEntrySetting3, entry_setting3);
  PutLe16(out, at + kEntrySetting4, entry_setting4);
  // Setting 4 ends at byte 252 and this one starts at 260; the eight bytes between stay zero from
  // the template.
  PutLe32(out, at + kEntrySetting5, entry_setting5);
  PutLe32(out, at + kEntrySetting6, entry_setting6);
  PutLe16(out, at + kEntrySetting7, entry_setting7);
  PutLe32(out, at + kEntrySetting8, entry_setting8);
  PutLe32(out, at + kFileSize, file_size);
  PutLe32(out, at + kEntrySetting9, entry_setting9);
  PutLe32(out, at + kEntrySetting10, entry_setting10);
  PutLe32(out, at + kEntrySetting11, entry_setting11);
  PutLe32(out, at + kEntrySequence, entry_sequence);
  PutLe32(out, at + kEntrySetting12, entry_setting12);
  PutLe16(out, at + kEntrySetting13, entry_setting13);
  PutLe16(out, at + kEntrySetting14, entry_setting14);
  PutLe32(out, at + kEntrySetting15, entry_setting15);
}

}  // namespace tvr
