// Reading the primary volume of an ISO 9660 image: descriptors, directory records, file data.
#include "platform/dos/iso_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/iso9660_format.h"
#include "platform/dos_error.h"

namespace tvr {
namespace {

// Finds an image's primary volume descriptor, keeps the root record it holds, and from there turns
// directory extents into name tables and file extents into bytes. A caller starts at the root
// entry, reads that directory, looks a name up in the result and passes the entry found to the
// next directory or file read. Structural damage found on the way is thrown as an ImageError with
// the device I/O code and a reason that gives the sector or the sizes concerned.
constexpr std::uint64_t kSectorSize = iso9660::kSectorSize;
// Sectors of a directory read at once.
constexpr std::uint64_t kDirectoryChunk = 32;

[[noreturn]] void ThrowBad(const std::string& reason) {
  throw ImageError(dos_code::kDeviceIoError, reason);
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// Rounds up: 2048 bytes take 1 sector, 2049 take 2, and 0 take none. The 64-bit parameter keeps
// the addition from wrapping for sizes near 2^32.
std::uint64_t SectorsOf(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// The record at `p` (its length byte already checked to fit the sector) as an entry.
IsoEntry EntryOf(const unsigned char* p) {
  IsoEntry entry;
  // An extent of 23 with an extended attribute length of 1 puts the data at sector 24.
  entry.extent = std::uint64_t{iso9660::Le32(p + iso9660::record::kExtent)} +
                 p[iso9660::record::kExtendedLength];
  entry.size = iso9660::Le32(p + iso9660::record::kDataLength);
  entry.directory = (p[iso9660::record::kFlags] & iso9660::record::kFlagDirectory) != 0;
  return entry;
}

// A file identifier as DOS shows it: without ";version" and without the "." that ends a
// name with no extension (one rule with a host directory's names).
std::string_view DosName(std::string_view identifier) {
  // The version must go first, because only then does the dot stand at the end: "README.;1"
  // becomes "README." and then "README".
  if (const std::size_t semicolon = identifier.rfind(';'); semicolon != std::string_view::npos) {
    identifier = identifier.substr(0, semicolon);
  }
  return WithoutTrailingDots(identifier);
}

}  // namespace

std::optional<IsoEntry> IsoDirectory::Find(std::string_view name, std::string* real) const {
  const std::optional<std::uint32_t> id = names_.FindIndex(name);
  if (!id) return std::nullopt;
  // Set only on a match; a failed lookup leaves the caller's string as it was.
  if (real != nullptr) *real = names_.NameAt(*id);
  return entries_[*id];
}

void IsoDirectory::Add(std::string_view name, const IsoEntry& entry) {
  // Growth of names_ shows whether the name was new. Pushing the entry only then keeps both
  // containers in step, which Find relies on when it uses a name's index in entries_.
  const std::size_t before = names_.size();
  names_.Add(name);
  if (names_.size() > before) entries_.push_back(entry);
}

IsoVolume::IsoVolume(const std::string& path) : image_(path) {
  std::vector<char> sector(kSectorSize);
  // Looks at sectors 16 to 79 at most. A missing identifier, a terminator or the end of the image
  // stops the search early, and each of these ends in the throw after the loop.
  for (std::uint32_t n = 0; n < iso9660::kMaxDescriptors; ++n) {
    const std::uint64_t at = iso9660::kFirstDescriptorSector + n;
    if (at >= image_.sector_count()) break;
    image_.Read(at, 1, sector.data());
    const unsigned char* d = Bytes(sector.data());
    if (std::memcmp(d + iso9660::descriptor::kIdentifier,
                    iso9660::descriptor::kStandardIdentifier.data(),
                    iso9660::descriptor::kStandardIdentifier.size()) != 0) {
      break;
    }
    const std::uint8_t type = d[iso9660::descriptor::kType];
    if (type == iso9660::descriptor::kTypeTerminator) break;
    if (type != iso9660::descriptor::kTypePrimary) continue;  // Joliet, boot records
    const std::uint16_t block = iso9660::Le16(d + iso9660::descriptor::kLogicalBlockSize);
    if (block != kSectorSize) {
      ThrowBad("logical blocks of " + std::to_string(block) + " bytes, not 2048");
    }
    const unsigned char* root = d + iso9660::descriptor::kRootRecord;
    if (root[iso9660::record::kLength] < iso9660::record::kMinLength) {
      ThrowBad("the primary volume descriptor has no root directory record");
    }
    root_ = EntryOf(root);
    // Set whatever the record's own flags say, since the root is the start of every path.
    root_.directory = true;
    return;
  }
  ThrowBad("no primary ISO 9660 volume descriptor");
}

void IsoVolume::CheckExtent(const IsoEntry& file) const {
  // The end is exclusive: 5000 bytes at sector 100 fill sectors 100 to 102, so end is 103 and an
  // image of exactly 103 sectors passes.
  const std::uint64_t end = file.extent + SectorsOf(file.size);
  if (end > image_.sector_count()) {
    ThrowBad("extent of sectors " + std::to_string(file.extent) + " to " + std::to_string(end) +
             " runs past the end of the image (" + std::to_string(image_.sector_count()) +
             " sectors)");
  }
}

// Checks the claimed length and extent before allocating or reading, then walks the records sector
// by sector, in chunks of at most 64 KiB. One bad record fails the whole directory, so a caller
// never gets a partial listing.
IsoDirectory IsoVolume::ReadDirectory(const IsoEntry& directory) const {
  const std::string where = "directory at sector " + std::to_string(directory.extent);
  if (directory.size == 0) ThrowBad(where + " has length 0");
  if (directory.size > kMaxDirectoryBytes) {
    ThrowBad(where + " claims " + std::to_string(directory.size) + " bytes");
  }
  CheckExtent(directory);
  ++directories_read_;

  IsoDirectory result;
  const std::uint64_t sectors = SectorsOf(directory.size);
  std::vector<char> chunk(
      static_cast<std::size_t>(std::min(sectors, kDirectoryChunk) * kSectorSize));
  bool first_record = true;
  for (std::uint64_t done = 0; done < sectors;) {
    const std::uint64_t n = std::min(sectors - done, kDirectoryChunk);
    image_.Read(directory.extent + done, n, chunk.data());
    for (std::uint64_t s = 0; s < n; ++s) {
      // In a directory of 3000 bytes the second sector starts at 2048, so only its first 952 bytes
      // are parsed.
      const std::uint64_t sector_start = (done + s) * kSectorSize;
      // The last sector may be used only in part.
      const std::size_t used = static_cast<std::size_t>(
          std::min<std::uint64_t>(kSectorSize, directory.size - sector_start));
      const unsigned char* sector = Bytes(chunk.data() + s * kSectorSize);
      std::size_t pos = 0;
      // A zero length byte ends the records of a sector; the rest of it is padding.
      while (pos < used && sector[pos] != 0) {
        const std::string at = where + ", record at byte " + std::to_string(sector_start + pos);
        const unsigned char* r = sector + pos;
        const std::size_t length = r[iso9660::record::kLength];
        // The lower bound keeps the fixed fields read below inside the record, and the upper one
        // keeps the record inside the used part of its sector.
        if (length < iso9660::record::kMinLength || pos + length > used) {
          ThrowBad(at + ": length " + std::to_string(length) + " does not fit its sector");
        }
        const std::size_t id_length = r[iso9660::record::kIdentifierLength];
        // The identifier starts at byte 33, so a 34-byte record has room for one byte and no more.
        if (id_length == 0 || iso9660::record::kIdentifier + id_length > length) {
          ThrowBad(at + ": identifier of " + std::to_string(id_length) + " bytes in a record of " +
                   std::to_string(length));
        }
        const std::string_view id(reinterpret_cast<const char*>(r + iso9660::record::kIdentifier),
                                  id_length);
        // Advanced before the skips below, which would otherwise meet the same record again
        // without end; r and id still refer to the current one.
        pos += length;
        if (first_record && id != std::string_view(&iso9660::record::kSelf, 1)) {
          ThrowBad(where + " does not start with its own record");
        }
        first_record = false;
        // The length test matters: a longer identifier that merely begins with byte 0 is no self
        // entry, and goes on to the check for zero bytes.
        if (id_length == 1 &&
            (id[0] == iso9660::record::kSelf || id[0] == iso9660::record::kParent)) {
          continue;
        }
        if ((r[iso9660::record::kFlags] & iso9660::record::kFlagAssociated) != 0) continue;
        const std::string_view name = DosName(id);
        // Tested after trimming, so an identifier such as ";1", which leaves nothing, is refused
        // too.
        if (name.empty() || name.find('\0') != std::string_view::npos) {
          ThrowBad(at + ": bad identifier");
        }
        result.Add(name, EntryOf(r));
      }
    }
    done += n;
  }
  // Reached with the flag still set when every sector began with a zero byte and so held no
  // records.
  if (first_record) ThrowBad(where + " does not start with its own record");
  return result;
}

std::size_t IsoVolume::ReadFile(const IsoEntry& file, std::uint64_t offset, char* out,
                                std::size_t size) const {
  // Also covers an empty file, and keeps the subtraction on the next line from wrapping.
  if (offset >= file.size) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, file.size - offset));
  const std::uint64_t first = offset / kSectorSize;
  // For offset 3000 and size 2000, first is 1, last is 4999 / 2048 = 2 and skip is 952: two
  // sectors are read and 2000 bytes copied from byte 952.
  const std::uint64_t last = (offset + size - 1) / kSectorSize;
  const std::uint64_t skip = offset % kSectorSize;
  if (skip == 0 && size % kSectorSize == 0) {  // whole sectors: straight into `out`
    image_.Read(file.extent + first, last - first + 1, out);
    return size;
  }
  // The image is read in whole sectors, while `out` need only hold `size` bytes, so a partial
  // range goes through a buffer of its own.
  std::vector<char> sectors(static_cast<std::size_t>((last - first + 1) * kSectorSize));
  image_.Read(file.extent + first, last - first + 1, sectors.data());
  std::memcpy(out, sectors.data() + skip, size);
  return size;
}

}  // namespace tvr
