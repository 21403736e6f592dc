// The record of one run: what happened, in order. The run adds entries as it
// goes; the renderer of the run's output form turns them into bytes. The
// line-wise forms write each entry as it is added, so that output that breaks
// half-way loses nothing already written; the plugin form waits for the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/channel.h"

namespace quelbar {

// How bad a failure is for a monitor that judges the run as a whole.
enum class Severity {
  Warning,   // a request or a value was refused; the run went on
  Critical,  // the controller is unreachable or the run could not finish
  Unknown,   // the run could not judge: its set-up is wrong
};

struct Failure {
  // The failure as the result document shows it after "# Error: ".
  std::string text;
  // The function that failed, as the check run names it; empty for a failure
  // that is no controller function.
  std::string function;
  Severity severity = Severity::Warning;
  // Known to the verdict of the plugin form only: the result documents stay
  // silent about it (a run that ends before its document, without a profile).
  bool quiet = false;
};

struct Entry {
  enum class Kind {
    Begin,        // the document opens
    Channel,      // a channel
    Failure,      // something failed
    Note,         // something the reader should know; no failure
    Line,         // a line as it stands (the check run's diagnosis)
    ClosingText,  // the text the monitor shows as the run's message
    End,          // the document closes
    Fatal,        // the run ended early; the document closes with an error
  };
  Kind kind;
  Channel channel;  // Kind::Channel
  Failure failure;  // Kind::Failure
  std::string text;  // Note, Line, ClosingText, Fatal
};

class ScanResult;

// Turns the entries of a run into the bytes of one output form.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Called as each entry is added.
  virtual void Render(const Entry& entry) = 0;
  // Called once when the run is over.
  virtual void Finish(const ScanResult&) {}
  // The process's exit code for this run.
  virtual int ExitCode(const ScanResult&) const { return 0; }
};

class ScanResult {
 public:
  explicit ScanResult(std::unique_ptr<Renderer> renderer);

  // What the run is about (the profile's description), for the forms that
  // name it in their verdict line.
  void SetSubject(std::string subject) { subject_ = std::move(subject); }
  const std::string& Subject() const { return subject_; }

  void Begin();
  void AddChannel(Channel channel);
  void AddFailure(Failure failure);
  void AddNote(std::string text);
  void AddLine(std::string text);
  void AddClosingText(std::string text);
  void End();
  // Closes the document with an error; nothing is added after it.
  void EndFatally(std::string text);
  // The run is over: renders what waits for the whole run. Once only.
  void Finish();

  int ExitCode() const { return renderer_->ExitCode(*this); }
  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<Channel> Channels() const;
  std::vector<Failure> Failures() const;
  bool Fatal() const { return fatal_; }
  bool Finished() const { return finished_; }

 private:
  void Add(Entry entry);

  std::unique_ptr<Renderer> renderer_;
  std::string subject_;
  std::vector<Entry> entries_;
  bool fatal_ = false;
  bool finished_ = false;
};

}  // namespace quelbar
