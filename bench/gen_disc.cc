// Writes synthetic discs and boards for the benchmark into a new directory: listed files are
// sparse (truncated to their length), so a disc of 100,000 files costs almost no disk space.
//
// usage: gen_disc wide DEST [DIRS [FILES]]      Walnut Creek, DIRS directories of FILES files
//        gen_disc deep DEST [FILES]             Walnut Creek, one directory of FILES files
//        gen_disc nightowl DEST [DIRS [FILES]]  Night Owl 15, DIRS directories of FILES files
//        gen_disc board DEST [DATA_FILES]       a board in DEST/BBS whose DATA directory holds
//                                               DATA_FILES non-empty area data files
//        gen_disc real DEST SOURCE              a real disc from SOURCE/SIZES.txt (length TAB
//                                               path per file) and SOURCE/listings (the
//                                               listings' own bytes), e.g. tests/data/cpm-1994
//        gen_disc image DEST.iso SOURCE         an ISO 9660 image of the disc in directory
//                                               SOURCE: names in capitals, and a sparse file
//                                               in SOURCE a hole in the image, so an image of
//                                               50 GB of listed files costs no disk space
// Defaults: wide 1000 x 100, deep 100000, nightowl 1000 x 100, board 20000. DEST must not
// exist. Prints one line: what was made and how many entries its listings name.
//
// Listings name files in capitals; on the disc one name in three is lower case and one in
// three mixed case, and index paths are lower case over capital directories, as on real discs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gen_disc: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) Fail("mkdir " + path);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("create " + path);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) Fail("write " + path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (close(fd) != 0) Fail("close " + path);
}

// A file of `length` bytes that holds no data blocks.
void WriteSparse(const std::string& path, std::int64_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("create " + path);
  if (ftruncate(fd, length) != 0) Fail("truncate " + path);
  if (close(fd) != 0) Fail("close " + path);
}

