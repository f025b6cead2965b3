#include "core/ios/checker/catalogue.hpp"

namespace velto::ios::checker {

check_reportor::CheckResult passedResult(const CheckItem& item) {
  return {true, std::string(item.CheckId), std::string(item.CheckName), kCheckPassed};
}

check_reportor::CheckResult failedResult(const CheckItem& item, std::string message) {
  return {false, std::string(item.CheckId), std::string(item.CheckName), std::move(message)};
}

}  // namespace velto::ios::checker
