/*
 * Turns catalogue entries into report records, copying each entry's code and title, and sorts the
 * catalogue's codes by whether they can be skipped.
 */
#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

check_reportor::CheckResult passedResult(const CheckItem& item) {
  return {true, std::string(item.CheckId), std::string(item.CheckName), kCheckPassed};
}

check_reportor::CheckResult failedResult(const CheckItem& item, std::string message) {
  return {false, std::string(item.CheckId), std::string(item.CheckName), std::move(message)};
}

check_reportor::ErrorCodes ErrorCodes() {
  check_reportor::ErrorCodes codes;
  // Catalogue order is kept, so Mandatory holds E1 to E3 in that order.
  for (const CheckItem* item : kCatalogue)
    (item->skip == Skip::Never ? codes.Mandatory : codes.Skippable).emplace_back(item->CheckId);
  return codes;
}

}  // namespace velto::ios::checker