// Sizes and description lengths from a fixed sequence, so every run makes the same disc.
struct Sequence {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

std::string Format(const char* format, long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The name as it stands on the disc for the listing's `name` (capitals).
std::string NameOnDisc(std::string name, long index) {
  if (index % 3 == 1) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if (index % 3 == 2) {
    for (std::size_t i = 1; i < name.size(); ++i) {
      name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
  }
  return name;
}

const std::string kWords =
    "utility for the command line with documentation and sample files, shareware, "
    "registered version available from the author; needs 512K and a hard disk. ";

// One listing for `files` files of directory `dir`: a heading block of blank-led lines,
// then per file a name in columns 1-12 and a description from `description_column`, with a
// continuation line now and then. The files themselves go to `host_dir`.
std::string MakeListing(const std::string& host_dir, long dir, long files,
                        std::size_t description_column, Sequence& seq) {
  std::string listing = " Synthetic benchmark disc\r\n ------------------------\r\n";
  listing += " Directory " + std::to_string(dir) + "\r\n ------------------------\r\n";
  for (long f = 0; f < files; ++f) {
    const std::string name = Format("F%07ld.ZIP", f);  // 12 characters
    WriteSparse(host_dir + "/" + NameOnDisc(name, f), 1024 + seq.Next() % (1 << 20));
    std::string line = name;
    line.resize(description_column - 1, ' ');
    line += "File " + std::to_string(f) + " of directory " + std::to_string(dir) + ": ";
    line += kWords.substr(0, seq.Next() % kWords.size());
    listing += line + "\r\n";
    if (f % 7 == 3) listing += "             | continued description of the file above\r\n";
  }
  return listing;
}

long Count(int argc, char** argv, int index, long fallback) {
  if (argc <= index) return fallback;
  char* end = nullptr;
  const long value = std::strtol(argv[index], &end, 10);
  if (*end != '\0' || value < 0) {
    std::fprintf(stderr, "gen_disc: not a count: %s\n", argv[index]);
    std::exit(2);
  }
  return value;
}

// Walnut Creek: _BBS/DIRS.TXT naming "\dNNNNN" over the directories DNNNNN, each with its
// FILES.BBS.
long MakeWalnutCreek(const std::string& dest, long dirs, long files) {
  Sequence seq;
  MakeDir(dest + "/_BBS");
  std::string index;
  for (long d = 0; d < dirs; ++d) {
    const std::string dir = Format("D%05ld", d);
    MakeDir(dest + "/" + dir);
    WriteFile(dest + "/" + dir + "/FILES.BBS", MakeListing(dest + "/" + dir, d, files, 14, seq));
    std::string line = Format("\\d%05ld", d);
    line.resize(41, ' ');
    index += line + "Generated directory " + std::to_string(d) + "\r\n";
  }
  WriteFile(dest + "/_BBS/DIRS.TXT", index);
  return dirs * files;
}

// Night Owl 15: NIGHT/TEXT/DIR0 naming directory numbers 1 to DIRS, whose directories
// lie at the root as 0, the number (two digits up to 99) and A. Every tenth directory has
// no files.bbs, so its listing is the disc's own NIGHT/TEXT/DIR<n> (descriptions from
// column 34); the others have both.
long MakeNightOwl(const std::string& dest, long dirs, long files) {
  Sequence seq;
  MakeDir(dest + "/NIGHT");
  MakeDir(dest + "/NIGHT/TEXT");
  std::string index = "Night Owl 15 -- synthetic benchmark disc\r\n";
  for (long n = 1; n <= dirs; ++n) {
    const std::string dir = n < 10 ? Format("00%ldA", n) : Format("0%ldA", n);
    const std::string host_dir = dest + "/" + dir;
    MakeDir(host_dir);
    if (n % 10 == 0) {
      WriteFile(dest + "/NIGHT/TEXT/DIR" + std::to_string(n),
                MakeListing(host_dir, n, files, 34, seq));
    } else {
      WriteFile(host_dir + "/FILES.BBS", MakeListing(host_dir, n, files, 14, seq));
    }
    std::string line = "Generated directory " + std::to_string(n);
    line.resize(37, ' ');
    index += line + std::to_string(n) + "\r\n";
  }
  WriteFile(dest + "/NIGHT/TEXT/DIR0", index);
  return dirs * files;
}

// A board in DEST/BBS (map C: to DEST): syspaths.cfg with DataFileDir C:\BBS\DATA, one topic
// G in dbgroup.cfg, an empty database.cfg, and CD000000.DAT onwards in DATA, one entry long.
void MakeBoard(const std::string& dest, long data_files) {
  const std::string board = dest + "/BBS";
  MakeDir(board);
  MakeDir(board + "/DATA");
  std::string paths(360, ' ');
  paths.replace(280, 11, "C:\\BBS\\DATA");
  paths.replace(320, 40, 40, '\0');
  WriteFile(board + "/syspaths.cfg", paths);
  std::string topic(128, '\0');
  topic.replace(0, 52, "FGGenerated topic" + std::string(35, ' '));
  WriteFile(board + "/dbgroup.cfg", topic);
  WriteFile(board + "/database.cfg", "");
  for (long n = 0; n < data_files; ++n) {
    WriteSparse(board + "/DATA/" + Format("CD%06ld.DAT", n), 582);
  }
}

// Every directory on the way to `path` (below an existing DEST), made once.
void MakeParents(const std::string& dest, std::string_view path) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = dest + "/" + std::string(path.substr(0, slash));
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + dir);
  }
}

// The files of SOURCE/SIZES.txt: a listing's bytes where SOURCE/listings holds the file, a
// sparse file of the recorded length otherwise. Returns the number of files made.
long MakeRealDisc(const std::string& dest, const std::string& source) {
  std::ifstream sizes(source + "/SIZES.txt", std::ios::binary);
  if (!sizes) Fail("open " + source + "/SIZES.txt");
  long made = 0;
  std::string row;
  while (std::getline(sizes, row)) {
    const std::size_t tab = row.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = row.substr(tab + 1);
    MakeParents(dest, path);
    std::ifstream listing(source + "/listings/" + path, std::ios::binary);
    if (listing) {
      std::ostringstream bytes;
      bytes << listing.rdbuf();
      WriteFile(dest + "/" + path, bytes.str());
    } else {
      WriteSparse(dest + "/" + path, std::strtoll(row.c_str(), nullptr, 10));
    }
    ++made;
  }
  return made;
}

