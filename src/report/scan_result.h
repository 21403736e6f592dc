// The record of one run: what happened, in order. The run adds entries as it
// goes; the renderer of the run's output form turns them into bytes. The
// line-wise forms write each entry as it is added, so that output that breaks
// half-way loses nothing already written; the plugin form waits for the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/channel.h"
#include "report/state.h"

namespace quelbar {

struct Failure {
  // The failure as the result document shows it after "# Error: ".
  std::string text;
  // The function that failed, as the check run names it; empty for a failure
  // that is no controller function.
  std::string function;
  // How bad it is for a monitor that judges the run as a whole: Warning,
  // Critical or Unknown.
  State state = State::Warning;
  // Known to the verdict of the plugin form only: the result documents stay
  // silent about it (a run that ends before its document, without a profile).
  bool quiet = false;

  // A failure that is no controller function.
  static Failure Plain(std::string text, State state = State::Warning, bool quiet = false) {
    return Failure{std::move(text), "", state, quiet};
  }
};

// One thing a run looked at and what came of it: an answer the check run
// shows, a health item, a process value. The documents show its failure, if
// any, where it happened and its channels where the run places them; the
// check run shows it as a line.
struct Finding {
  enum class Topic {
    Request,  // an answer of the controller that the check run shows
    Health,   // a health item (SPS-Health.:)
    Value,    // a process value (SPS-Value..:)
  };
  enum class Status {
    Read,        // read and shown: detail is what was read
    NotOffered,  // the controller does not have it: detail says so in its words
    Failed,      // the request failed: detail is the reason
    Malformed,   // the answer does not hold what it should: detail is what is wrong
    Unshowable,  // read, but it cannot be shown: detail is why
    TooBig,      // its answer alone exceeds the negotiated PDU; not asked for
  };
  Topic topic = Topic::Request;
  // What the item is called: "SPS Catalog", "Health State", "Value Tank Level".
  std::string label;
  // For a value: its address and type as the profile gives them.
  std::string what;
  Status status = Status::Read;
  std::string detail;
  // Something wrong with the controller, in a few words, for the run's
  // closing text; empty when all is well.
  std::string wrong;
  // What the item adds to the document (a sensor run places them after the
  // timing channels).
  std::vector<Channel> channels;
  // Reported as a failure of the run when the item failed.
  std::optional<Failure> failure;
};

struct Entry {
  enum class Kind {
    Begin,        // the document opens
    Channel,      // a channel
    Failure,      // something failed
    Finding,      // an item looked at (and its failure, if any)
    Note,         // something the reader should know; no failure
    Hint,         // a mistake in the set-up that the person setting up a sensor should mend
    Line,         // a line as it stands (the check run's own lines)
    Connected,    // the controller answered the connection: there is something to judge
    ClosingText,  // the text the monitor shows as the run's message
    End,          // the document closes; every requested item was looked at
    Fatal,        // the run ended early; the document closes with an error
  };
  Kind kind;
  Channel channel;  // Kind::Channel
  Failure failure;  // Kind::Failure
  Finding finding;  // Kind::Finding
  std::string text;  // Note, Hint, Line, ClosingText, Fatal
  // A note that every form shows where its reader looks (the plugin's long
  // output, PRTG's message, a comment among Prometheus's samples), for what
  // the run's owner must not miss although the verdict stays.
  bool caution = false;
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
  // Called after each entry and after Finish: what was written for it goes
  // out now, in one piece.
  virtual void Flush() {}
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
  // How the program is called, for a run that ends for its command line: the
  // plugin form shows it after the reason.
  void SetUsage(std::string usage) { usage_ = std::move(usage); }
  const std::string& Usage() const { return usage_; }
  // The check run closes with a line that sums the run up (for the set-ups
  // that use the newer keys or options: the others keep their lines).
  void SumUpAtEnd() { sumUp_ = true; }
  bool SumsUp() const { return sumUp_; }

  void Begin();
  void AddChannel(Channel channel);
  void AddFailure(Failure failure);
  void AddFinding(Finding finding);
  void AddNote(std::string text);
  void AddCaution(std::string text);
  void AddHint(std::string text);
  void AddLine(std::string text);
  void MarkConnected();
  void AddClosingText(std::string text);
  void End();
  // Closes the document with an error; nothing is added after it.
  void EndFatally(std::string text);
  // The run is over: renders what waits for the whole run. Once only.
  void Finish();

  int ExitCode() const { return renderer_->ExitCode(*this); }
  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<Channel> Channels() const;
  // Every failure of the run, those of its findings included, in order.
  std::vector<Failure> Failures() const;
  std::vector<Finding> Findings(Finding::Topic topic) const;
  bool Has(Entry::Kind kind) const;
  // The texts of the cautions, in order.
  std::vector<std::string> Cautions() const;

 private:
  void Add(Entry entry);

  std::unique_ptr<Renderer> renderer_;
  std::string subject_;
  std::string usage_;
  bool sumUp_ = false;
  std::vector<Entry> entries_;
  bool finished_ = false;
};

}  // namespace quelbar
