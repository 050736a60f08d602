// Fuzz target: the writers under short writes. Lines (in pieces), stream writes and record
// appends, some cut short by the fault seam part-way: every file holds exactly the writes
// that succeeded, whole, in order, and nothing of the ones that failed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/file_system.h"
#include "scratch_dir.h"

namespace {

using tvr::fuzz::ScratchDir;

void Require(bool holds) {
  if (!holds) std::abort();
}

std::string Read(const std::string& name) {
  std::ifstream in(ScratchDir() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  for (const char* name : {"LOG.TXT", "STREAM.DAT", "RECORDS.DAT"}) {
    std::filesystem::remove(ScratchDir() + "/" + name);
  }
  tvr::DriveTable drives;
  drives.Map('C', ScratchDir());
  tvr::FileSystem files(drives, ScratchDir());
  constexpr std::size_t kRecord = 7;
  tvr::TextOutput log = files.OpenTextOutput("C:\\LOG.TXT");
  tvr::ByteStream stream =
      files.OpenByteStream("C:\\STREAM.DAT", tvr::Access::kReadWrite, tvr::Sharing::kDenyNone);
  tvr::RecordFile records = files.OpenRecordFile(
      "C:\\RECORDS.DAT", kRecord, tvr::Access::kReadWrite, tvr::Sharing::kCompatibility);
  std::string log_expected, stream_expected, records_expected;
  std::int64_t record_count = 0;
  while (in.remaining_bytes() > 0) {
    const int kind = in.ConsumeIntegralInRange(0, 2);
    const std::int64_t cut = in.ConsumeIntegralInRange<std::int64_t>(-1, 40);
    if (cut >= 0) files.faults().Add({tvr::FileOp::kWrite, "", 61, 0, 1, cut});
    bool failed = false;
    try {
      if (kind == 0) {
        const std::string a = in.ConsumeRandomLengthString(20);
        const std::string b = in.ConsumeRandomLengthString(20);
        log.WriteLine({a, b});
        log_expected += a + b + "\r\n";
      } else if (kind == 1) {
        const std::string bytes = in.ConsumeRandomLengthString(30);
        stream.Write(bytes);
        stream_expected += bytes;
      } else {
        std::string record = in.ConsumeRandomLengthString(kRecord);
        records.WriteRecord(record_count + 1, record);
        record.resize(kRecord, '\0');
        records_expected += record;
        ++record_count;
      }
    } catch (const tvr::DosError& error) {
      Require(error.code() == 61 && cut >= 0);
      failed = true;
    }
    Require(failed == (cut >= 0));  // a short write fails, however much of it got out
    Require(Read("LOG.TXT") == log_expected);
    Require(Read("STREAM.DAT") == stream_expected);
    Require(Read("RECORDS.DAT") == records_expected);
  }
  return 0;
}
