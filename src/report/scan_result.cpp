#include "report/scan_result.h"

#include <utility>

namespace quelbar {

ScanResult::ScanResult(std::unique_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {}

void ScanResult::Add(Entry entry) {
  entries_.push_back(std::move(entry));
  renderer_->Render(entries_.back());
}

void ScanResult::Begin() { Add(Entry{Entry::Kind::Begin, {}, {}, {}}); }

void ScanResult::AddChannel(Channel channel) { Add(Entry{Entry::Kind::Channel, std::move(channel), {}, {}}); }

void ScanResult::AddFailure(Failure failure) { Add(Entry{Entry::Kind::Failure, {}, std::move(failure), {}}); }

void ScanResult::AddNote(std::string text) { Add(Entry{Entry::Kind::Note, {}, {}, std::move(text)}); }

void ScanResult::AddLine(std::string text) { Add(Entry{Entry::Kind::Line, {}, {}, std::move(text)}); }

void ScanResult::AddClosingText(std::string text) {
  Add(Entry{Entry::Kind::ClosingText, {}, {}, std::move(text)});
}

void ScanResult::End() { Add(Entry{Entry::Kind::End, {}, {}, {}}); }

void ScanResult::EndFatally(std::string text) {
  fatal_ = true;
  Add(Entry{Entry::Kind::Fatal, {}, {}, std::move(text)});
}

void ScanResult::Finish() {
  if (finished_) return;
  finished_ = true;
  renderer_->Finish(*this);
}

std::vector<Channel> ScanResult::Channels() const {
  std::vector<Channel> channels;
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::Kind::Channel) channels.push_back(entry.channel);
  }
  return channels;
}

std::vector<Failure> ScanResult::Failures() const {
  std::vector<Failure> failures;
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::Kind::Failure) failures.push_back(entry.failure);
  }
  return failures;
}

}  // namespace quelbar
