#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

check_reportor::CheckResult passedResult(const CheckItem& item) {
  return {true, item.CheckId, item.CheckName, kCheckPassed};
}

check_reportor::CheckResult failedResult(const CheckItem& item, std::string message) {
  return {false, item.CheckId, item.CheckName, std::move(message)};
}

}  // namespace velto::ios::checker
