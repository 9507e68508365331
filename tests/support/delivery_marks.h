// delivery_marks.h: the delivery mark that gondamir-command would have left
// for a batch, for boards whose last batch went out.
#pragma once

#include <string>

#include "maintenance/delivery_mark.h"
#include "services/sha256.h"

namespace testing_support {

// MESSAGES.DLV for `batch` delivered whole (its lines as the host counts
// them are not checked by its readers).
inline std::string deliveryMarkOf(const std::string& batch) {
  maintenance::DeliveryMark mark;
  mark.when = "1996-03-15 06:00:00";
  mark.batch.length = batch.size();
  mark.batch.sha256 = services::Sha256::of(batch);
  return maintenance::deliveryMarkText(mark);
}

}  // namespace testing_support