// ---------------------------------------------------------------------------------------
// ISO 9660 image of a directory tree: sectors 0-15 empty, 16 the primary volume descriptor,
// 17 the terminator, then every directory's records (depth first), then the files' data.
// No path tables: readers that go by directory records do not need them.

constexpr std::uint64_t kIsoSector = 2048;

struct IsoNode {
  std::string id;         // the identifier as recorded: capitals, ";1" after a file's name
  std::string host_path;  // "" for the root's parent record
  bool directory = false;
  std::uint64_t size = 0;    // bytes: a file's length, a directory's records in whole sectors
  std::uint64_t extent = 0;  // first sector
  std::vector<IsoNode> children;
};

void PutBoth32(std::string& out, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) {
    out[at + i] = static_cast<char>(value >> (8 * i));
    out[at + 7 - i] = static_cast<char>(value >> (8 * i));
  }
}

void PutBoth16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value);
  out[at + 1] = static_cast<char>(value >> 8);
  out[at + 2] = static_cast<char>(value >> 8);
  out[at + 3] = static_cast<char>(value);
}

// One directory record: length, extended attribute length, extent, data length, time,
// flags, unit size, gap, volume sequence number, identifier length, identifier, pad.
std::string IsoRecord(std::string_view id, const IsoNode& node) {
  std::string record(33 + id.size() + (id.size() % 2 == 0 ? 1 : 0), '\0');
  record[0] = static_cast<char>(record.size());
  PutBoth32(record, 2, node.extent);
  PutBoth32(record, 10, node.size);
  record[18] = 94;  // 1994-01-01 00:00:00, time zone 0
  record[19] = 1;
  record[20] = 1;
  record[25] = node.directory ? 2 : 0;
  PutBoth16(record, 28, 1);
  record[32] = static_cast<char>(id.size());
  record.replace(33, id.size(), id);
  return record;
}

IsoNode ScanTree(const std::string& host_path) {
  IsoNode node;
  node.host_path = host_path;
  node.directory = true;
  DIR* dir = opendir(host_path.c_str());
  if (dir == nullptr) Fail("opendir " + host_path);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = host_path + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) Fail("stat " + path);
    std::string id = name;
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (S_ISDIR(st.st_mode)) {
      IsoNode child = ScanTree(path);
      child.id = id;
      node.children.push_back(std::move(child));
    } else {
      IsoNode child;
      child.id = id + ";1";
      child.host_path = path;
      child.size = static_cast<std::uint64_t>(st.st_size);
      node.children.push_back(std::move(child));
    }
  }
  closedir(dir);
  std::sort(node.children.begin(), node.children.end(),
            [](const IsoNode& a, const IsoNode& b) { return a.id < b.id; });
  return node;
}

// Records never cross a sector: one that does not fit starts the next sector.
std::uint64_t DirectoryBytes(const IsoNode& dir) {
  std::uint64_t bytes = 2 * 34;  // the records of the directory itself and its parent
  for (const IsoNode& child : dir.children) {
    const std::uint64_t length = 33 + child.id.size() + (child.id.size() % 2 == 0 ? 1 : 0);
    if (bytes % kIsoSector + length > kIsoSector) bytes += kIsoSector - bytes % kIsoSector;
    bytes += length;
  }
  return (bytes + kIsoSector - 1) / kIsoSector * kIsoSector;
}

void PlaceDirectories(IsoNode& dir, std::uint64_t& next) {
  dir.size = DirectoryBytes(dir);
  dir.extent = next;
  next += dir.size / kIsoSector;
  for (IsoNode& child : dir.children) {
    if (child.directory) PlaceDirectories(child, next);
  }
}

void PlaceFiles(IsoNode& dir, std::uint64_t& next) {
  for (IsoNode& child : dir.children) {
    if (child.directory) {
      PlaceFiles(child, next);
    } else {
      child.extent = next;
      next += (child.size + kIsoSector - 1) / kIsoSector;
    }
  }
}

void WriteAt(int fd, const std::string& bytes, std::uint64_t sector) {
  if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector * kIsoSector)) !=
      static_cast<ssize_t>(bytes.size())) {
    Fail("write image");
  }
}

