// Fuzz target: the record layouts. A system-paths or topic record decoded from any bytes
// encodes back to those bytes; an area or file-entry record built from any field values
// encodes to exactly its length, each text cut or blank-padded in its place, each integer
// little-endian in its place, and every byte that no field owns zero.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "records/layout.h"
#include "records/types.h"

namespace {

// Aborting, unlike assert, still fires when NDEBUG is defined, and libFuzzer reports the abort as
// a crash along with the input that caused it.
void Require(bool holds) {
  if (!holds) std::abort();
}

// Builds the value from the lowest byte up, then narrows it so that the sign bit of the field's
// own width counts. With width 2, bytes FE FF give 65534, which becomes -2. Any width but 2 is
// read as 32 bits, so callers pass 2 or 4.
std::int64_t Le(std::string_view bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from sign-extending and setting the
    // higher bits.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return width == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
}

// The comparison covers the whole field, padding included, so a leftover byte after a short text
// fails too.
void RequireText(std::string_view bytes, std::size_t offset, std::size_t width,
                 std::string_view text) {
  Require(bytes.substr(offset, width) == tvr::FixedText(text, width));
}

// Marks [offset, offset + width) as owned by a field.
void Own(std::string& owned, std::size_t offset, std::size_t width) {
  // The range must lie inside owned, which holds one flag per byte of the record.
  for (std::size_t i = 0; i < width; ++i) {
    Require(owned[offset + i] == 0);  // fields never overlap
    owned[offset + i] = 1;
  }
}

// Call this only after Own has run for the last field; a field not yet marked would fail on its
// first nonzero byte. The two views are walked in step, so owned must be at least as long as
// bytes.
void RequireUnownedZero(std::string_view bytes, std::string_view owned) {
  for (std::size_t i = 0; i < bytes.size(); ++i) Require(owned[i] != 0 || bytes[i] == '\0');
}

void SystemPathsRoundTrip(FuzzedDataProvider& in) {
  // Lengths up to twice the record size cover short, exact and overlong input; substr below drops
  // the excess, as Decode must.
  const std::string bytes = in.ConsumeRandomLengthString(2 * tvr::SystemPaths::kSize);
  const std::string encoded = tvr::SystemPaths::Decode(bytes).Encode();
  std::string expected = bytes.substr(0, tvr::SystemPaths::kSize);
  expected.resize(tvr::SystemPaths::kSize, '\0');  // a short record reads as zero bytes
  Require(encoded == expected);
}

void TopicRoundTrip(FuzzedDataProvider& in) {
  const std::string bytes = in.ConsumeBytesAsString(tvr::TopicRecord::kSize);
  // The provider returns fewer bytes when the input runs out, so a short input ends here and only
  // full records are decoded.
  if (bytes.size() != tvr::TopicRecord::kSize) return;
  tvr::TopicRecord topic = tvr::TopicRecord::Decode(bytes);
  Require(topic.Encode() == bytes);
  // The append keeps Tail and sets the rest.
  const auto letter = in.ConsumeIntegral<std::uint8_t>();
  const std::string description = in.ConsumeRandomLengthString(80);
  topic.SetTopic(letter, description);
  const std::string appended = topic.Encode();
  Require(appended[tvr::topic_layout::kKind] == 'F');
  // Plain char may be signed: a letter of 200 would otherwise compare as -56.
  Require(static_cast<std::uint8_t>(appended[tvr::topic_layout::kLetter]) == letter);
  RequireText(appended, tvr::topic_layout::kDescription, tvr::topic_layout::kDescriptionWidth,
              description);
  // Both substrings run to the end of the record, so a change in the encoded length fails here as
  // well.
  Require(appended.substr(tvr::topic_layout::kTail) == bytes.substr(tvr::topic_layout::kTail));
}

void AreaEncode(FuzzedDataProvider& in) {
  using namespace tvr::area_layout;
  tvr::AreaRecord area;
  area.area_name = in.ConsumeRandomLengthString(16);
  area.area_path = in.ConsumeRandomLengthString(64);
  area.area_description = in.ConsumeRandomLengthString(64);
  area.topic_letter = in.ConsumeIntegral<std::uint8_t>();
  // Paired by index with offsets below: entry i of both arrays must name the same setting.
  std::int16_t* settings[] = {&area.area_setting1, &area.area_setting2, &area.area_setting3,
                              &area.area_setting4, &area.area_setting5, &area.area_setting6,
                              &area.area_setting7, &area.area_setting8};
  for (std::int16_t* setting : settings) *setting = in.ConsumeIntegral<std::int16_t>();
  const std::string bytes = area.Encode();
  Require(bytes.size() == kSize);
  // One flag per record byte, all clear at first; each field checked below then claims its range.
  std::string owned(kSize, '\0');
  RequireText(bytes, kAreaName, kAreaNameWidth, area.area_name);
  Own(owned, kAreaName, kAreaNameWidth);
  RequireText(bytes, kAreaPath, kAreaPathWidth, area.area_path);
  Own(owned, kAreaPath, kAreaPathWidth);
  RequireText(bytes, kAreaDescription, kAreaDescriptionWidth, area.area_description);
  Own(owned, kAreaDescription, kAreaDescriptionWidth);
  Require(static_cast<std::uint8_t>(bytes[kTopicLetter]) == area.topic_letter);
  Own(owned, kTopicLetter, 1);
  const std::size_t offsets[] = {kAreaSetting1, kAreaSetting2, kAreaSetting3, kAreaSetting4,
                                 kAreaSetting5, kAreaSetting6, kAreaSetting7, kAreaSetting8};
  for (std::size_t i = 0; i < 8; ++i) {
    // Le sign-extends, so a setting of -1 compares as -1 and not as 65535.
    Require(Le(bytes, offsets[i], 2) == *settings[i]);
    Own(owned, offsets[i], 2);
  }
  RequireUnownedZero(bytes, owned);
}

void EntryEncode(FuzzedDataProvider& in) {
  using namespace tvr::entry_layout;
  tvr::FileEntryRecord entry;
  // Each row ties a member of entry to its place in the record, so one table serves both to fill
  // the fields and to check them. A new text field needs a row here, or its nonzero bytes count as
  // unowned.
  struct Text {
    std::string* field;
    std::size_t offset, width;
  };
  const Text texts[] = {
      {&entry.uploader, kUploader, kUploaderWidth},
      {&entry.entry_text1, kEntryText1, kEntryText1Width},
      {&entry.entry_text2, kEntryText2, kEntryText2Width},
      {&entry.entry_text3, kEntryText3, kEntryText3Width},
      {&entry.file_description, kFileDescription, kFileDescriptionWidth},
      {&entry.upload_stamp, kUploadStamp, kUploadStampWidth},
      {&entry.file_name, kFileName, kFileNameWidth},
      {&entry.entry_text4, kEntryText4, kEntryText4Width},
      {&entry.entry_area_name, kEntryAreaName, kEntryAreaNameWidth},
      {&entry.entry_text5, kEntryText5, kEntryText5Width},
      {&entry.entry_text6, kEntryText6, kEntryText6Width},
  };
  // Up to twice the width makes both cases reachable: for a width of 10, 4 characters must be
  // padded and 15 cut.
  for (const Text& text : texts) *text.field = in.ConsumeRandomLengthString(2 * text.width);
  const std::pair<std::int16_t*, std::size_t> shorts[] = {
      {&entry.entry_setting3, kEntrySetting3},   {&entry.entry_setting4, kEntrySetting4},
      {&entry.entry_setting7, kEntrySetting7},   {&entry.entry_setting13, kEntrySetting13},
      {&entry.entry_setting14, kEntrySetting14},
  };
  const std::pair<std::int32_t*, std::size_t> longs[] = {
      {&entry.entry_setting1, kEntrySetting1},   {&entry.entry_setting2, kEntrySetting2},
      {&entry.entry_setting5, kEntrySetting5},   {&entry.entry_setting6, kEntrySetting6},
      {&entry.entry_setting8, kEntrySetting8},   {&entry.file_size, kFileSize},
      {&entry.entry_setting9, kEntrySetting9},   {&entry.entry_setting10, kEntrySetting10},
      {&entry.entry_setting11, kEntrySetting11}, {&entry.entry_sequence, kEntrySequence},
      {&entry.entry_setting12, kEntrySetting12}, {&entry.entry_setting15, kEntrySetting15},
  };
  // The const reference fixes the pointer, not the integer behind it, so the field can still be
  // written.
  for (const auto& [field, offset] : shorts) *field = in.ConsumeIntegral<std::int16_t>();
  for (const auto& [field, offset] : longs) *field = in.ConsumeIntegral<std::int32_t>();
  // Encoding comes after the last field is filled; the checks then compare these bytes with the
  // values still held in entry.
  const std::string bytes = entry.Encode();
  Require(bytes.size() == kSize);
  std::string owned(kSize, '\0');
  for (const Text& text : texts) {
    RequireText(bytes, text.offset, text.width, *text.field);
    Own(owned, text.offset, text.width);
  }
  for (const auto& [field, offset] : shorts) {
    Require(Le(bytes, offset, 2) == *field);
    Own(owned, offset, 2);
  }
  for (const auto& [field, offset] : longs) {
    Require(Le(bytes, offset, 4) == *field);
    Own(owned, offset, 4);
  }
  RequireUnownedZero(bytes, owned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The provider takes integers from the end of the data and strings from the front. A last byte
  // of 6 gives 6 % 4 = 2, the area record; empty input gives 0, a system-paths record decoded from
  // no bytes. Changing the range or the case order makes saved inputs exercise different records.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      SystemPathsRoundTrip(in);
      break;
    case 1:
      TopicRoundTrip(in);
      break;
    case 2:
      AreaEncode(in);
      break;
    default:
      EntryEncode(in);
      break;
  }
  return 0;
}
