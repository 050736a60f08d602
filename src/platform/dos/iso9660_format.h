// The byte layouts of ISO 9660 images: volume descriptors, directory records and raw CD
// sectors, as far as a reader of the primary volume's names needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tvr::iso9660 {

// Logical sectors (blocks) are 2048 bytes; the volume descriptors start at sector 16.
constexpr std::size_t kSectorSize = 2048;
constexpr std::uint32_t kFirstDescriptorSector = 16;
// Descriptors looked at before the image counts as unrecognised: a primary one, a few
// supplementary (Joliet) and boot records, and the terminator fit many times over.
constexpr std::uint32_t kMaxDescriptors = 64;

// Volume descriptor: type (1 byte), "CD001" (5 bytes), version (1 byte), then by type.
namespace descriptor {
constexpr std::size_t kType = 0;
constexpr std::size_t kIdentifier = 1;
constexpr std::string_view kStandardIdentifier = "CD001";
constexpr std::size_t kVersion = 6;
constexpr std::uint8_t kTypePrimary = 1;
constexpr std::uint8_t kTypeTerminator = 255;
// Primary volume descriptor fields. Numbers are "both-endian": the little-endian copy first.
constexpr std::size_t kVolumeSpaceSize = 80;    // 32-bit, sectors in the volume
constexpr std::size_t kLogicalBlockSize = 128;  // 16-bit, 2048 on every CD
constexpr std::size_t kRootRecord = 156;        // the root's directory record, 34 bytes
}  // namespace descriptor

// Directory record: length (1), extended attribute length (1), extent (8: LE32 then BE32),
// data length (8), recording time (7), flags (1), unit size (1), interleave gap (1),
// volume sequence number (4), identifier length (1), identifier, a pad byte when the
// identifier length is even, then system use (Rock Ridge lives there; not read).
namespace record {
constexpr std::size_t kLength = 0;
constexpr std::size_t kExtendedLength = 1;
constexpr std::size_t kExtent = 2;
constexpr std::size_t kDataLength = 10;
constexpr std::size_t kFlags = 25;
constexpr std::size_t kIdentifierLength = 32;
constexpr std::size_t kIdentifier = 33;
constexpr std::size_t kMinLength = kIdentifier + 1;  // 34: a one-byte identifier
static_assert(kMinLength == 34);

constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagAssociated = 0x04;  // an associated file, which DOS never listed
// The identifiers of a directory's own record and its parent's: one byte 0 and one byte 1.
constexpr char kSelf = '\0';
constexpr char kParent = '\1';
}  // namespace record

// A raw CD sector of 2352 bytes: sync (12 bytes: 00, ten FF, 00), header (3 bytes of BCD
// address, 1 byte mode), then
//   mode 1: 2048 bytes of data, EDC (4), zero (8), ECC (276);
//   mode 2: subheader (8 bytes: file, channel, submode, coding, twice), then for form 1
//           2048 bytes of data, EDC (4), ECC (276). Submode bit 5 marks form 2.
namespace raw {
constexpr std::size_t kSectorSize = 2352;
constexpr std::size_t kSyncSize = 12;
constexpr std::size_t kMode = 15;
constexpr std::size_t kMode1Data = 16;
constexpr std::size_t kMode2Submode = 18;
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::size_t kMode2Data = 24;
constexpr std::uint8_t kSync[kSyncSize] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
static_assert(kMode2Data + ::tvr::iso9660::kSectorSize + 4 + 276 == kSectorSize);
}  // namespace raw

// Little-endian fields, byte by byte.
inline std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace tvr::iso9660
