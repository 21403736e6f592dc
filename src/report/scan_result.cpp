/*
 * Keeps the entries of a run in order and passes each one to the renderer as it arrives. The
 * public adders build an Entry of the fitting kind and go through one private step that stores,
 * renders and flushes it. The queries filter this same record, so they reflect what was added up
 * to the call. Finish belongs after the last entry, since it hands the renderer the whole record.
 */
#include "report/scan_result.h"

#include <algorithm>
#include <utility>

namespace quelbar {

// Room for the entries of a default run, so that the record is not moved as it grows.
constexpr std::size_t kUsualEntries = 16;

ScanResult::ScanResult(std::unique_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {
  entries_.reserve(kUsualEntries);
}

void ScanResult::Add(Entry entry) {
  // Stored before it is rendered, so the entry is on record even if the renderer throws. The
  // renderer gets a reference into the vector, which is valid until a later entry makes the vector
  // grow past its reserved room.
  entries_.push_back(std::move(entry));
  renderer_->Render(entries_.back());
  renderer_->Flush();
}

namespace {

Entry TextEntry(Entry::Kind kind, std::string text) {
  // The braces fill Entry by position: kind, channel, failure, finding, text. A new field ahead of
  // text would shift the values; caution keeps its default of false.
  Entry entry{kind, {}, {}, {}, std::move(text)};
  return entry;
}

}  // namespace

void ScanResult::Begin() { Add(TextEntry(Entry::Kind::Begin, {})); }

void ScanResult::AddChannel(Channel channel) {
  Entry entry = TextEntry(Entry::Kind::Channel, {});
  entry.channel = std::move(channel);
  Add(std::move(entry));
}

void ScanResult::AddFailure(Failure failure) {
  Entry entry = TextEntry(Entry::Kind::Failure, {});
  entry.failure = std::move(failure);
  Add(std::move(entry));
}

void ScanResult::AddFinding(Finding finding) {
  Entry entry = TextEntry(Entry::Kind::Finding, {});
  entry.finding = std::move(finding);
  Add(std::move(entry));
}

void ScanResult::AddNote(std::string text) { Add(TextEntry(Entry::Kind::Note, std::move(text))); }

void ScanResult::AddCaution(std::string text) {
  // A caution is a Note with a flag, so a search for the kind Note finds it as well.
  Entry entry = TextEntry(Entry::Kind::Note, std::move(text));
  entry.caution = true;
  Add(std::move(entry));
}

void ScanResult::AddHint(std::string text) { Add(TextEntry(Entry::Kind::Hint, std::move(text))); }

void ScanResult::AddLine(std::string text) { Add(TextEntry(Entry::Kind::Line, std::move(text))); }

void ScanResult::MarkConnected() { Add(TextEntry(Entry::Kind::Connected, {})); }

void ScanResult::AddClosingText(std::string text) { Add(TextEntry(Entry::Kind::ClosingText, std::move(text))); }

void ScanResult::End() { Add(TextEntry(Entry::Kind::End, {})); }

// Records Fatal but no End, and the missing End is how Judged tells a run cut short from a
// complete one.
void ScanResult::EndFatally(std::string text) { Add(TextEntry(Entry::Kind::Fatal, std::move(text))); }

void ScanResult::Finish() {
  if (finished_) return;
  // Set before the renderer is called, so a second call returns early even when the first one
  // threw.
  finished_ = true;
  renderer_->Finish(*this);
  renderer_->Flush();
}

std::vector<Channel> ScanResult::Channels() const {
  std::vector<Channel> channels;
  for (const Entry& entry : entries_) {
    // Channels carried inside a finding are not collected, only those added as entries of their
    // own.
    if (entry.kind == Entry::Kind::Channel) channels.push_back(entry.channel);
  }
  return channels;
}

std::vector<Failure> ScanResult::Failures() const {
  std::vector<Failure> failures;
  // Fatal entries are left out here; JudgedFailures adds them.
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::Kind::Failure) failures.push_back(entry.failure);
    // The optional failure decides, not the finding's status: a finding marked Failed without one
    // adds nothing.
    if (entry.kind == Entry::Kind::Finding && entry.finding.failure) failures.push_back(*entry.finding.failure);
  }
  return failures;
}

std::vector<Finding> ScanResult::Findings(Finding::Topic topic) const {
  std::vector<Finding> findings;
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::Kind::Finding && entry.finding.topic == topic) findings.push_back(entry.finding);
  }
  return findings;
}

std::vector<std::string> ScanResult::Cautions() const {
  std::vector<std::string> texts;
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::Kind::Note && entry.caution) texts.push_back(entry.text);
  }
  return texts;
}

bool ScanResult::Has(Entry::Kind kind) const {
  return std::any_of(entries_.begin(), entries_.end(), [kind](const Entry& entry) { return entry.kind == kind; });
}

}  // namespace quelbar