void WriteTree(int fd, const IsoNode& dir, const IsoNode& parent) {
  std::string records =
      IsoRecord(std::string(1, '\0'), dir) + IsoRecord(std::string(1, '\1'), parent);
  for (const IsoNode& child : dir.children) {
    const std::string record = IsoRecord(child.id, child);
    if (records.size() % kIsoSector + record.size() > kIsoSector) {
      records.resize(records.size() + kIsoSector - records.size() % kIsoSector, '\0');
    }
    records += record;
  }
  records.resize(dir.size, '\0');
  WriteAt(fd, records, dir.extent);
  for (const IsoNode& child : dir.children) {
    if (child.directory) {
      WriteTree(fd, child, dir);
      continue;
    }
    struct stat st {};
    if (stat(child.host_path.c_str(), &st) != 0) Fail("stat " + child.host_path);
    if (st.st_blocks == 0) continue;  // sparse: a hole in the image too
    std::ifstream in(child.host_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    WriteAt(fd, bytes.str(), child.extent);
  }
}

void MakeImage(const std::string& dest, const std::string& source) {
  IsoNode root = ScanTree(source);
  std::uint64_t next = 18;
  PlaceDirectories(root, next);
  PlaceFiles(root, next);
  const int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("create " + dest);
  std::string pvd(kIsoSector, '\0');
  pvd[0] = 1;
  pvd.replace(1, 5, "CD001");
  pvd[6] = 1;
  pvd.replace(8, 32, std::string(32, ' '));
  pvd.replace(40, 32, "BENCHMARK" + std::string(23, ' '));
  PutBoth32(pvd, 80, next);
  PutBoth16(pvd, 120, 1);
  PutBoth16(pvd, 124, 1);
  PutBoth16(pvd, 128, kIsoSector);
  pvd.replace(156, 34, IsoRecord(std::string(1, '\0'), root));
  pvd[881] = 1;
  WriteAt(fd, pvd, 16);
  std::string terminator(kIsoSector, '\0');
  terminator[0] = static_cast<char>(255);
  terminator.replace(1, 5, "CD001");
  terminator[6] = 1;
  WriteAt(fd, terminator, 17);
  WriteTree(fd, root, root);
  if (ftruncate(fd, static_cast<off_t>(next * kIsoSector)) != 0) Fail("truncate " + dest);
  if (close(fd) != 0) Fail("close " + dest);
  std::printf("image %s of %s, %llu sectors\n", dest.c_str(), source.c_str(),
              static_cast<unsigned long long>(next));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: gen_disc wide|deep|nightowl|board|real DEST [COUNTS...]\n"
                 "  wide DEST [DIRS [FILES]]   deep DEST [FILES]\n"
                 "  nightowl DEST [DIRS [FILES]]   board DEST [DATA_FILES]\n"
                 "  real DEST SOURCE   image DEST.iso SOURCE\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::string dest = argv[2];
  long entries = 0;
  if (kind == "wide") {
    MakeDir(dest);
    entries = MakeWalnutCreek(dest, Count(argc, argv, 3, 1000), Count(argc, argv, 4, 100));
  } else if (kind == "deep") {
    MakeDir(dest);
    entries = MakeWalnutCreek(dest, 1, Count(argc, argv, 3, 100000));
  } else if (kind == "nightowl") {
    MakeDir(dest);
    entries = MakeNightOwl(dest, Count(argc, argv, 3, 1000), Count(argc, argv, 4, 100));
  } else if (kind == "real" && argc == 4) {
    MakeDir(dest);
    const long files = MakeRealDisc(dest, argv[3]);
    std::printf("real %s, %ld files\n", dest.c_str(), files);
    return 0;
  } else if (kind == "image" && argc == 4) {
    MakeImage(dest, argv[3]);
    return 0;
  } else if (kind == "board") {
    MakeDir(dest);
    const long data_files = Count(argc, argv, 3, 20000);
    MakeBoard(dest, data_files);
    std::printf("board %s/BBS (map C: to %s), %ld data files\n", dest.c_str(), dest.c_str(),
                data_files);
    return 0;
  } else {
    std::fprintf(stderr, "gen_disc: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::printf("%s %s, %ld entries\n", kind.c_str(), dest.c_str(), entries);
  return 0;
}
