/*
 * Makes one list request and sorts its reply. NotOffered is asked before Judge, so an item the
 * controller lacks does not become a failure.
 */
#include "run/health_list_read.h"

#include "run/health_findings.h"
#include "run/outcome_check.h"
#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

std::optional<SzlView> ReadHealthList(Run& run, const char* item, SzlId list, SzlAnswer& answer) {
  Reply<SzlAnswer> reply = ReadSzl(*run.client, run, list.id, list.index);
  if (NotOffered(reply)) {
    AddItemNotOffered(run, item, Trim(reply.text));
    return std::nullopt;
  }
  if (std::optional<Failure> failure = Judge(run, reply, HealthLabel(item))) {
    AddItemFailed(run, item, Trim(reply.text), std::move(*failure));
    return std::nullopt;
  }
  // Moved to the caller first: the view must not point into `reply`, which ends here.
  answer = std::move(reply.data);
  return answer.View();
}

}  // namespace quelbar
