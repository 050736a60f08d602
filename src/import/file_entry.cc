// The file-entry writer.
#include "import/file_entry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "import/error_policy.h"
#include "import/file_area.h"
#include "platform/dos/file_system.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

namespace {

constexpr std::size_t kEntrySize = FileEntryRecord::kSize;

// Sets the sequence number of the encoded entry that starts at `at`.
void SetSequence(std::string& bytes, std::size_t at, std::int32_t sequence) {
  const auto value = static_cast<std::uint32_t>(sequence);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + entry_layout::kEntrySequence + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// Entries `first` to `first + count - 1` of the batch are on the data file, written at
// `offset`: each is now shown, then counted, and the next entry's sequence number moves on.
void Account(ImportState& state, std::size_t first, std::size_t count, std::int64_t offset) {
  ImportState::EntryBatch& batch = state.batch;
  Steps run(state, Policy::kFileEntryWriter);
  // The journal's record of what went to the file.
  ImportState::AppendedData* data = state.appended.empty() ? nullptr : &state.appended.back();
  if (offset != batch.data_end && data != nullptr) {
    // Another program appended to the data file since this run's last entry: its records
    // stay, ours follow them, and what the file holds is no longer only what was hashed.
    data->shared = true;
    const std::int64_t records =
        std::max<std::int64_t>(offset - batch.data_end, 0) / static_cast<std::int64_t>(kEntrySize);
    if (state.observer != nullptr) {
      state.observer->OtherProgramAppended(AreaDataFilePath(state, data->area_name), records);
    }
  }
  batch.data_end = offset + static_cast<std::int64_t>(count * kEntrySize);
  if (data != nullptr && !data->shared) {
    data->bytes.Add(std::string_view(batch.bytes).substr(first * kEntrySize, count * kEntrySize));
  }
  for (std::size_t k = first; k < first + count; ++k) {
    const ImportState::EntryBatch::Pending& entry = batch.pending[k];
    // Report it, then count it.
    run([&] {
      if (state.observer == nullptr) return;
      state.observer->EntryWritten(EntryProgress{
          batch.area_description, entry.file_name, entry.file_size, state.files_uploaded + 1,
          state.bytes_uploaded + entry.file_size, entry.missing});
    });
    run([&] {
      state.bytes_uploaded += entry.file_size;
      state.files_uploaded += 1;
    });
    // The next entry's sequence number.
    run([&] { state.entry_sequence_counter += 2; });
  }
}

// Empties the batch when its write ends, however it ends.
struct BatchDone {
  ImportState::EntryBatch& batch;
  ~BatchDone() {
    batch.bytes.clear();
    batch.pending.clear();
    batch.flushing = false;
  }
};

}  // namespace

std::string_view ListedName(std::string_view line) {
  return TrimTrailingBlanks(TrimLeadingBlanks(line.substr(0, entry_layout::kFileNameWidth)));
}

std::optional<std::int64_t> MeasureListedFile(FileSystem& fs, std::string_view dos_path) {
  try {
    return fs.MeasureLength(dos_path);
  } catch (const DosError& error) {
    if (error.code() != dos_code::kPathNotFound && error.code() != dos_code::kBadFileName) throw;
    return std::nullopt;
  }
}

void WriteFileEntry(ImportState& state, const AreaRecord& area, std::string_view line,
                    std::string_view description) {
  Steps run(state, Policy::kFileEntryWriter);
  ImportState::EntryBatch& batch = state.batch;
  FileEntryRecord& entry = batch.entry;

  // Every field starts from the value a new entry gets: FileSize 0 among them, so a
  // measurement that fails and is skipped never carries the size of the entry before.
  // The steps below set only the fields reset here, so every other one still holds a new
  // entry's value, as it was made; the texts keep their storage from entry to entry.
  run([&] {
    static const FileEntryRecord kNewEntry;
    entry.file_description = description;  // cut to its width when encoded
    entry.upload_stamp = kNewEntry.upload_stamp;
    entry.file_size = kNewEntry.file_size;
    entry.file_name = kNewEntry.file_name;
    entry.entry_area_name = kNewEntry.entry_area_name;
    entry.entry_sequence = kNewEntry.entry_sequence;
  });
  // The upload stamp: the date is read first, then the time.
  run([&] {
    const CalendarDate today = state.clock.Today();
    const TimeOfDay now = state.clock.Now();
    ImportState::Stamp& last = state.last_stamp;
    if (last.text.empty() || today != last.date || now != last.time) {
      std::string stamp = FormatDate(today);
      stamp += ' ';
      stamp += FormatTime(now);
      last.text.assign(TrimBlanks(stamp));
      last.date = today;
      last.time = now;
    }
    entry.upload_stamp = last.text;  // blank-filled to its width when encoded
  });
  // The file name the line lists.
  run([&] { entry.file_name = FixedText(ListedName(line), entry_layout::kFileNameWidth); });
  // Measure the file in the area's directory. Measuring never creates: a listed file that
  // is missing gets FileSize 0, and so does a name that cannot lead to a file on the disc.
  bool missing = false;
  run([&] {
    std::string& path = batch.measure_path;
    path.assign(TrimTrailingBlanks(area.area_path));
    path += '\\';
    path += TrimTrailingBlanks(entry.file_name);
    const std::optional<std::int64_t> measured = MeasureListedFile(state.fs, path);
    missing = !measured;
    const std::int64_t length = measured.value_or(0);
    entry.file_size = static_cast<std::int32_t>(
        std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
  });
  // The area and the entry's sequence number: the one after the pending entries'.
  run([&] {
    entry.entry_area_name = area.area_name;
    entry.entry_sequence =
        state.entry_sequence_counter + 2 * static_cast<std::int32_t>(batch.pending.size());
  });
  // The entry joins the batch; it is shown and counted once the batch is written.
  run([&] {
    if (batch.pending.empty()) {
      batch.area_description = area.area_description;
      // Room for a whole batch at once: grown by doubling it would pass the batch's bound
      // and hold two copies while it moved.
      batch.bytes.reserve(kMostBatchBytes);
    }
    entry.AppendTo(batch.bytes);
    batch.pending.push_back({entry.file_name, entry.file_size, missing});
  });
  if (batch.bytes.size() + kEntrySize > kMostBatchBytes) FlushEntries(state);
}

void FlushEntries(ImportState& state) {
  ImportState::EntryBatch& batch = state.batch;
  if (batch.pending.empty() || batch.flushing) return;
  batch.flushing = true;
  const BatchDone done{batch};
  const std::size_t count = batch.pending.size();
  // All the entries in one write. When it fails, the entries before the one it failed on
  // are on the file, and the failed write is the first attempt of that entry's; it and the
  // entries after it then go one at a time, each under the policy. An entry not written
  // keeps its sequence number for the next.
  std::size_t next = 0;  // the first entry not on the file
  int attempt = 1;       // of its write
  bool one_at_a_time = false;
  while (next < count) {
    const std::size_t take = one_at_a_time ? 1 : count - next;
    if (one_at_a_time) SetSequence(batch.bytes, next * kEntrySize, state.entry_sequence_counter);
    ByteStream::Appended appended;
    Answer answer = Answer::kAgain;
    try {
      state.area_data_file.AppendRecords(
          std::string_view(batch.bytes).substr(next * kEntrySize, take * kEntrySize), kEntrySize,
          appended);
    } catch (...) {
      if (appended.records > 0) {
        Account(state, next, appended.records, appended.offset);
        next += appended.records;
        attempt = 1;
      }
      answer = AnswerFailure(state, Policy::kFileEntryWriter, attempt, {});
      one_at_a_time = true;
      if (answer == Answer::kSkipped) {
        ++next;
        attempt = 1;
      } else {
        ++attempt;
      }
      continue;
    }
    Account(state, next, take, appended.offset);
    next += take;
    attempt = 1;
  }
}

void WritePendingEntries(ImportState& state) {
  ImportState::EntryBatch& batch = state.batch;
  if (batch.pending.empty() || batch.flushing) return;
  batch.flushing = true;
  const BatchDone done{batch};
  ByteStream::Appended appended;
  try {
    state.area_data_file.AppendRecords(batch.bytes, kEntrySize, appended);
  } catch (...) {
    // What went out before the failure is on the file, and counted; the rest is dropped.
    if (appended.records > 0) Account(state, 0, appended.records, appended.offset);
    throw;
  }
  Account(state, 0, batch.pending.size(), appended.offset);
}

}  // namespace tvr
